// Discovery wrapper, search stopper and clock.
#include "ScoutlWrapper.h"

#include "QuillmapEvents.h"
#include "SysUtility.h"

#include "Scoutel.h"

#include <cstring>
#include <ctime>
#include <random>

namespace {

int32_t LibraryCreate(uint32_t* handle, const void* params)
{
    // The table's Create takes untyped params so a fake library can share its signature; here they
    // go back to the library's own type.
    return Scoutel_Create(handle, static_cast<const ScoutelCreateParams*>(params));
}

// The library hands its record as its own type; the wrapper sees bytes.
int32_t LibrarySetCallback(uint32_t handle, void* context, int (*callback)(void*, int32_t, const void*))
{
    // The library's callback type takes its own record type, the wrapper's takes bytes, so the
    // function pointer is cast between the two.
    return Scoutel_SetCallback(handle, context, reinterpret_cast<ScoutelCallback>(callback));
}

const ScoutelApi kLibraryApi = {
    LibraryCreate,          LibrarySetCallback, Scoutel_Start, Scoutel_Discovery,
    Scoutel_DiscoveryByMAC, Scoutel_Stop,       Scoutel_Close,
};

// Each new wrapper copies this pointer in its constructor, so switching it affects only wrappers
// made afterwards.
const ScoutelApi* g_api = &kLibraryApi;

// glibc's rand() is process-wide; each thread that creates gets its own.
thread_local std::minstd_rand t_random;

}  // namespace

const ScoutelApi& ScoutelLibraryApi()
{
    return kLibraryApi;
}

void SetScoutelApiForTesting(const ScoutelApi* api)
{
    g_api = api != nullptr ? api : &kLibraryApi;
}

CScoutlWrapper::CScoutlWrapper() : api(g_api) {}

CScoutlWrapper::~CScoutlWrapper() = default;

int32_t CScoutlWrapper::Create(wxEvtHandler* handler)
{
    ScoutelCreateParams params;
    memset(&params, 0, sizeof(params));
    // Reseeded from the wall clock on every Create; two Creates on one thread within the same
    // second try the same ports in the same order.
    t_random.seed(static_cast<std::minstd_rand::result_type>(time(nullptr)));
    int32_t r = -1;
    for (int attempt = 0; attempt < SCOUTL_CREATE_TRIES; attempt++) {
        // Picks a port from 9000 to 9999 on each attempt. After SCOUTL_CREATE_TRIES failures, each
        // followed by a pause, the last code is returned and no callback is set.
        params.localPort = static_cast<uint16_t>(9000 + t_random() % 1000);
        r = api->Create(&handle, &params);
        if (r >= 0) {
            break;
        }
        SysUtility_Sleep(SCOUTL_CREATE_PAUSE_MS);
    }
    if (r < 0) {
        return r;
    }
    return api->SetCallback(handle, handler, &CScoutlWrapper::OnDiscoveryEvent);
}

int32_t CScoutlWrapper::Discover()
{
    // Start comes before every search; when it fails, its code is returned and no search is made.
    int32_t r = api->Start(handle);
    if (r < 0) {
        return r;
    }
    return api->Discovery(handle);
}

int32_t CScoutlWrapper::DiscoverByMac(const char* mac)
{
    int32_t r = api->Start(handle);
    if (r < 0) {
        return r;
    }
    return api->DiscoveryByMAC(handle, mac);
}

int32_t CScoutlWrapper::Close()
{
    // A handle of 0 means never created or already closed, so Close then returns 0 without calling
    // the library.
    if (handle == 0) {
        return 0;
    }
    api->Stop(handle);
    int32_t r = api->Close(&handle);
    // Reset whatever the library's Close returned, so a later Close does nothing.
    handle = 0;
    return r;
}

int CScoutlWrapper::OnDiscoveryEvent(void* context, int32_t code, const void* data)
{
    // Only found-camera events carrying a record are handled; every event returns 0 to the
    // library.
    if (code != SCOUTEL_EVENT_FOUND || data == nullptr) {
        return 0;
    }
    const ScoutelRecord* record = static_cast<const ScoutelRecord*>(data);
    // The library may send an address without its NUL: stay inside the field.
    size_t ipLength = strnlen(record->ip, sizeof(record->ip));
    static const char kNoAddress[] = "0.0.0.0";
    if (ipLength == sizeof(kNoAddress) - 1 && memcmp(record->ip, kNoAddress, ipLength) == 0) {
        return 0;
    }
    // Link-local addresses; a substring test, so 10.169.254.7 goes too.
    static const char kLinkLocal[] = "169.254.";
    if (memmem(record->ip, ipLength, kLinkLocal, sizeof(kLinkLocal) - 1) != nullptr) {
        return 0;
    }
    void* copy = NewDiscoveryCopy(record);
    // When posting fails nothing owns the copy, so it is freed here; otherwise the receiving
    // handler owns it.
    if (!PostEventWithData(static_cast<wxEvtHandler*>(context), EVT_CAMERA_FOUND, copy)) {
        FreeDiscoveryCopy(copy);
    }
    return 0;
}

CStopSearchCameraThread::CStopSearchCameraThread(wxEvtHandler* handler, std::function<void()> stopCameraInfo)
    : wxThread(wxTHREAD_DETACHED), handler(handler), stopCameraInfo(std::move(stopCameraInfo))
{}

CStopSearchCameraThread::~CStopSearchCameraThread() = default;

wxThread::ExitCode CStopSearchCameraThread::Entry()
{
    uint64_t t0 = GetMicroseconds();
    if (stopCameraInfo) {
        stopCameraInfo();
    }
    uint64_t t1 = GetMicroseconds();
    // The search's progress dialog stays up at least this long.
    if (t1 - t0 < 1000000) {
        // Sleeps a whole second, not the remainder: a stop taking 300 ms ends about 1.3 s after it
        // began.
        SysUtility_Sleep(1000);
    }
    PostEvent(handler, EVT_CAMERA_SEARCH_STOPPED);
    return 0;
}

uint64_t GetMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds times a million plus the nanoseconds divided by 1000, truncated.
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
