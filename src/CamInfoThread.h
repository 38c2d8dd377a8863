// The camera-information threads: a pool of five joinable workers fed cameras
// in turn. Each probes a camera's HTTPS policy, opens it, reads its values
// into a fresh result entry, fetches a first snapshot and reports every step
// to its handler as EVT_CAMERA_INFO.
#pragma once

#include "CameraRecord.h"
#include "SysUtility.h"

#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class CCorvelWrapper;
class CSnapshotGetter;

// Kinds of a thread's queue messages (MsgQueueMessage: kind, a, b, c).
enum {
    INFO_MSG_QUIT = 1,
    INFO_MSG_DEVICE_OPENED = 2,  // a: the open's result
    INFO_MSG_SNAPSHOT_DONE = 4,  // a: status, b: picture address, c: byte count
};
typedef MsgQueueMessage InfoThreadMessage;

// Kinds of a CamInfoResult.
enum {
    INFO_RESULT_STATUS = 2,    // value: 0 connecting, or the failure
    INFO_RESULT_CAMERA = 3,    // value: a new CameraEntry with the values read
    INFO_RESULT_SNAPSHOT = 4,  // value: heap picture bytes or 0; extra: count
};

// EVT_CAMERA_INFO's record (its extra long); the receiver frees it and what
// it carries. value holds addresses, so it is pointer-sized.
struct CamInfoResult {
    int32_t kind;
    intptr_t value;
    int32_t extra;
};

// Frees a result with what it carries: the result entry (and its record) or
// the picture bytes.
void FreeCamInfoResult(CamInfoResult* result);

// Highest probe time-out of the HTTPS probe, in milliseconds.
#define INFO_PROBE_TIMEOUT_MAX 10000
#define INFO_OPEN_TIMEOUT 60000
#define INFO_QUEUE_SLOTS 1024

class CGetCamInfoThread : public wxThread {
public:
    CGetCamInfoThread();
    ~CGetCamInfoThread() override;

    void SetHandler(wxEvtHandler* handler);
    // toBack 1 appends, anything else puts the camera first. The entry stays
    // the caller's; its connection values are copied now.
    int32_t AddCamera(CameraEntry* entry, int toBack);
    // Safe from any thread. Waits while the queue is full rather than lose a
    // completion; -1 only once the thread has ended.
    int32_t PostMessage(int32_t kind, int32_t a, intptr_t b, int32_t c);
    void PostResult(int32_t kind, intptr_t value, int32_t extra);
    // From the thread that stops the pool: the request in progress ends, no
    // camera is taken or reported any more, and the thread leaves at the quit
    // message this posts.
    void Quit();

protected:
    ExitCode Entry() override;

private:
    // A camera in the work list: the caller's entry, and a private copy of
    // what connecting needs, taken when it was added, so this thread never
    // reads fields the GUI thread may be writing.
    struct Work {
        CameraEntry* shared = nullptr;
        CameraEntry connection;
        DiscoveryRecord record = {};
    };

    std::unique_ptr<Work> TakeNextCamera();
    void PutBack(std::unique_ptr<Work> work);
    void ProcessNextCamera();
    int32_t OpenCamera();
    void ReadCamera();
    void FinishSnapshot(int32_t status, const uint8_t* bytes, int32_t count);
    void StartSnapshot();

    MsgQueue* queue = nullptr;
    SysLock* lock = nullptr;
    std::deque<std::unique_ptr<Work>> workList;
    std::unique_ptr<Work> current;
    bool idle = true;
    CCorvelWrapper* wrapper = nullptr;
    CSnapshotGetter* snapshotGetter = nullptr;
    bool shortPathTried = false;
    int32_t probeTimeout = 250;
    wxEvtHandler* handler = nullptr;
    std::atomic<bool> ended{false};
    std::atomic<bool> quitting{false};
};

class CCameraInfoGetter {
public:
    CCameraInfoGetter();
    virtual ~CCameraInfoGetter();

    CCameraInfoGetter(const CCameraInfoGetter&) = delete;
    CCameraInfoGetter& operator=(const CCameraInfoGetter&) = delete;

    // A thread that does not start leaves its slot empty; the others run.
    void Start(wxEvtHandler* handler);
    // The cameras go to the five slots in turn; SYS_E_NO_MEMORY at once for
    // a slot whose thread did not start, and nothing is reported for it.
    int32_t Request(CameraEntry* entry);
    // Ends the threads that started and waits for them; waiting entries are
    // dropped, not freed.
    void Stop();

    // The id of pool thread index while the pool runs (tests), else 0; 0
    // also for a thread that did not start.
    wxThreadIdType GetThreadId(int index) const;

private:
    int32_t next = 0;
    CGetCamInfoThread** threads = nullptr;
};
