// Camera-information threads and their pool.
#include "CamInfoThread.h"

#include "CorvelWrapper.h"
#include "DetachedWorker.h"
#include "QuillmapEvents.h"
#include "SnapshotGetter.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#define INFO_POOL_SIZE 5
#define INFO_QUEUE_WAIT_MS 20

void FreeCamInfoResult(CamInfoResult* result)
{
    if (result == nullptr) {
        return;
    }
    if (result->kind == INFO_RESULT_CAMERA) {
        FreeCameraEntry(reinterpret_cast<CameraEntry*>(result->value));
    } else if (result->kind == INFO_RESULT_SNAPSHOT) {
        free(reinterpret_cast<void*>(result->value));
    }
    delete result;
}

CGetCamInfoThread::CGetCamInfoThread() : wxThread(wxTHREAD_JOINABLE)
{
    if (SysUtility_CreateMsgQueue(&queue, INFO_QUEUE_SLOTS) != 0) {
        queue = nullptr;
    }
    if (SysUtility_CreateLock(&lock) != 0) {
        lock = nullptr;
    }
    wrapper = new CCorvelWrapper(this);
    snapshotGetter = new CSnapshotGetter(this);
}

CGetCamInfoThread::~CGetCamInfoThread()
{
    // Both end their callbacks before they return, so nothing posts into the
    // queue after this.
    delete wrapper;
    delete snapshotGetter;
    if (lock != nullptr) {
        SysUtility_EnterLock(lock);
    }
    workList.clear();
    if (lock != nullptr) {
        SysUtility_LeaveLock(lock);
        SysUtility_DestroyLock(&lock);
    }
    SysUtility_DestroyMsgQueue(&queue);
}

void CGetCamInfoThread::SetHandler(wxEvtHandler* newHandler)
{
    handler = newHandler;
}

int32_t CGetCamInfoThread::AddCamera(CameraEntry* entry, int toBack)
{
    if (entry == nullptr || lock == nullptr) {
        return -1;
    }
    auto work = std::make_unique<Work>();
    work->shared = entry;
    if (entry->discoveryRecord != nullptr) {
        work->record = *entry->discoveryRecord;
    }
    work->connection.discoveryRecord = &work->record;
    memcpy(work->connection.user, entry->user, sizeof(entry->user));
    memcpy(work->connection.password, entry->password, sizeof(entry->password));
    work->connection.httpsEnabled = entry->httpsEnabled;
    work->connection.httpsPort = entry->httpsPort;
    SysUtility_EnterLock(lock);
    if (toBack == 1) {
        workList.push_back(std::move(work));
    } else {
        workList.push_front(std::move(work));
    }
    SysUtility_LeaveLock(lock);
    return 0;
}

std::unique_ptr<CGetCamInfoThread::Work> CGetCamInfoThread::TakeNextCamera()
{
    std::unique_ptr<Work> work;
    if (lock == nullptr) {
        return work;
    }
    SysUtility_EnterLock(lock);
    if (!workList.empty()) {
        work = std::move(workList.front());
        workList.pop_front();
    }
    SysUtility_LeaveLock(lock);
    return work;
}

void CGetCamInfoThread::PutBack(std::unique_ptr<Work> work)
{
    SysUtility_EnterLock(lock);
    workList.push_front(std::move(work));
    SysUtility_LeaveLock(lock);
}

int32_t CGetCamInfoThread::PostMessage(int32_t kind, int32_t a, intptr_t b, int32_t c)
{
    if (queue == nullptr) {
        return -1;
    }
    InfoThreadMessage message = {kind, a, b, c};
    // A lost completion would leave the thread busy for ever: wait for room,
    // which the thread makes within one queue wait.
    while (SysUtility_PostMsg(queue, &message) != 0) {
        if (ended.load()) {
            return -1;
        }
        SysUtility_Sleep(1);
    }
    return 0;
}

void CGetCamInfoThread::Quit()
{
    quitting.store(true);
    // Before the quit message: the thread cannot have ended, so the wrapper
    // is still there.
    wrapper->CancelRequests();
    PostMessage(INFO_MSG_QUIT, 0, 0, 0);
}

void CGetCamInfoThread::PostResult(int32_t kind, intptr_t value, int32_t extra)
{
    CamInfoResult* result = new CamInfoResult{kind, value, extra};
    if (quitting.load()) {
        // An abandoned camera: its requests were cut short, not answered.
        FreeCamInfoResult(result);
        return;
    }
    CameraEntry* entry = current != nullptr ? current->shared : nullptr;
    if (!PostEventWithValue(handler, EVT_CAMERA_INFO, entry, reinterpret_cast<long>(result))) {
        FreeCamInfoResult(result);
    }
}

wxThread::ExitCode CGetCamInfoThread::Entry()
{
    while (queue != nullptr) {
        InfoThreadMessage message;
        if (SysUtility_GetMsg(queue, &message, INFO_QUEUE_WAIT_MS) == 0) {
            if (message.kind == INFO_MSG_QUIT) {
                break;
            }
            if (message.kind == INFO_MSG_DEVICE_OPENED && current != nullptr) {
                if (message.a != 0) {
                    PostResult(INFO_RESULT_STATUS, message.a, 0);
                    idle = true;
                } else {
                    ReadCamera();
                }
            } else if (message.kind == INFO_MSG_SNAPSHOT_DONE && current != nullptr) {
                FinishSnapshot(message.a, reinterpret_cast<const uint8_t*>(message.b), message.c);
            }
        }
        ProcessNextCamera();
    }
    ended.store(true);
    // Ended here rather than in the destructor, so the five threads of a
    // pool end their transfers at once.
    delete snapshotGetter;
    snapshotGetter = nullptr;
    return 0;
}

void CGetCamInfoThread::ProcessNextCamera()
{
    if (!idle || quitting.load()) {
        return;
    }
    current = TakeNextCamera();
    if (current == nullptr) {
        return;
    }
    int32_t r = OpenCamera();
    if (r == CORVEL_TIMEOUT && probeTimeout < INFO_PROBE_TIMEOUT_MAX) {
        // Taken again after the next wait, before cameras queued earlier.
        PutBack(std::move(current));
        return;
    }
    if (r == 0) {
        idle = false;
    }
    PostResult(INFO_RESULT_STATUS, r, 0);
}

int32_t CGetCamInfoThread::OpenCamera()
{
    if (current == nullptr) {
        return -1;
    }
    probeTimeout = probeTimeout * 2 < INFO_PROBE_TIMEOUT_MAX ? probeTimeout * 2 : INFO_PROBE_TIMEOUT_MAX;
    CameraEntry& connection = current->connection;
    DeviceConnectProps props =
        MakeConnectProps(connection, nullptr, static_cast<uint32_t>(probeTimeout), false);
    uint8_t probeHttps = 0;
    uint32_t port = props.port;
    int32_t r = wrapper->GetHttpsPolicy(props, &probeHttps, &port);
    bool typedHttps =
        connection.httpsEnabled == 1 && connection.httpsPort > 0 && connection.httpsPort <= 65535;
    if (r != 0 && !typedHttps) {
        return r;
    }
    // A camera added by hand with HTTPS may serve nothing on the HTTP port the
    // probe asks; it is opened over HTTPS on the typed port all the same.
    if (r != 0) {
        probeHttps = 0;
        port = props.port;
    }
    props.port = port;
    if (connection.httpsEnabled == 1 || probeHttps == 1) {
        if (probeHttps != 1 && connection.httpsPort > 0 && connection.httpsPort <= 65535) {
            // The probe said nothing: a camera added by hand with HTTPS keeps
            // the port the user typed.
            props.port = static_cast<uint32_t>(connection.httpsPort);
        }
        props.https = 1;
        connection.httpsEnabled = 1;
        connection.httpsPort = static_cast<int32_t>(props.port);
        // The GUI thread may read these two while we write them.
        __atomic_store_n(&current->shared->httpsEnabled, 1, __ATOMIC_RELAXED);
        __atomic_store_n(&current->shared->httpsPort, static_cast<int32_t>(props.port), __ATOMIC_RELAXED);
    }
    props.timeoutMs = INFO_OPEN_TIMEOUT;
    return wrapper->OpenDeviceAsync(props);
}

void CGetCamInfoThread::ReadCamera()
{
    CameraEntry* result = NewCameraEntry();
    result->pan = -1.0;
    result->tilt = -1.0;
    result->httpsEnabled = current->connection.httpsEnabled;
    result->httpsPort = current->connection.httpsPort;

    // A camera known only by its address tells us who it is.
    const bool identify = current->record.firmwareVersion[0] == '\0';
    if (identify) {
        result->discoveryRecord = NewDiscoveryRecord();
    }
    DiscoveryRecord* record = result->discoveryRecord;
    // Each read may wait out the open's time-out: a quit between two of them
    // abandons the camera.
    const std::function<void()> reads[] = {
        [&] { wrapper->GetHostName(result->hostName); },
        [&] { wrapper->GetRemoteCamCtrlRole(&result->role); },
        [&] { wrapper->GetFlipMirror(&result->flip, &result->mirror); },
        [&] { wrapper->GetMaxResolutionWidth(&result->pictureWidth); },
        [&] { wrapper->GetFisheyeInfo(&result->centerX, &result->centerY, &result->radius); },
        [&] { wrapper->GetCamCtrlInt(0, &result->minPan); },
        [&] { wrapper->GetCamCtrlInt(1, &result->maxPan); },
        [&] { wrapper->GetCamCtrlInt(2, &result->minTilt); },
        [&] { wrapper->GetCamCtrlInt(3, &result->maxTilt); },
        [&] { wrapper->IsPanoramaSupported(&result->panoramaSupported); },
        [&] {
            if (result->panoramaSupported != 0) {
                wrapper->GetCamCtrlDouble(4, &result->pan);
            }
        },
        [&] {
            if (result->panoramaSupported != 0) {
                wrapper->GetCamCtrlDouble(5, &result->tilt);
            }
        },
        [&] {
            if (identify) {
                wrapper->GetFirmwareVersion(record->firmwareVersion);
            }
        },
        [&] {
            if (identify) {
                wrapper->GetSerialNumber(record->mac);
            }
        },
        [&] {
            if (identify) {
                wrapper->GetModelName(record->modelName);
            }
        },
    };
    for (const auto& read : reads) {
        if (quitting.load()) {
            FreeCameraEntry(result);
            return;
        }
        read();
    }
    PostResult(INFO_RESULT_CAMERA, reinterpret_cast<intptr_t>(result), 0);
    if (!quitting.load()) {
        StartSnapshot();
    }
}

void CGetCamInfoThread::StartSnapshot()
{
    if (snapshotGetter->GetSnapshot(&current->connection, shortPathTried) < 0) {
        // One camera must not keep the thread busy for ever.
        FinishSnapshot(-1, nullptr, 0);
    }
}

void CGetCamInfoThread::FinishSnapshot(int32_t status, const uint8_t* bytes, int32_t count)
{
    if (status == SNAPSHOT_PATH_NOT_FOUND && !shortPathTried) {
        shortPathTried = true;
        StartSnapshot();
        return;
    }
    uint8_t* copy = nullptr;
    if (status == 0 && bytes != nullptr && count > 0) {
        copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(count)));
        if (copy != nullptr) {
            memcpy(copy, bytes, static_cast<size_t>(count));
        }
    }
    PostResult(INFO_RESULT_SNAPSHOT, reinterpret_cast<intptr_t>(copy), copy != nullptr ? count : 0);
    shortPathTried = false;
    idle = true;
    current.reset();
}

CCameraInfoGetter::CCameraInfoGetter()
{
    SysUtility_InitMainThread();
    SysUtility_InitTickFrequency();
    SysUtility_InitClock();
}

CCameraInfoGetter::~CCameraInfoGetter()
{
    Stop();
    SysUtility_ReleaseMainThread();
}

void CCameraInfoGetter::Start(wxEvtHandler* handler)
{
    if (threads != nullptr) {
        return;
    }
    threads = new CGetCamInfoThread*[INFO_POOL_SIZE];
    for (int i = 0; i < INFO_POOL_SIZE; i++) {
        threads[i] = new CGetCamInfoThread();
        threads[i]->SetHandler(handler);
        // A thread the system refused leaves its slot empty: its id may be
        // stale, and joining it would crash or hang.
        if (ThreadStartFailsForTesting() || threads[i]->Create() != wxTHREAD_NO_ERROR) {
            delete threads[i];
            threads[i] = nullptr;
        } else if (threads[i]->Run() != wxTHREAD_NO_ERROR) {
            // Made but never let in: Delete() ends it before its Entry and
            // joins it.
            threads[i]->Delete();
            delete threads[i];
            threads[i] = nullptr;
        }
    }
}

int32_t CCameraInfoGetter::Request(CameraEntry* entry)
{
    if (threads == nullptr) {
        return -1;
    }
    CGetCamInfoThread* thread = threads[next];
    next = (next + 1) % INFO_POOL_SIZE;
    // The camera's thread did not start: nothing would ever read it.
    if (thread == nullptr) {
        return SYS_E_NO_MEMORY;
    }
    thread->AddCamera(entry, 1);
    return 0;
}

void CCameraInfoGetter::Stop()
{
    if (threads == nullptr) {
        return;
    }
    // All first, so their requests end together.
    for (int i = 0; i < INFO_POOL_SIZE; i++) {
        if (threads[i] != nullptr) {
            threads[i]->Quit();
        }
    }
    for (int i = 0; i < INFO_POOL_SIZE; i++) {
        if (threads[i] != nullptr) {
            threads[i]->Wait();
            delete threads[i];
        }
    }
    delete[] threads;
    threads = nullptr;
}

wxThreadIdType CCameraInfoGetter::GetThreadId(int index) const
{
    if (threads == nullptr || index < 0 || index >= INFO_POOL_SIZE || threads[index] == nullptr) {
        return 0;
    }
    return threads[index]->GetId();
}
