// Corvel stand-in on libcurl.
#include "Corvel.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamHttp.h"

namespace {

// Each handle kind carries its own tag, which the entry points check before use. The tag is
// cleared just before the handle is deleted.
const uint32_t kLibraryMagic = 0x434f524cu;
const uint32_t kDeviceMagic = 0x434f5244u;
const uint32_t kOperationMagic = 0x434f524fu;
// This is the request an open makes; ResultOf turns a 401 to it into CORVEL_E_LOGIN.
const char* kOpenPath = "/cgi-bin/admin/getparam.cgi?system_hostname";

// Set by CorvelStandIn_FailInitial. While it is true, Corvel_Initial returns CORVEL_E_MEMORY
// without allocating.
std::atomic<bool> g_failInitial{false};

// A checked copy of DeviceConnectProps that requests build their URL from.
struct Props {
    std::string host, user, password;
    uint32_t port = 0, timeoutMs = 60000;
    bool https = false;
};

// What an open thread shares with its device; the thread keeps it alive
// when the device is deleted from inside the callback.
struct DeviceState {
    std::mutex lock;  // guards props, open, staged
    Props props;
    bool hasProps = false;
    bool open = false;
    // Name/value pairs in the order they were first set. Setting a name again overwrites its value
    // in place.
    std::vector<std::pair<std::string, std::string>> staged;
    // Set by Corvel_DeleteDevice and Corvel_CancelRequests, and copied from the library at
    // creation. Every request of the device passes it to camhttp, so a set flag makes that request
    // end as CORVEL_E_CANCELLED.
    std::atomic<bool> cancel{false};
    // The open thread sets this as its last step; OpenerIdle joins the thread only once it is
    // true.
    std::atomic<bool> openerDone{false};
    // The open thread waits here until Corvel_OpenDevice has stored it, so a
    // callback that deletes the device never races that store.
    std::mutex gateLock;
    std::condition_variable gate;
    bool launched = false;
};

}  // namespace

struct CorvelLibrary {
    uint32_t magic = kLibraryMagic;
    std::atomic<bool> cancelled{false};
    std::mutex lock;  // guards devices
    // Weak pointers let a deleted device's state go away without the library noticing; expired
    // entries are pruned at each Corvel_CreateDevice.
    std::vector<std::weak_ptr<DeviceState>> devices;
};

struct CorvelDevice {
    uint32_t magic = kDeviceMagic;
    std::shared_ptr<DeviceState> state = std::make_shared<DeviceState>();
    std::thread opener;  // touched only by the device's own thread
};

struct CorvelOperation {
    uint32_t magic = kOperationMagic;
};

namespace {

// For fixed-size char arrays, a NUL must appear within size. An 8-byte field holding "cam" and a
// NUL gives "cam"; eight non-NUL bytes give false.
bool TextField(const char* field, size_t size, std::string& out)
{
    const void* nul = memchr(field, '\0', size);
    if (nul == nullptr) {
        return false;
    }
    out.assign(field, static_cast<const char*>(nul));
    return true;
}

// Only letters, digits, dots and hyphens are allowed, so the host cannot bring a port, path, user
// part or brackets into the URL that Get builds.
bool HostIsPlain(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The port must be 1 to 65535 and https exactly 0 or 1. A timeoutMs of 0 becomes 60000. On any
// failure the caller's current props are left alone.
int32_t PropsFrom(const DeviceConnectProps* p, Props& out)
{
    if (p == nullptr || !TextField(p->host, sizeof p->host, out.host) || !HostIsPlain(out.host) ||
        !TextField(p->user, sizeof p->user, out.user) ||
        !TextField(p->password, sizeof p->password, out.password) || p->port == 0 || p->port > 65535 ||
        p->https > 1) {
        return CORVEL_E_ARGUMENT;
    }
    out.port = p->port;
    out.timeoutMs = p->timeoutMs == 0 ? 60000 : p->timeoutMs;
    out.https = p->https == 1;
    return 0;
}

// The path is appended to host:port unchanged. So it must start with '/', be at most 4096
// characters, and contain no control bytes, spaces, '#' or bytes of 0x7f and up.
bool ValidPath(const char* pathQuery)
{
    if (pathQuery == nullptr || pathQuery[0] != '/' || strlen(pathQuery) > 4096) {
        return false;
    }
    for (const char* p = pathQuery; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) <= ' ' || *p == '#' || static_cast<unsigned char>(*p) >= 0x7f) {
            return false;
        }
    }
    return true;
}

// The code for an answer; a 401 to an open or a probe is a refused login.
int32_t ResultOf(const camhttp::Answer& a, bool login)
{
    switch (a.outcome) {
    case camhttp::Answer::Ok:
        break;
    case camhttp::Answer::Timeout:
        return CORVEL_E_TIMEOUT;
    case camhttp::Answer::Connect:
        return CORVEL_E_CONNECT;
    case camhttp::Answer::Tls:
        return CORVEL_E_TLS;
    case camhttp::Answer::Cancelled:
        return CORVEL_E_CANCELLED;
    default:
        return CORVEL_E_TRANSFER;
    }
    switch (a.status) {
    case 200:
        return 0;
    case 400:
        return CORVEL_E_HTTP_400;
    case 401:
        return login ? CORVEL_E_LOGIN : CORVEL_E_HTTP_401;
    case 403:
        return CORVEL_E_HTTP_403;
    case 404:
        return CORVEL_E_HTTP_404;
    default:
        return CORVEL_E_HTTP_STATUS;
    }
}

int32_t Get(const Props& props, const std::string& pathQuery, uint32_t timeoutMs,
            const std::atomic<bool>* cancel, bool login, std::string& body)
{
    if (cancel != nullptr && cancel->load()) {
        return CORVEL_E_CANCELLED;
    }
    camhttp::Request req;
    req.url = std::string(props.https ? "https://" : "http://") + props.host + ":" +
              std::to_string(props.port) + pathQuery;
    req.user = props.user;
    req.password = props.password;
    req.timeoutMs = static_cast<long>(timeoutMs);
    req.cancel = cancel;
    camhttp::Answer a;
    camhttp::Get(req, a);
    // The body is handed out even on error; camhttp has already emptied it for any outcome other
    // than Ok.
    body = std::move(a.body);
    return ResultOf(a, login);
}

bool GoodDevice(const CorvelDevice* d)
{
    return d != nullptr && d->magic == kDeviceMagic;
}

// The props of an open device.
int32_t OpenProps(CorvelDevice* d, Props& out)
{
    // The props are copied under the lock so the request that follows runs without holding it.
    if (!GoodDevice(d)) {
        return CORVEL_E_HANDLE;
    }
    std::lock_guard<std::mutex> g(d->state->lock);
    if (!d->state->open) {
        return CORVEL_E_NOT_OPEN;
    }
    out = d->state->props;
    return 0;
}

// The lock is held only to read props and to store the result. The device reads as not open while
// the request runs, and becomes open only when the result is 0.
int32_t RunOpen(DeviceState& s)
{
    Props p;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.hasProps) {
            return CORVEL_E_ARGUMENT;
        }
        p = s.props;
        s.open = false;
    }
    std::string body;
    int32_t r = Get(p, kOpenPath, p.timeoutMs, &s.cancel, true, body);
    std::lock_guard<std::mutex> g(s.lock);
    s.open = r == 0;
    return r;
}

// An open thread that has finished is collected; true when none is left.
bool OpenerIdle(CorvelDevice* d)
{
    // A thread that is still running stays joinable, so this returns false and the caller reports
    // CORVEL_E_BUSY.
    if (d->opener.joinable() && d->state->openerDone) {
        d->opener.join();
    }
    return !d->opener.joinable();
}

void JoinOpener(CorvelDevice* d)
{
    if (!d->opener.joinable()) {
        return;
    }
    // A thread cannot join itself (std::thread throws), so when the delete comes from inside the
    // callback the thread is detached. It finishes on its own copy of the state.
    if (d->opener.get_id() == std::this_thread::get_id()) {
        d->opener.detach();  // deleted from inside its own callback
    } else {
        d->opener.join();
    }
}

// NAME='value' lines: the value of `name`, or false.
bool FindValue(const std::string& body, const std::string& name, std::string& value)
{
    // Lines end in \n with an optional \r, and the first matching line wins. For the body
    // "a='1'\r\nname='x y'\n" and the name "name", the value is "x y". The line "name=''" gives an
    // empty value, and "name='" is too short to match.
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        std::string line = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? body.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string head = name + "='";
        if (line.size() >= head.size() + 1 && line.compare(0, head.size(), head) == 0 &&
            line.back() == '\'') {
            value = line.substr(head.size(), line.size() - head.size() - 1);
            return true;
        }
    }
    return false;
}

// 1 to 256 characters of letters, digits and underscore, so the name can go into a query without
// encoding.
bool ValidName(const char* name)
{
    if (name == nullptr || *name == '\0' || strlen(name) > 256) {
        return false;
    }
    for (const char* p = name; *p != '\0'; p++) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
            return false;
        }
    }
    return true;
}

// length is the buffer size on entry and the bytes copied on return. With length 10, a 4-byte body
// is copied with a NUL after it and length becomes 4. A 12-byte body fills all 10 bytes with no
// NUL, and length becomes 10.
void CopyOut(const std::string& body, char* buffer, uint32_t* length)
{
    size_t n = body.size() < *length ? body.size() : *length;
    memcpy(buffer, body.data(), n);
    if (n < *length) {
        buffer[n] = '\0';
    }
    *length = static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

// The two int arguments and the version pointer are not read.
int32_t Corvel_Initial(CorvelLibrary** library, int32_t, int32_t, const CorvelVersion*)
{
    if (library == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    if (g_failInitial) {
        return CORVEL_E_MEMORY;
    }
    *library = new (std::nothrow) CorvelLibrary;
    return *library == nullptr ? CORVEL_E_MEMORY : 0;
}

int32_t Corvel_Release(CorvelLibrary** library)
{
    if (library == nullptr || *library == nullptr || (*library)->magic != kLibraryMagic) {
        return CORVEL_E_HANDLE;
    }
    (*library)->magic = 0;
    delete *library;
    *library = nullptr;
    return 0;
}

// The new device takes the library's cancel flag, so after Corvel_CancelRequests its requests fail
// at once with CORVEL_E_CANCELLED.
int32_t Corvel_CreateDevice(CorvelLibrary* library, CorvelDevice** device)
{
    if (library == nullptr || library->magic != kLibraryMagic) {
        return CORVEL_E_HANDLE;
    }
    if (device == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    CorvelDevice* d = new (std::nothrow) CorvelDevice;
    if (d == nullptr) {
        *device = nullptr;
        return CORVEL_E_MEMORY;
    }
    {
        std::lock_guard<std::mutex> g(library->lock);
        auto& v = library->devices;
        for (auto it = v.begin(); it != v.end();) {
            it = it->expired() ? v.erase(it) : it + 1;
        }
        v.push_back(d->state);
        d->state->cancel = library->cancelled.load();
    }
    *device = d;
    return 0;
}

// Cancel is set before the join, so a running open aborts at libcurl's next progress check and
// skips its callback. The shared state outlives the device while the thread still holds it.
int32_t Corvel_DeleteDevice(CorvelDevice** device)
{
    if (device == nullptr || !GoodDevice(*device)) {
        return CORVEL_E_HANDLE;
    }
    CorvelDevice* d = *device;
    d->state->cancel = true;
    JoinOpener(d);
    d->magic = 0;
    delete d;
    *device = nullptr;
    return 0;
}

// Valid props replace the old ones and mark the device not open, so an open is needed again before
// requests. Invalid props change nothing.
int32_t Corvel_SetDeviceProperty(CorvelDevice* device, const DeviceConnectProps* props)
{
    if (!GoodDevice(device)) {
        return CORVEL_E_HANDLE;
    }
    Props p;
    int32_t r = PropsFrom(props, p);
    if (r != 0) {
        return r;
    }
    std::lock_guard<std::mutex> g(device->state->lock);
    device->state->props = p;
    device->state->hasProps = true;
    device->state->open = false;
    return 0;
}

// The open runs on the caller's thread and fails with CORVEL_E_BUSY while an async open is
// running. The buffer only ever receives an empty string.
int32_t Corvel_OpenDeviceBlock(CorvelDevice* device, char* buffer, uint32_t size)
{
    if (!GoodDevice(device)) {
        return CORVEL_E_HANDLE;
    }
    if (!OpenerIdle(device)) {
        return CORVEL_E_BUSY;
    }
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    return RunOpen(*device->state);
}

int32_t Corvel_OpenDevice(CorvelDevice* device, const CorvelOpenCallbackRecord* record)
{
    if (!GoodDevice(device)) {
        return CORVEL_E_HANDLE;
    }
    if (record == nullptr || record->callback == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> g(device->state->lock);
        if (!device->state->hasProps) {
            return CORVEL_E_ARGUMENT;
        }
    }
    // One open at a time; a finished one is collected here.
    if (!OpenerIdle(device)) {
        return CORVEL_E_BUSY;
    }
    // Both flags are reset before the new thread exists, so it waits at the gate and OpenerIdle
    // will not join it early.
    device->state->openerDone = false;
    device->state->launched = false;
    // The record is copied into the thread, so the caller's record need not outlive this call.
    CorvelOpenCallbackRecord rec = *record;
    std::shared_ptr<DeviceState> state = device->state;
    try {
        device->opener = std::thread([state, rec] {
            {
                std::unique_lock<std::mutex> g(state->gateLock);
                state->gate.wait(g, [&] { return state->launched; });
            }
            int32_t r = RunOpen(*state);
            // Once the device is cancelled or being deleted, the callback is not made, though the
            // open still ran.
            if (!state->cancel) {
                CorvelOpenNotice notice{0, rec.context, r};
                rec.callback(&notice);
            }
            // This is set after the callback returns, so a later OpenerIdle joins only a thread
            // that has fully finished with the caller.
            state->openerDone = true;
        });
    } catch (...) {
        // If the thread cannot be created, nothing is opened and the device stays idle.
        return CORVEL_E_MEMORY;
    }
    {
        // launched is set only after the thread is stored in device->opener, which is what
        // releases the waiting thread.
        std::lock_guard<std::mutex> g(state->gateLock);
        state->launched = true;
    }
    state->gate.notify_all();
    return 0;
}

int32_t Corvel_GetValueByName(CorvelDevice* device, const char* name, char* buffer, uint32_t* length)
{
    Props p;
    // The open check comes first, so a closed device reports CORVEL_E_NOT_OPEN even when the name
    // or buffer is bad.
    int32_t r = OpenProps(device, p);
    if (r != 0) {
        return r;
    }
    if (!ValidName(name) || buffer == nullptr || length == nullptr || *length == 0) {
        return CORVEL_E_ARGUMENT;
    }
    std::string body;
    r = Get(p, std::string("/cgi-bin/admin/getparam.cgi?") + name, p.timeoutMs, &device->state->cancel, false,
            body);
    if (r != 0) {
        return r;
    }
    std::string value;
    if (!FindValue(body, name, value)) {
        return CORVEL_E_NO_VALUE;
    }
    // One byte is kept for the NUL. With length 4 and value "hello", the buffer gets "hel" and
    // length becomes 3.
    size_t n = value.size() < *length - 1 ? value.size() : *length - 1;
    memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    *length = static_cast<uint32_t>(n);
    return 0;
}

// Only stages the pair locally; no request is made, and the device need not be open.
int32_t Corvel_SetValueByName(CorvelDevice* device, const char* name, const char* value, int32_t)
{
    if (!GoodDevice(device)) {
        return CORVEL_E_HANDLE;
    }
    if (!ValidName(name) || value == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    std::lock_guard<std::mutex> g(device->state->lock);
    auto& staged = device->state->staged;
    for (auto& kv : staged) {
        if (kv.first == name) {
            kv.second = value;
            return 0;
        }
    }
    staged.push_back({name, value});
    return 0;
}

int32_t Corvel_UpdateRemoteConfigBlockEX(CorvelDevice* device)
{
    Props p;
    int32_t r = OpenProps(device, p);
    if (r != 0) {
        return r;
    }
    std::string query;
    {
        std::lock_guard<std::mutex> g(device->state->lock);
        for (auto& kv : device->state->staged) {
            // The staged pairs (a, "x y") and (b, "1") give "a=x%20y&b=1". Names pass ValidName,
            // so they are sent unencoded.
            query += (query.empty() ? "" : "&") + kv.first + "=" + camhttp::PercentEncode(kv.second);
        }
    }
    // With nothing staged, the call succeeds without a request.
    if (query.empty()) {
        return 0;
    }
    std::string body;
    r = Get(p, "/cgi-bin/admin/setparam.cgi?" + query, p.timeoutMs, &device->state->cancel, false, body);
    // On failure the staged values are kept, so a later call sends them again.
    if (r == 0) {
        std::lock_guard<std::mutex> g(device->state->lock);
        device->state->staged.clear();
    }
    return r;
}

int32_t Corvel_SendHttpCommandBlock(CorvelDevice* device, const char* pathQuery, int32_t)
{
    Props p;
    int32_t r = OpenProps(device, p);
    if (r != 0) {
        return r;
    }
    if (!ValidPath(pathQuery)) {
        return CORVEL_E_ARGUMENT;
    }
    std::string body;
    // The response body is dropped; only the result code comes back.
    return Get(p, pathQuery, p.timeoutMs, &device->state->cancel, false, body);
}

int32_t Corvel_SendHttpCommandReadBlock(CorvelDevice* device, const char* pathQuery, int32_t, char* buffer,
                                        uint32_t* length, CorvelOperation** operation)
{
    // *operation is filled before any check, so it is set even when an error is returned; it is
    // released through Corvel_FreeOperator.
    if (operation != nullptr) {
        *operation = new (std::nothrow) CorvelOperation;
    }
    Props p;
    int32_t r = OpenProps(device, p);
    if (r != 0) {
        return r;
    }
    if (!ValidPath(pathQuery) || buffer == nullptr || length == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    std::string body;
    r = Get(p, pathQuery, p.timeoutMs, &device->state->cancel, false, body);
    if (r != 0) {
        return r;
    }
    CopyOut(body, buffer, length);
    return 0;
}

// Works without a device or an open, on props passed in directly. It uses the library's cancel
// flag and treats a 401 as CORVEL_E_LOGIN. A timeoutMs of 0 falls back to the props' timeout.
int32_t Corvel_SendHttpCommandReadBlockEx(CorvelLibrary* library, const DeviceConnectProps* props,
                                          const char* pathQuery, int32_t, char* buffer, uint32_t* length,
                                          uint32_t timeoutMs)
{
    if (library == nullptr || library->magic != kLibraryMagic) {
        return CORVEL_E_HANDLE;
    }
    Props p;
    if (PropsFrom(props, p) != 0 || !ValidPath(pathQuery) || buffer == nullptr || length == nullptr) {
        return CORVEL_E_ARGUMENT;
    }
    std::string body;
    int32_t r = Get(p, pathQuery, timeoutMs == 0 ? p.timeoutMs : timeoutMs, &library->cancelled, true, body);
    if (r != 0) {
        return r;
    }
    CopyOut(body, buffer, length);
    return 0;
}

int32_t Corvel_FreeOperator(CorvelDevice*, CorvelOperation* operation)
{
    if (operation == nullptr || operation->magic != kOperationMagic) {
        return CORVEL_E_HANDLE;
    }
    operation->magic = 0;
    delete operation;
    return 0;
}

int32_t Corvel_CancelRequests(CorvelLibrary* library)
{
    if (library == nullptr || library->magic != kLibraryMagic) {
        return CORVEL_E_HANDLE;
    }
    std::lock_guard<std::mutex> g(library->lock);
    // The library flag stays set, and Corvel_CreateDevice copies it into every later device.
    // Existing devices have their own flag set, which cancels their running and future requests.
    library->cancelled = true;
    for (auto& weak : library->devices) {
        if (std::shared_ptr<DeviceState> state = weak.lock()) {
            state->cancel = true;
        }
    }
    return 0;
}

void CorvelStandIn_FailInitial(int32_t fail)
{
    g_failInitial = fail != 0;
}

}  // extern "C"
