// Snapshot getter: requests, the picture buffer and the reports.
#include "SnapshotGetter.h"

#include "CamInfoThread.h"
#include "CameraRecord.h"
#include "CameraText.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const TasquinApi kLibraryApi = {
    SCHEAGENT_Initialize, SCHEAGENT_Release,      SCHEAGENT_RemoveToken, SMO_HttpRequest_SetConnURL,
    STATOKEN_TouchToken,  SMO_HttpRequest_InitEx, COMMON_TI_ReadData,    COMMON_TI_Release,
};

// Each getter copies this pointer in its constructor, so a table swapped in later reaches only
// getters built after the swap.
const TasquinApi* g_api = &kLibraryApi;
// Every buffer allocation goes through this, loaded at each call. Buffers are still released with
// free, so any function set here must return memory that free can release.
std::atomic<void* (*)(size_t)> g_allocate{&malloc};
// How long OnPanoramaStarted waits before asking for the fisheye picture, read at each wait.
std::atomic<int32_t> g_panoramaWaitMs{SNAPSHOT_PANORAMA_WAIT_MS};

const char kSnapshotPath[] = "/cgi-bin/viewer/video.jpg?streamid=0";
const char kShortSnapshotPath[] = "/cgi-bin/video.jpg";
const char kPanoramaPicturePath[] = "/cgi-bin/admin/panorama.cgi?get=fisheye";
const char kPanoramaStartPath[] = "/cgi-bin/admin/panorama.cgi?action=start";
// Copied into the token's budgetMs before every request.
const uint32_t kTokenBudget = 300000;

// Both statuses mean the body was read to its end, so the done handlers turn them into 0, a
// success.
bool IsEndOfBody(int32_t status)
{
    return status == TASQUIN_S_CLOSED || status == TASQUIN_S_COMPLETE;
}

// "scheme://host:port" of the entry.
std::string UrlBase(const CameraEntry& entry)
{
    std::string host;
    int port = 0;
    if (entry.discoveryRecord != nullptr) {
        host = FieldText(entry.discoveryRecord->ipAddress, sizeof(entry.discoveryRecord->ipAddress));
        port = entry.discoveryRecord->httpPort;
    }
    if (entry.httpsEnabled != 0) {
        return "https://" + host + ":" + std::to_string(entry.httpsPort);
    }
    return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

const TasquinApi& TasquinLibraryApi()
{
    return kLibraryApi;
}

void SetTasquinApiForTesting(const TasquinApi* api)
{
    // Null restores the library table.
    g_api = api != nullptr ? api : &kLibraryApi;
}

void SetSnapshotAllocatorForTesting(void* (*allocate)(size_t size))
{
    // Null restores malloc.
    g_allocate = allocate != nullptr ? allocate : &malloc;
}

void SetPanoramaWaitForTesting(int32_t milliseconds)
{
    g_panoramaWaitMs = milliseconds;
}

CSnapshotGetter::CSnapshotGetter(wxEvtHandler* handler) : api(g_api), handler(handler)
{
    Init();
}

CSnapshotGetter::CSnapshotGetter(CGetCamInfoThread* owner) : api(g_api), owner(owner)
{
    Init();
}

void CSnapshotGetter::Init()
{
    // One agent per getter, released in the destructor.
    api->Initialize(&agent, 1);
}

CSnapshotGetter::~CSnapshotGetter()
{
    {
        // Ends a panorama wait and waits for a follow-up request being started.
        std::lock_guard<std::mutex> hold(waitLock);
        // Set under the same lock that the panorama wait's predicate reads, so a waiting
        // OnPanoramaStarted cannot miss it between its check and its sleep.
        closing = true;
    }
    waitDone.notify_all();
    api->RemoveToken(agent, 1, token.self);
    // Returns once no callback of this getter runs any more.
    api->Release(&agent);
    // Freed only after Release, since until then a read callback may still be appending to it.
    free(buffer);
}

std::string CSnapshotGetter::BuildSnapshotUrl(const CameraEntry& entry, bool shortPath)
{
    return UrlBase(entry) + (shortPath ? kShortSnapshotPath : kSnapshotPath);
}

std::string CSnapshotGetter::BuildPanoramaPictureUrl(const CameraEntry& entry)
{
    return UrlBase(entry) + kPanoramaPicturePath;
}

std::string CSnapshotGetter::BuildPanoramaStartUrl(const CameraEntry& entry)
{
    std::string url = UrlBase(entry) + kPanoramaStartPath;
    // The angles are added only for a panorama-capable camera in snapshot mode 1, e.g.
    // "...action=start&panangle=" + FormatFixed6(pan) + "&tiltangle=" + FormatFixed6(tilt).
    if (entry.panoramaSupported != 0 && entry.snapshotMode == 1) {
        url += "&panangle=" + FormatFixed6(entry.pan) + "&tiltangle=" + FormatFixed6(entry.tilt);
    }
    return url;
}

int32_t CSnapshotGetter::GetSnapshot(const CameraEntry* entry, bool shortPath)
{
    // This call cancels the earlier request's token and transfer itself before the buffer is
    // replaced. The buffer is reset even for a null entry, which returns an error and posts no
    // report.
    api->RemoveToken(agent, 1, token.self);
    if (transfer != 0) {
        api->ReleaseTransfer(&transfer);
        transfer = 0;
    }
    ResetBuffer();
    if (entry == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    return StartRequest(*entry, BuildSnapshotUrl(*entry, shortPath), &CSnapshotGetter::PictureStartCallback);
}

int32_t CSnapshotGetter::GetFisheyeSnapshot(CameraEntry* entry)
{
    ResetBuffer();
    // Remembered for OnPanoramaStarted, which asks for this entry's fisheye picture after its
    // wait; it is stored even when null.
    current = entry;
    if (entry == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    return StartRequest(*entry, BuildPanoramaPictureUrl(*entry), &CSnapshotGetter::PictureStartCallback);
}

int32_t CSnapshotGetter::StartPanorama(CameraEntry* entry)
{
    ResetBuffer();
    current = entry;
    if (entry == nullptr) {
        return TASQUIN_E_ARGUMENT;
    }
    return StartRequest(*entry, BuildPanoramaStartUrl(*entry), &CSnapshotGetter::PanoramaStartCallback);
}

int32_t CSnapshotGetter::StartRequest(const CameraEntry& entry, const std::string& url,
                                      TasquinCallback callback)
{
    TasquinHttpRequest request;
    // Zeroed so every field SetConnURL does not fill is 0. The credentials are copied into strings
    // first, so their c_str pointers stay valid through SetConnURL.
    memset(&request, 0, sizeof(request));
    std::string user = FieldText(entry.user, sizeof(entry.user));
    std::string password = FieldText(entry.password, sizeof(entry.password));
    api->SetConnURL(&request, url.c_str(), user.c_str(), password.c_str(), 0, 0, 0, 0, 0, 0);
    token.budgetMs = kTokenBudget;
    token.self = &token;
    // The library writes the new transfer handle into transfer through this place; token.self is
    // what RemoveToken is later given.
    transferPlace = &transfer;
    api->TouchToken(&token);
    return api->InitEx(agent, &token, callback, this, &request, transferPlace, entry.httpsEnabled);
}

void CSnapshotGetter::ResetBuffer()
{
    free(buffer);
    length = 0;
    capacity = SNAPSHOT_BLOCK_SIZE;
    // Each request starts with one block of capacity. If the allocation fails the buffer is null,
    // and AppendData allocates on the first data.
    buffer = static_cast<uint8_t*>(g_allocate.load()(capacity));
}

bool CSnapshotGetter::AppendData(const uint8_t* bytes, uint32_t count)
{
    if (count == 0) {
        return true;
    }
    // Computed in 64 bits so length + count cannot wrap. Capacity doubles until it fits: capacity
    // 4096, length 4000, count 200 gives needed 4200 and grown 8192.
    uint64_t needed = static_cast<uint64_t>(length) + count;
    uint64_t grown = capacity;
    while (grown < needed) {
        grown *= 2;
    }
    if (grown > UINT32_MAX) {
        return false;  // no picture is that large
    }
    // A null buffer is allocated even at the same capacity. If allocation fails, the old buffer
    // and length stay as they were.
    if (grown != capacity || buffer == nullptr) {
        uint8_t* larger = static_cast<uint8_t*>(g_allocate.load()(static_cast<size_t>(grown)));
        if (larger == nullptr) {
            return false;
        }
        if (buffer != nullptr && length > 0) {
            memcpy(larger, buffer, length);
        }
        free(buffer);
        buffer = larger;
        capacity = static_cast<uint32_t>(grown);
    }
    memcpy(buffer + length, bytes, count);
    length += count;
    return true;
}

void CSnapshotGetter::PictureStartCallback(const TasquinNotice* notice)
{
    // The library calls plain functions; notice->context carries the getter that was passed to
    // InitEx or ReadData.
    static_cast<CSnapshotGetter*>(notice->context)->OnStart(notice, false);
}

void CSnapshotGetter::PictureReadCallback(const TasquinNotice* notice)
{
    static_cast<CSnapshotGetter*>(notice->context)->OnRead(notice, false);
}

void CSnapshotGetter::PanoramaStartCallback(const TasquinNotice* notice)
{
    static_cast<CSnapshotGetter*>(notice->context)->OnStart(notice, true);
}

void CSnapshotGetter::PanoramaReadCallback(const TasquinNotice* notice)
{
    static_cast<CSnapshotGetter*>(notice->context)->OnRead(notice, true);
}

void CSnapshotGetter::OnStart(const TasquinNotice* notice, bool panorama)
{
    if (notice->status != 0) {
        Finish(notice->status, panorama);
        return;
    }
    TasquinCallback read =
        panorama ? &CSnapshotGetter::PanoramaReadCallback : &CSnapshotGetter::PictureReadCallback;
    // Each read fills block with at most SNAPSHOT_BLOCK_SIZE bytes and names the same kind of read
    // callback, so the chain goes on until a nonzero status. A read that fails to start finishes
    // with status 0, reporting what was gathered so far.
    if (api->ReadData(transfer, notice->item, read, this, SNAPSHOT_BLOCK_SIZE, block, 1) < 0) {
        Finish(0, panorama);
    }
}

void CSnapshotGetter::OnRead(const TasquinNotice* notice, bool panorama)
{
    if (notice->status != 0) {
        Finish(notice->status, panorama);
        return;
    }
    // Capped so a notice that claims more than the block holds never copies past it.
    uint32_t count = notice->bytes < SNAPSHOT_BLOCK_SIZE ? notice->bytes : SNAPSHOT_BLOCK_SIZE;
    if (!AppendData(block, count)) {
        // A picture with a piece missing is no picture.
        Finish(SYS_E_NO_MEMORY, panorama);
        return;
    }
    memset(block, 0, sizeof(block));
    TasquinCallback read =
        panorama ? &CSnapshotGetter::PanoramaReadCallback : &CSnapshotGetter::PictureReadCallback;
    if (api->ReadData(transfer, notice->item, read, this, SNAPSHOT_BLOCK_SIZE, block, 1) < 0) {
        Finish(0, panorama);
    }
}

void CSnapshotGetter::Finish(int32_t status, bool panorama)
{
    if (panorama) {
        OnPanoramaStarted(status);
    } else {
        OnPictureDone(status);
    }
}

void CSnapshotGetter::OnPictureDone(int32_t status)
{
    if (IsEndOfBody(status)) {
        status = 0;
    }
    // Released before the report: the owner may start its next request (the
    // short-path retry) as soon as the report arrives.
    api->ReleaseTransfer(&transfer);
    transfer = 0;
    // The reported pointer is the getter's own buffer: it is freed by the next request's
    // ResetBuffer or by the destructor, so the receiver must use the bytes before either. An empty
    // body is reported as success with a null pointer.
    if (status != 0) {
        ReportResult(status, nullptr, 0);
    } else if (length != 0) {
        ReportResult(0, buffer, length);
    } else {
        ReportResult(0, nullptr, 0);
    }
}

void CSnapshotGetter::OnPanoramaStarted(int32_t status)
{
    if (IsEndOfBody(status)) {
        status = 0;
    }
    api->ReleaseTransfer(&transfer);
    transfer = 0;
    // Only negative statuses are failures here; 0 and positive statuses go on to the wait.
    if (status < 0) {
        ReportResult(status, nullptr, 0);
        return;
    }
    // The camera needs the time to make its panorama.
    std::unique_lock<std::mutex> hold(waitLock);
    // It ends early only when the destructor sets closing, and then returns with no report. The
    // lock is held again once the wait ends and stays held through GetFisheyeSnapshot.
    waitDone.wait_for(hold, std::chrono::milliseconds(g_panoramaWaitMs.load()), [this] { return closing; });
    if (closing) {
        return;
    }
    int32_t r = GetFisheyeSnapshot(current);
    if (r < 0) {
        // Nobody else hears of a picture request that never started.
        ReportResult(r, nullptr, 0);
    }
}

int32_t CSnapshotGetter::ReportResult(int32_t status, const uint8_t* bytes, uint32_t count)
{
    // A getter built with an owner thread posts it a message carrying the status, pointer and
    // count. Otherwise a heap SnapshotResult goes to the handler and is deleted here only if
    // posting fails. It returns 0 either way.
    if (owner != nullptr) {
        owner->PostMessage(INFO_MSG_SNAPSHOT_DONE, status, reinterpret_cast<intptr_t>(bytes),
                           static_cast<int32_t>(count));
        return 0;
    }
    SnapshotResult* result = new SnapshotResult{status, bytes, count};
    if (!PostEventWithData(handler, EVT_SNAPSHOT, result)) {
        delete result;
    }
    return 0;
}
