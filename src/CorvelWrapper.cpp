// Device-management wrapper: opens, reads by name, camera CGI requests and
// the two writes.
#include "CorvelWrapper.h"

#include "CamInfoThread.h"
#include "CameraRecord.h"
#include "CameraText.h"
#include "SysUtility.h"

#include <cstring>
#include <memory>

namespace {

// Filled by position, so the entries must follow CorvelApi's member order.
const CorvelApi kLibraryApi = {
    Corvel_Initial,
    Corvel_Release,
    Corvel_CreateDevice,
    Corvel_DeleteDevice,
    Corvel_SetDeviceProperty,
    Corvel_OpenDeviceBlock,
    Corvel_OpenDevice,
    Corvel_GetValueByName,
    Corvel_SetValueByName,
    Corvel_UpdateRemoteConfigBlockEX,
    Corvel_SendHttpCommandBlock,
    Corvel_SendHttpCommandReadBlock,
    Corvel_SendHttpCommandReadBlockEx,
    Corvel_FreeOperator,
    Corvel_CancelRequests,
};

// Each wrapper copies this pointer when constructed, so changing it affects only wrappers created
// afterwards.
const CorvelApi* g_api = &kLibraryApi;

// Indexed 0 to 5 by SendCamCtrlQuery: minimum and maximum pan, minimum and maximum tilt, then
// current pan and tilt.
const char* const kCamCtrlQueries[6] = {
    "/cgi-bin/camctrl/camctrl.cgi?getminpanangle",  "/cgi-bin/camctrl/camctrl.cgi?getmaxpanangle",
    "/cgi-bin/camctrl/camctrl.cgi?getmintiltangle", "/cgi-bin/camctrl/camctrl.cgi?getmaxtiltangle",
    "/cgi-bin/camctrl/camctrl.cgi?getpanangle",     "/cgi-bin/camctrl/camctrl.cgi?gettiltangle",
};

const char kHttpsPolicyQuery[] = "/cgi-bin/admin/getparam_cache.cgi?https_policy&network_https_port";
const char kPanoramaVersionQuery[] = "/cgi-bin/admin/panorama.cgi?get=version";
const char kRootPasswordPath[] = "/cgi-bin/admin/setparam.cgi?security_user_i0_pass=";
// The longest path and query SetRootPassword will send.
const size_t kMaxPathQuery = 1024;

// A by-name answer: 4096 bytes and one more that stays NUL.
struct ValueBuffer {
    char text[CORVEL_VALUE_SIZE + 1];
};

bool IsOne(const char* text)
{
    // Only exactly "1" counts: "10" or "1 " do not; the text must have at least two readable
    // bytes, which a ValueBuffer always has.
    return text[0] == '1' && text[1] == '\0';
}

}  // namespace

const CorvelApi& CorvelLibraryApi()
{
    return kLibraryApi;
}

void SetCorvelApiForTesting(const CorvelApi* api)
{
    // A null argument restores the library's own table.
    g_api = api != nullptr ? api : &kLibraryApi;
}

CCorvelWrapper::CCorvelWrapper() : api(g_api), library(nullptr), device(nullptr), owner(nullptr)
{
    Init();
}

CCorvelWrapper::CCorvelWrapper(CGetCamInfoThread* owner)
    : api(g_api), library(nullptr), device(nullptr), owner(owner)
{
    Init();
}

void CCorvelWrapper::Init()
{
    const CorvelVersion version = {0x30003, 2};
    // Without a library handle the by-name reads fail with -1.
    api->Initial(&library, 2, 0, &version);
}

CCorvelWrapper::~CCorvelWrapper()
{
    // The device is deleted before the library it was created from.
    if (device != nullptr) {
        api->DeleteDevice(&device);
    }
    if (library != nullptr) {
        api->Release(&library);
    }
}

int32_t CCorvelWrapper::PrepareDevice(const DeviceConnectProps& props)
{
    // Each open starts from a fresh device, so a second open on the same wrapper first drops the
    // earlier device.
    if (device != nullptr) {
        api->DeleteDevice(&device);
        device = nullptr;
    }
    api->CreateDevice(library, &device);
    // CreateDevice's result is not checked; the property call's result decides whether the open
    // goes ahead.
    return api->SetDeviceProperty(device, &props);
}

int32_t CCorvelWrapper::OpenDevice(const DeviceConnectProps& props)
{
    int32_t r = PrepareDevice(props);
    if (r < 0) {
        return r;
    }
    // One byte more than the 128 offered, so the message buffer stays terminated.
    char buffer[129] = {};
    return api->OpenDeviceBlock(device, buffer, 128);
}

int32_t CCorvelWrapper::OpenDeviceAsync(const DeviceConnectProps& props)
{
    int32_t r = PrepareDevice(props);
    if (r < 0) {
        return r;
    }
    // The wrapper itself is the callback's context, so it must stay alive until the open notice
    // arrives.
    const CorvelOpenCallbackRecord record = {&CCorvelWrapper::OpenDeviceCallback, this};
    return api->OpenDevice(device, &record);
}

int32_t CCorvelWrapper::OpenDeviceCallback(const CorvelOpenNotice* notice)
{
    if (notice == nullptr || notice->context == nullptr) {
        return -1;
    }
    // The library calls a plain function; this one forwards the result to the wrapper named in the
    // notice's context.
    return static_cast<CCorvelWrapper*>(notice->context)->OnDeviceOpened(notice->result);
}

int32_t CCorvelWrapper::CancelRequests()
{
    // library is set at construction and only released by the destructor.
    if (library == nullptr || api->CancelRequests == nullptr) {
        // An API table may leave CancelRequests null, as a table set for testing can, and the call
        // then reports -1.
        return -1;
    }
    return api->CancelRequests(library);
}

int32_t CCorvelWrapper::OnDeviceOpened(int32_t result)
{
    if (owner == nullptr) {
        return -1;
    }
    // The completion is queued to the owning thread and handled there; a wrapper built with the
    // default constructor has no owner and answers -1.
    return owner->PostMessage(INFO_MSG_DEVICE_OPENED, result, 0, 0);
}

int32_t CCorvelWrapper::ReadValue(const char* name, char* buffer, uint32_t* length)
{
    // The whole buffer including the extra byte is cleared but only CORVEL_VALUE_SIZE is offered,
    // so the answer always ends with NUL.
    memset(buffer, 0, CORVEL_VALUE_SIZE + 1);
    *length = CORVEL_VALUE_SIZE;
    return api->GetValueByName(device, name, buffer, length);
}

// One value into a text field of size bytes (a bounded copy).
int32_t CCorvelWrapper::ReadText(const char* name, char* field, size_t size)
{
    if (library == nullptr) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    uint32_t length = 0;
    int32_t r = ReadValue(name, value->text, &length);
    // On failure the field keeps what it held before.
    if (r >= 0) {
        SysUtility_Strncpy(field, value->text, size);
    }
    return r;
}

int32_t CCorvelWrapper::GetHostName(char (&hostName)[65])
{
    return ReadText("system_hostname", hostName, sizeof(hostName));
}

int32_t CCorvelWrapper::GetFirmwareVersion(char (&firmware)[44])
{
    return ReadText("system_info_firmwareversion", firmware, sizeof(firmware));
}

int32_t CCorvelWrapper::GetModelName(char (&model)[44])
{
    return ReadText("system_info_modelname", model, sizeof(model));
}

int32_t CCorvelWrapper::GetSerialNumber(uint8_t (&mac)[6])
{
    if (library == nullptr) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    uint32_t length = 0;
    int32_t r = ReadValue("system_info_serialnumber", value->text, &length);
    if (r >= 0) {
        char digits[13] = {};
        // Only the first twelve characters are taken, so HexToBytes writes at most six bytes into
        // mac; a shorter answer fills fewer leading bytes and leaves the rest.
        SysUtility_Strncpy(digits, value->text, sizeof(digits));
        HexToBytes(digits, mac);
    }
    return r;
}

// Two reads in a row where only the second one's result counts; a value sets
// its output only when it is exactly "1".
int32_t CCorvelWrapper::ReadChained(const char* first, const char* second, int32_t* firstOut,
                                    int32_t* secondOut, int32_t secondValue)
{
    if (library == nullptr) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    uint32_t length = 0;
    int32_t r = ReadValue(first, value->text, &length);
    // The first read's failure is ignored and the second read runs regardless.
    if (r >= 0 && IsOne(value->text)) {
        *firstOut = 1;
    }
    memset(value->text, 0, sizeof(value->text));
    // Pre-set to "0", so an answer that writes nothing counts as not one.
    value->text[0] = '0';
    length = CORVEL_VALUE_SIZE;
    r = api->GetValueByName(device, second, value->text, &length);
    if (r < 0) {
        return r;
    }
    if (IsOne(value->text)) {
        *secondOut = secondValue;
    }
    return r;
}

int32_t CCorvelWrapper::GetRemoteCamCtrlRole(int32_t* role)
{
    // Both outputs are role: a master "1" sets 1, then a slave "1" sets 2, so a camera capable of
    // both ends as 2 and one capable of neither keeps the caller's value.
    return ReadChained("capability_remotecamctrl_master", "capability_remotecamctrl_slave", role, role, 2);
}

int32_t CCorvelWrapper::GetFlipMirror(int32_t* flip, int32_t* mirror)
{
    return ReadChained("videoin_c0_flip", "videoin_c0_mirror", flip, mirror, 1);
}

int32_t CCorvelWrapper::GetMaxResolutionWidth(int32_t* width)
{
    if (library == nullptr) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    uint32_t length = 0;
    // The buffer starts zeroed, so a failed request parses as an empty list.
    int32_t r = ReadValue("capability_videoin_resolution", value->text, &length);
    // Example: "1920x1080,1280x720" picks "1920x1080", and the width becomes 1920.
    std::string item = ParseResolutionList(value->text);
    *width = LeadingInt(item.data(), item.size());
    return r;
}

std::string CCorvelWrapper::ParseResolutionList(const char* list)
{
    std::string text = list != nullptr ? list : "";
    // Any list that mentions CIF gives "", so the width becomes 0.
    if (text.find("CIF") != std::string::npos) {
        return std::string();
    }
    std::string best;
    uint32_t bestArea = 0;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // npos as the length takes the rest of the text for the last item.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t x = item.find('x');
        // An item without 'x' is read whole as the width with height 0, so its area is 0.
        uint32_t width =
            static_cast<uint32_t>(LeadingInt(item.data(), x == std::string::npos ? item.size() : x));
        uint32_t height = x == std::string::npos
                              ? 0
                              : static_cast<uint32_t>(LeadingInt(item.data() + x + 1, item.size() - x - 1));
        // Unsigned 32-bit product, as the camera tool has always compared them.
        uint32_t area = width * height;
        // Using >= lets a later item win a tie: "640x480,800x384" both give 307200, so "800x384"
        // is chosen; an empty list yields one empty item.
        if (area >= bestArea) {
            bestArea = area;
            best = item;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return best;
}

int32_t CCorvelWrapper::GetFisheyeInfo(int32_t* centerX, int32_t* centerY, int32_t* radius)
{
    if (library == nullptr) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    uint32_t length = 0;
    int32_t r = ReadValue("fisheyeinfo_revisedcenteraxis", value->text, &length);
    if (r >= 0) {
        size_t n = strnlen(value->text, CORVEL_VALUE_SIZE);
        const char* comma = static_cast<const char*>(memchr(value->text, ',', n));
        // Example: "960,540" gives centerX 960 and centerY 540; without a comma the whole text is
        // centerX and centerY is 0.
        size_t before = comma != nullptr ? static_cast<size_t>(comma - value->text) : n;
        *centerX = LeadingInt(value->text, before);
        *centerY = comma != nullptr ? LeadingInt(comma + 1, n - before - 1) : 0;
    }
    memset(value->text, 0, sizeof(value->text));
    value->text[0] = '0';
    length = CORVEL_VALUE_SIZE;
    // The radius is read even when the center read failed, which leaves centerX and centerY
    // unchanged; only this read's result is returned.
    r = api->GetValueByName(device, "fisheyeinfo_radius", value->text, &length);
    if (r < 0) {
        return r;
    }
    *radius = LeadingInt(value->text, strnlen(value->text, CORVEL_VALUE_SIZE));
    return r;
}

int32_t CCorvelWrapper::SendRead(const char* pathQuery, char* buffer, uint32_t* length)
{
    CorvelOperation* operation = nullptr;
    *length = CORVEL_VALUE_SIZE;
    int32_t r = api->SendHttpCommandReadBlock(device, pathQuery, 0, buffer, length, &operation);
    // The operation is freed whenever the library handed one out, even when the request failed.
    if (operation != nullptr) {
        api->FreeOperator(device, operation);
    }
    // Clamped so callers can build a string of length bytes without going past the buffer.
    if (*length > CORVEL_VALUE_SIZE) {
        *length = CORVEL_VALUE_SIZE;
    }
    return r;
}

int32_t CCorvelWrapper::SendCamCtrlQuery(int index, std::string& text)
{
    // The range matches the six entries of kCamCtrlQueries.
    if (index < 0 || index > 5) {
        return -1;
    }
    auto value = std::make_unique<ValueBuffer>();
    memset(value->text, 0, sizeof(value->text));
    uint32_t length = 0;
    int32_t r = SendRead(kCamCtrlQueries[index], value->text, &length);
    text.clear();
    if (r >= 0) {
        // The answer is taken by its length, not its first NUL; "getpanangle=12.5" gives "12.5",
        // and an answer without '=' leaves the text empty, which the number readers turn into 0.
        std::string answer(value->text, length);
        size_t equals = answer.find('=');
        if (equals != std::string::npos) {
            text = answer.substr(equals + 1);
        }
    }
    return r;
}

int32_t CCorvelWrapper::GetCamCtrlInt(int index, int32_t* value)
{
    std::string text;
    int32_t r = SendCamCtrlQuery(index, text);
    if (r >= 0) {
        *value = LeadingInt(text.data(), text.size());
    }
    return r;
}

int32_t CCorvelWrapper::GetCamCtrlDouble(int index, double* value)
{
    std::string text;
    int32_t r = SendCamCtrlQuery(index, text);
    if (r >= 0) {
        *value = LeadingDouble(text.data(), text.size());
    }
    return r;
}

int32_t CCorvelWrapper::IsPanoramaSupported(uint8_t* supported)
{
    auto value = std::make_unique<ValueBuffer>();
    memset(value->text, 0, sizeof(value->text));
    uint32_t length = 0;
    int32_t r = SendRead(kPanoramaVersionQuery, value->text, &length);
    // Any non-empty answer counts as support; its content is not read.
    if (r >= 0) {
        *supported = length != 0 ? 1 : 0;
    }
    return r;
}

int32_t CCorvelWrapper::GetHttpsPolicy(const DeviceConnectProps& props, uint8_t* httpsFlag, uint32_t* port)
{
    auto value = std::make_unique<ValueBuffer>();
    memset(value->text, 0, sizeof(value->text));
    uint32_t length = CORVEL_VALUE_SIZE;
    // Sent through the library with the connection properties and their own time-out, so no opened
    // device is needed.
    int32_t r = api->SendHttpCommandReadBlockEx(library, &props, kHttpsPolicyQuery, 0, value->text, &length,
                                                props.timeoutMs);
    // Only exactly 0 counts here; on any other result, and when the policy is not '1', both
    // outputs stay as the caller set them.
    if (r == 0) {
        // The answer may fill all 4096 bytes without a NUL.
        size_t n = length < CORVEL_VALUE_SIZE ? length : CORVEL_VALUE_SIZE;
        if (ContainsText(value->text, n, "https_policy='1'")) {
            *httpsFlag = 1;
            *port = ParseHttpsPort(value->text, n);
        }
    }
    return r;
}

uint32_t CCorvelWrapper::ParseHttpsPort(const char* answer, size_t length)
{
    static const char kKey[] = "network_https_port='";
    const size_t keyLength = sizeof(kKey) - 1;
    if (answer == nullptr) {
        return 443;
    }
    // Cameras may answer in any line order: look at the start of every line.
    for (size_t line = 0; line < length;) {
        // Example: "https_policy='1'\nnetwork_https_port='8443'\n" matches at the second line and
        // returns 8443.
        if (length - line >= keyLength && memcmp(answer + line, kKey, keyLength) == 0) {
            size_t i = line + keyLength;
            uint32_t port = 0;
            size_t digits = 0;
            // At most six digits are read; a seventh digit or any other character before the
            // closing quote falls back to 443, as do 0 and ports above 65535.
            while (i < length && answer[i] >= '0' && answer[i] <= '9' && digits < 6) {
                port = port * 10 + static_cast<uint32_t>(answer[i] - '0');
                i++;
                digits++;
            }
            if (digits > 0 && i < length && answer[i] == '\'' && port >= 1 && port <= 65535) {
                return port;
            }
            return 443;
        }
        // A key in the middle of a line is never matched, because the scan only jumps to the byte
        // after each newline.
        const void* next = memchr(answer + line, '\n', length - line);
        if (next == nullptr) {
            break;
        }
        line = static_cast<size_t>(static_cast<const char*>(next) - answer) + 1;
    }
    return 443;
}

int32_t CCorvelWrapper::SetRootPassword(const char* password)
{
    // Example: "a b&" becomes "a%20b%26"; the length limit is checked on the encoded form.
    std::string pathQuery = std::string(kRootPasswordPath) + PercentEncode(password);
    // A cut password would set a password nobody typed.
    if (pathQuery.size() > kMaxPathQuery) {
        return SYS_E_BAD_ARGUMENT;
    }
    return api->SendHttpCommandBlock(device, pathQuery.c_str(), 0);
}

int32_t CCorvelWrapper::SetRemoteCamCtrl(const CameraEntry& auxiliary)
{
    if (auxiliary.discoveryRecord == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    const DiscoveryRecord& record = *auxiliary.discoveryRecord;
    std::string ip = FieldText(record.ipAddress, sizeof(record.ipAddress));
    std::string port = std::to_string(record.httpPort);
    std::string user = FieldText(auxiliary.user, sizeof(auxiliary.user));
    std::string password = FieldText(auxiliary.password, sizeof(auxiliary.password));
    // These pointers point into the local strings above, which outlive the loop that uses them.
    const char* const values[6][2] = {
        {"remotecamctrl_c0_enable", "1"},
        {"remotecamctrl_c0_client0_enable", "1"},
        {"remotecamctrl_c0_client0_ip", ip.c_str()},
        {"remotecamctrl_c0_client0_port", port.c_str()},
        {"remotecamctrl_c0_client0_account", user.c_str()},
        {"remotecamctrl_c0_client0_passwd", password.c_str()},
    };
    for (const auto& value : values) {
        // A value that was not staged must not end in a reported success.
        int32_t r = api->SetValueByName(device, value[0], value[1], 1);
        if (r < 0) {
            return r;
        }
    }
    return api->UpdateRemoteConfigBlockEX(device);
}

void HexToBytes(const char* text, uint8_t* out)
{
    if (text == nullptr || out == nullptr) {
        return;
    }
    // Two characters per byte; an odd last character is ignored, so "ABC" writes one byte.
    size_t n = strlen(text) / 2;
    for (size_t i = 0; i < n; i++) {
        uint8_t value[2];
        for (int k = 0; k < 2; k++) {
            uint8_t c = static_cast<uint8_t>(text[2 * i + k]);
            // Digits map by subtracting '0' and letters by subtracting 55, so 'A' is 10 and 'F' is
            // 15.
            value[k] = static_cast<uint8_t>(c <= '9' ? c - '0' : c - 55);
        }
        // Example: "1A" gives 1 * 16 + 10 = 26.
        out[i] = static_cast<uint8_t>(value[0] * 16 + value[1]);
    }
}

std::string PercentEncode(const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        unsigned char c = *p;
        // The RFC 3986 unreserved characters stay as they are; every other byte, each byte of a
        // UTF-8 sequence included, becomes %XX, so "é" becomes "%C3%A9".
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

DeviceConnectProps MakeConnectProps(const CameraEntry& entry, const char* userOverride, uint32_t timeoutMs,
                                    bool useHttps)
{
    DeviceConnectProps props;
    // Zeroed first, so text fields left unset are empty and all unused bytes are zero.
    memset(&props, 0, sizeof(props));
    const DiscoveryRecord* record = entry.discoveryRecord;
    if (record != nullptr) {
        CopyFieldText(props.host, sizeof(props.host), record->ipAddress, sizeof(record->ipAddress));
    }
    if (userOverride != nullptr) {
        // An override is copied up to its own length, still cut to fit props.user.
        CopyFieldText(props.user, sizeof(props.user), userOverride, strlen(userOverride));
    } else {
        CopyFieldText(props.user, sizeof(props.user), entry.user, sizeof(entry.user));
    }
    CopyFieldText(props.password, sizeof(props.password), entry.password, sizeof(entry.password));
    // HTTPS is used only when the caller asks for it and the entry has it enabled; otherwise the
    // discovered HTTP port is used, or 0 without a record.
    if (useHttps && entry.httpsEnabled != 0) {
        props.port = static_cast<uint32_t>(entry.httpsPort);
        props.https = 1;
    } else {
        props.port = record != nullptr ? record->httpPort : 0;
        props.https = 0;
    }
    props.timeoutMs = timeoutMs;
    return props;
}
