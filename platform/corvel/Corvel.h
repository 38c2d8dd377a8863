/* Corvel: device management (stand-in for the camera maker's library).
 *
 * A device is one camera connection: its properties, an open (blocking, or
 * on a thread of the library with a completion callback), and GET requests
 * on the open camera over HTTP or HTTPS with Basic or Digest. The wire
 * forms are the camera's own CGI conventions:
 *   open             GET /cgi-bin/admin/getparam.cgi?system_hostname
 *   value by name    GET /cgi-bin/admin/getparam.cgi?NAME, answer NAME='value'
 *   staged values    GET /cgi-bin/admin/setparam.cgi?n1=v1&n2=v2 (percent-encoded)
 * HTTPS trusts the CA bundle named by CAMERA_CA_BUNDLE when it is set, else
 * any camera certificate.
 *
 * After Corvel_DeleteDevice has returned, no open callback of that device
 * arrives. The callback may delete its own device.
 *
 * Corvel_CancelRequests, from any thread, ends what an instance is waiting
 * for (an open, a request, a probe) within about a second, so a thread that
 * is being stopped does not wait out a silent camera's time-out.
 */
#ifndef CORVEL_H
#define CORVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVEL_API __attribute__((visibility("default")))

typedef struct CorvelLibrary CorvelLibrary;
typedef struct CorvelDevice CorvelDevice;
typedef struct CorvelOperation CorvelOperation;

typedef struct CorvelVersion {
    uint32_t version;  /* 0x30003 */
    uint32_t revision; /* 2 */
} CorvelVersion;

/* One connection's values; the caller zeroes it before filling it. */
typedef struct DeviceConnectProps {
    char host[129]; /* dotted IPv4 text */
    char user[65];
    char password[65];
    uint8_t reserved0;
    uint32_t port;
    uint32_t reserved1;
    uint32_t timeoutMs;
    uint32_t https; /* 1 HTTPS, 0 plain HTTP */
    uint32_t reserved2;
} DeviceConnectProps;

typedef struct CorvelOpenNotice {
    uint32_t reserved;
    void* context;
    int32_t result; /* 0 opened, negative failure */
} CorvelOpenNotice;

typedef int32_t (*CorvelOpenCallback)(const CorvelOpenNotice* notice);

/* Copied during Corvel_OpenDevice. */
typedef struct CorvelOpenCallbackRecord {
    CorvelOpenCallback callback;
    void* context;
} CorvelOpenCallbackRecord;

#ifdef __cplusplus
static_assert(sizeof(DeviceConnectProps) == 280, "DeviceConnectProps layout");
static_assert(__builtin_offsetof(DeviceConnectProps, user) == 129, "DeviceConnectProps layout");
static_assert(__builtin_offsetof(DeviceConnectProps, password) == 194, "DeviceConnectProps layout");
static_assert(__builtin_offsetof(DeviceConnectProps, port) == 260, "DeviceConnectProps layout");
static_assert(__builtin_offsetof(DeviceConnectProps, timeoutMs) == 268, "DeviceConnectProps layout");
static_assert(__builtin_offsetof(DeviceConnectProps, https) == 272, "DeviceConnectProps layout");
static_assert(sizeof(CorvelVersion) == 8, "CorvelVersion layout");
#endif

/* Results: 0 success, negative failure. */
#define CORVEL_E_ARGUMENT ((int32_t)0x80090001)
#define CORVEL_E_HANDLE ((int32_t)0x80090002)
#define CORVEL_E_MEMORY ((int32_t)0x80090003)
#define CORVEL_E_CONNECT ((int32_t)0x80090004)
#define CORVEL_E_TRANSFER ((int32_t)0x80090005) /* broken or oversized answer */
#define CORVEL_E_NOT_OPEN ((int32_t)0x80090006)
#define CORVEL_E_TLS ((int32_t)0x80090007)
#define CORVEL_E_TIMEOUT ((int32_t)0x80090008)
#define CORVEL_E_LOGIN ((int32_t)0x80090009)       /* 401 to an open or a probe */
#define CORVEL_E_HTTP_STATUS ((int32_t)0x8009000A) /* a status without its own code */
#define CORVEL_E_NO_VALUE ((int32_t)0x8009000B)
#define CORVEL_E_BUSY ((int32_t)0x8009000C)
#define CORVEL_E_CANCELLED ((int32_t)0x8009000D) /* ended by Corvel_CancelRequests */
#define CORVEL_E_HTTP_401 ((int32_t)0x80070082)
#define CORVEL_E_HTTP_404 ((int32_t)0x80070083)
#define CORVEL_E_HTTP_403 ((int32_t)0x80070084)
#define CORVEL_E_HTTP_400 ((int32_t)0x8007008F)

CORVEL_API int32_t Corvel_Initial(CorvelLibrary** library, int32_t mode, int32_t flags,
                                  const CorvelVersion* version);
CORVEL_API int32_t Corvel_Release(CorvelLibrary** library);
CORVEL_API int32_t Corvel_CreateDevice(CorvelLibrary* library, CorvelDevice** device);
/* Ends the device and any open in progress; *device becomes null. */
CORVEL_API int32_t Corvel_DeleteDevice(CorvelDevice** device);
CORVEL_API int32_t Corvel_SetDeviceProperty(CorvelDevice* device, const DeviceConnectProps* props);
/* Connects and logs in: exactly 0 on success, CORVEL_E_LOGIN when refused,
   CORVEL_E_TIMEOUT without an answer in the props' time-out. */
CORVEL_API int32_t Corvel_OpenDeviceBlock(CorvelDevice* device, char* buffer, uint32_t size);
/* The same open on a thread of the library: 0 when started; the callback
   then comes exactly once, unless the device is deleted first. */
CORVEL_API int32_t Corvel_OpenDevice(CorvelDevice* device, const CorvelOpenCallbackRecord* record);
/* The value as NUL-terminated text in at most *length bytes; *length
   becomes the text's length. CORVEL_E_NO_VALUE for an unknown name. */
CORVEL_API int32_t Corvel_GetValueByName(CorvelDevice* device, const char* name, char* buffer,
                                         uint32_t* length);
/* Stages a value for Corvel_UpdateRemoteConfigBlockEX; no I/O. */
CORVEL_API int32_t Corvel_SetValueByName(CorvelDevice* device, const char* name, const char* value,
                                         int32_t flags);
CORVEL_API int32_t Corvel_UpdateRemoteConfigBlockEX(CorvelDevice* device);
CORVEL_API int32_t Corvel_SendHttpCommandBlock(CorvelDevice* device, const char* pathQuery, int32_t flags);
/* The answer body in buffer (cut to *length, NUL-terminated when room is
   left), its byte count in *length; *operation gets an operation to free. */
CORVEL_API int32_t Corvel_SendHttpCommandReadBlock(CorvelDevice* device, const char* pathQuery, int32_t flags,
                                                   char* buffer, uint32_t* length,
                                                   CorvelOperation** operation);
/* One request on a connection of its own; a 401 is CORVEL_E_LOGIN. */
CORVEL_API int32_t Corvel_SendHttpCommandReadBlockEx(CorvelLibrary* library, const DeviceConnectProps* props,
                                                     const char* pathQuery, int32_t flags, char* buffer,
                                                     uint32_t* length, uint32_t timeoutMs);
CORVEL_API int32_t Corvel_FreeOperator(CorvelDevice* device, CorvelOperation* operation);
/* Safe from any thread until Corvel_Release: every open and request of the
   instance and of its devices, running or started later, ends with
   CORVEL_E_CANCELLED; an open that ends so calls no callback. For good: the
   instance is then only released. */
CORVEL_API int32_t Corvel_CancelRequests(CorvelLibrary* library);

/* Test hook: while set, Corvel_Initial fails and writes no handle. */
CORVEL_API void CorvelStandIn_FailInitial(int32_t fail);

#ifdef __cplusplus
}
#endif

#endif
