// Camera discovery through the discovery library, the thread that stops a
// camera search, and the microsecond clock.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <cstdint>
#include <functional>

// Every discovery-library function the wrapper calls, so tests can put a fake
// library behind it. The record pointer is the library's 276-byte record.
struct ScoutelApi {
    int32_t (*Create)(uint32_t* handle, const void* params);
    int32_t (*SetCallback)(uint32_t handle, void* context, int (*callback)(void*, int32_t, const void*));
    int32_t (*Start)(uint32_t handle);
    int32_t (*Discovery)(uint32_t handle);
    int32_t (*DiscoveryByMAC)(uint32_t handle, const char* mac);
    int32_t (*Stop)(uint32_t handle);
    int32_t (*Close)(uint32_t* handle);
};

const ScoutelApi& ScoutelLibraryApi();
// Wrappers use api from now on (null: the real library). Tests only.
void SetScoutelApiForTesting(const ScoutelApi* api);

#define SCOUTL_CREATE_TRIES 10
#define SCOUTL_CREATE_PAUSE_MS 300
#define DISCOVERY_RECORD_SIZE 276

class CScoutlWrapper {
public:
    CScoutlWrapper();
    // Does not close: the owner calls Close first.
    virtual ~CScoutlWrapper();

    CScoutlWrapper(const CScoutlWrapper&) = delete;
    CScoutlWrapper& operator=(const CScoutlWrapper&) = delete;

    // Cameras found go to handler as EVT_CAMERA_FOUND.
    int32_t Create(wxEvtHandler* handler);
    int32_t Discover();
    int32_t DiscoverByMac(const char* mac);
    int32_t Close();

    // The library's callback: posts a heap copy of each usable record.
    static int OnDiscoveryEvent(void* context, int32_t code, const void* record);

private:
    const ScoutelApi* api;
    uint32_t handle = 0;
};

// A heap DiscoveryRecord (freed as the camera records free theirs) holding
// the 276 bytes at record.
void* NewDiscoveryCopy(const void* record);
void FreeDiscoveryCopy(void* copy);

// Stops the camera-information pool off the GUI thread, takes at least one
// second, then posts EVT_CAMERA_SEARCH_STOPPED. Detached: deletes itself.
class CStopSearchCameraThread : public wxThread {
public:
    // stopCameraInfo is the controller's StopCameraInfo.
    CStopSearchCameraThread(wxEvtHandler* handler, std::function<void()> stopCameraInfo);
    ~CStopSearchCameraThread() override;

protected:
    ExitCode Entry() override;

private:
    wxEvtHandler* handler;
    std::function<void()> stopCameraInfo;
};

// Microseconds of a monotonic clock.
uint64_t GetMicroseconds();
