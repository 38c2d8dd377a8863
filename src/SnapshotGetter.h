// Pictures from a camera over the HTTP scheduling library: a snapshot, the
// panorama picture, and the start of a panorama followed 10 s later by its
// picture. Each finished picture goes to the owning camera-information
// thread's queue or, without an owner, to a handler as EVT_SNAPSHOT.
#pragma once

#include "Tasquin.h"

#include <wx/event.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class CGetCamInfoThread;
struct CameraEntry;

// EVT_SNAPSHOT's record; the receiver frees it, not the bytes, which stay
// the getter's until its next request.
struct SnapshotResult {
    int32_t status;
    const uint8_t* bytes;
    uint32_t count;
};

#define SNAPSHOT_BLOCK_SIZE 4096
#define SNAPSHOT_PANORAMA_WAIT_MS 10000
#define SNAPSHOT_PATH_NOT_FOUND ((int32_t)0x80070083)

// Every library function the getter calls, so tests can run it over a fake
// transport.
struct TasquinApi {
    int32_t (*Initialize)(TasquinAgent** agent, int32_t mode);
    int32_t (*Release)(TasquinAgent** agent);
    int32_t (*RemoveToken)(TasquinAgent* agent, int32_t mode, TasquinToken* token);
    int32_t (*SetConnURL)(TasquinHttpRequest* request, const char* url, const char* user,
                          const char* password, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5,
                          int32_t r6);
    int32_t (*TouchToken)(TasquinToken* token);
    int32_t (*InitEx)(TasquinAgent* agent, TasquinToken* token, TasquinCallback callback, void* context,
                      const TasquinHttpRequest* request, TasquinTransfer* transfer, int32_t https);
    int32_t (*ReadData)(TasquinTransfer transfer, void* item, TasquinCallback callback, void* context,
                        uint32_t size, void* block, int32_t mode);
    int32_t (*ReleaseTransfer)(TasquinTransfer* transfer);
};

const TasquinApi& TasquinLibraryApi();
// Getters made from now on use api (null: the real library). Tests only.
void SetTasquinApiForTesting(const TasquinApi* api);
// The picture buffers come from allocate from now on (null: malloc); they are
// freed with free. Tests only.
void SetSnapshotAllocatorForTesting(void* (*allocate)(size_t size));
// The wait between a panorama's start and its picture (normally 10 s). Tests only.
void SetPanoramaWaitForTesting(int32_t milliseconds);

class CSnapshotGetter {
public:
    explicit CSnapshotGetter(wxEvtHandler* handler);
    explicit CSnapshotGetter(CGetCamInfoThread* owner);
    virtual ~CSnapshotGetter();

    CSnapshotGetter(const CSnapshotGetter&) = delete;
    CSnapshotGetter& operator=(const CSnapshotGetter&) = delete;

    // Ends a running transfer first. 0 when the request started.
    int32_t GetSnapshot(const CameraEntry* entry, bool shortPath);
    int32_t GetFisheyeSnapshot(CameraEntry* entry);
    int32_t StartPanorama(CameraEntry* entry);

    int32_t ReportResult(int32_t status, const uint8_t* bytes, uint32_t count);

    static std::string BuildSnapshotUrl(const CameraEntry& entry, bool shortPath);
    static std::string BuildPanoramaPictureUrl(const CameraEntry& entry);
    static std::string BuildPanoramaStartUrl(const CameraEntry& entry);

    uint32_t GetCapacity() const { return capacity; }

private:
    void Init();
    int32_t StartRequest(const CameraEntry& entry, const std::string& url, TasquinCallback callback);
    void ResetBuffer();
    // False when the buffer cannot grow: the picture would have a hole.
    bool AppendData(const uint8_t* bytes, uint32_t count);
    void OnPictureDone(int32_t status);
    void OnPanoramaStarted(int32_t status);
    void OnStart(const TasquinNotice* notice, bool panorama);
    void OnRead(const TasquinNotice* notice, bool panorama);
    void Finish(int32_t status, bool panorama);

    static void PictureStartCallback(const TasquinNotice* notice);
    static void PictureReadCallback(const TasquinNotice* notice);
    static void PanoramaStartCallback(const TasquinNotice* notice);
    static void PanoramaReadCallback(const TasquinNotice* notice);

    const TasquinApi* api;
    TasquinTransfer transfer = 0;
    TasquinAgent* agent = nullptr;
    TasquinToken token = {};
    TasquinTransfer* transferPlace = nullptr;
    uint32_t length = 0;
    uint32_t capacity = SNAPSHOT_BLOCK_SIZE;
    uint8_t* buffer = nullptr;
    uint8_t block[SNAPSHOT_BLOCK_SIZE] = {};
    CGetCamInfoThread* owner = nullptr;
    wxEvtHandler* handler = nullptr;
    CameraEntry* current = nullptr;

    // The panorama wait ends early when the getter is destroyed, and the
    // follow-up request starts under waitLock so destruction waits for it.
    std::mutex waitLock;
    std::condition_variable waitDone;
    bool closing = false;
};
