// The one way into the device-management library: one library instance and at
// most one open device per wrapper, the reads of camera values, the camera CGI
// requests and the two writes (root password, remote camera control).
#pragma once

#include "Corvel.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CGetCamInfoThread;
struct CameraEntry;

// The library's record has no pointers, so it keeps its exact bytes.
static_assert(sizeof(DeviceConnectProps) == 280, "DeviceConnectProps size");
static_assert(offsetof(DeviceConnectProps, host) == 0, "host offset");
static_assert(offsetof(DeviceConnectProps, user) == 129, "user offset");
static_assert(offsetof(DeviceConnectProps, password) == 194, "password offset");
static_assert(offsetof(DeviceConnectProps, reserved0) == 259, "reserved0 offset");
static_assert(offsetof(DeviceConnectProps, port) == 260, "port offset");
static_assert(offsetof(DeviceConnectProps, reserved1) == 264, "reserved1 offset");
static_assert(offsetof(DeviceConnectProps, timeoutMs) == 268, "timeoutMs offset");
static_assert(offsetof(DeviceConnectProps, https) == 272, "https offset");
static_assert(offsetof(DeviceConnectProps, reserved2) == 276, "reserved2 offset");

// Result codes of the library that callers test.
#define CORVEL_TIMEOUT ((int32_t)0x80090008)
#define CORVEL_LOGIN_REFUSED ((int32_t)0x80090009)

// Camera values arrive in a 4096-byte answer.
#define CORVEL_VALUE_SIZE 4096

// Every library function the wrapper calls, so tests can put a fake library
// behind the wrapper.
struct CorvelApi {
    int32_t (*Initial)(CorvelLibrary** library, int32_t mode, int32_t flags, const CorvelVersion* version);
    int32_t (*Release)(CorvelLibrary** library);
    int32_t (*CreateDevice)(CorvelLibrary* library, CorvelDevice** device);
    int32_t (*DeleteDevice)(CorvelDevice** device);
    int32_t (*SetDeviceProperty)(CorvelDevice* device, const DeviceConnectProps* props);
    int32_t (*OpenDeviceBlock)(CorvelDevice* device, char* buffer, uint32_t size);
    int32_t (*OpenDevice)(CorvelDevice* device, const CorvelOpenCallbackRecord* record);
    int32_t (*GetValueByName)(CorvelDevice* device, const char* name, char* buffer, uint32_t* length);
    int32_t (*SetValueByName)(CorvelDevice* device, const char* name, const char* value, int32_t flags);
    int32_t (*UpdateRemoteConfigBlockEX)(CorvelDevice* device);
    int32_t (*SendHttpCommandBlock)(CorvelDevice* device, const char* pathQuery, int32_t flags);
    int32_t (*SendHttpCommandReadBlock)(CorvelDevice* device, const char* pathQuery, int32_t flags,
                                        char* buffer, uint32_t* length, CorvelOperation** operation);
    int32_t (*SendHttpCommandReadBlockEx)(CorvelLibrary* library, const DeviceConnectProps* props,
                                          const char* pathQuery, int32_t flags, char* buffer,
                                          uint32_t* length, uint32_t timeoutMs);
    int32_t (*FreeOperator)(CorvelDevice* device, CorvelOperation* operation);
    int32_t (*CancelRequests)(CorvelLibrary* library);
};

// The real library's table.
const CorvelApi& CorvelLibraryApi();
// Wrappers made from now on use api (null: the real library again). Tests only.
void SetCorvelApiForTesting(const CorvelApi* api);

class CCorvelWrapper {
public:
    CCorvelWrapper();
    explicit CCorvelWrapper(CGetCamInfoThread* owner);
    virtual ~CCorvelWrapper();

    CCorvelWrapper(const CCorvelWrapper&) = delete;
    CCorvelWrapper& operator=(const CCorvelWrapper&) = delete;

    int32_t OpenDevice(const DeviceConnectProps& props);
    // The outcome arrives later as INFO_MSG_DEVICE_OPENED at the owner.
    int32_t OpenDeviceAsync(const DeviceConnectProps& props);

    // Needs no open device. httpsFlag and port are written only when the
    // answer says HTTPS.
    int32_t GetHttpsPolicy(const DeviceConnectProps& props, uint8_t* httpsFlag, uint32_t* port);

    int32_t GetHostName(char (&hostName)[65]);
    int32_t GetFirmwareVersion(char (&firmware)[44]);
    int32_t GetSerialNumber(uint8_t (&mac)[6]);
    int32_t GetModelName(char (&model)[44]);
    int32_t GetRemoteCamCtrlRole(int32_t* role);
    int32_t GetFlipMirror(int32_t* flip, int32_t* mirror);
    int32_t GetMaxResolutionWidth(int32_t* width);
    int32_t GetFisheyeInfo(int32_t* centerX, int32_t* centerY, int32_t* radius);

    int32_t SendCamCtrlQuery(int index, std::string& text);
    int32_t GetCamCtrlInt(int index, int32_t* value);
    int32_t GetCamCtrlDouble(int index, double* value);
    int32_t IsPanoramaSupported(uint8_t* supported);

    int32_t SetRootPassword(const char* password);
    int32_t SetRemoteCamCtrl(const CameraEntry& auxiliary);

    // From any thread: ends the open or request in progress and every later
    // one (CORVEL_E_CANCELLED); the wrapper is then only deleted.
    int32_t CancelRequests();

    int32_t OnDeviceOpened(int32_t result);
    static int32_t OpenDeviceCallback(const CorvelOpenNotice* notice);

    // The item of a resolution list with the largest area (the later one on a
    // tie); empty when the list names a CIF format.
    static std::string ParseResolutionList(const char* list);
    // The port of an answer that starts with network_https_port='N', else 443.
    static uint32_t ParseHttpsPort(const char* answer, size_t length);

private:
    void Init();
    int32_t PrepareDevice(const DeviceConnectProps& props);
    int32_t ReadValue(const char* name, char* buffer, uint32_t* length);
    int32_t ReadText(const char* name, char* field, size_t size);
    int32_t ReadChained(const char* first, const char* second, int32_t* firstOut, int32_t* secondOut,
                        int32_t secondValue);
    int32_t SendRead(const char* pathQuery, char* buffer, uint32_t* length);

    const CorvelApi* api;
    CorvelLibrary* library;
    CorvelDevice* device;
    CGetCamInfoThread* owner;
};

// Serial number text to MAC bytes: length / 2 bytes from digit pairs, where a
// character up to '9' counts as c - '0' and any other as c - 55 (upper-case
// hex only). A last odd character is ignored.
void HexToBytes(const char* text, uint8_t* out);

// RFC 3986: every byte but A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex.
std::string PercentEncode(const char* text);

// How the users of a connection fill the record: host, user, password from the
// entry (user overridden when userOverride is not null); the HTTPS port and
// flag 1 when useHttps and the entry says HTTPS, else the HTTP port and 0.
DeviceConnectProps MakeConnectProps(const CameraEntry& entry, const char* userOverride, uint32_t timeoutMs,
                                    bool useHttps);
