// Opening a calibration file: read the file, find both cameras again by MAC
// (or at the file's address), read their values and pictures, fetch the
// auxiliary camera's panorama picture, then hand it all over at once with
// EVT_FILE_OPENED {code, type}.
#pragma once

#include "CalibrationFile.h"
#include "CamInfoThread.h"
#include "CameraRecord.h"
#include "PointList.h"

#include <wx/event.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CScoutlWrapper;
class CSnapshotGetter;

// A camera record and its point list, filled by a running opener.
struct CameraPoints {
    CameraEntry* entry = nullptr;
    CPointList* points = nullptr;
};

#define FILE_OPENER_FIND_WAIT_MS 3000
// Bigger than any file 256 pairs can make; anything larger is not ours.
#define FILE_OPENER_MAX_FILE_SIZE (4u * 1024u * 1024u)
// The camera at the file's address reports another MAC than the file's.
#define FILE_OPENER_E_OTHER_CAMERA ((int32_t)0x80350101)

// Lives from Start to its last event: the thread posts EVT_FILE_OPENED once,
// then the opener is deleted on the GUI thread, where its handlers run, after
// everything that posts to it has stopped.
class CFileOpener : public wxEvtHandler {
public:
    enum State {
        STATE_WAITING = 0,
        STATE_READ_FILE = 1,
        STATE_FIND_CONTROLLER = 2,
        STATE_FIND_AUXILIARY = 3,
        STATE_CONTROLLER_INFO = 4,
        STATE_AUXILIARY_INFO = 5,
        STATE_PANORAMA = 6,
        STATE_SUCCESS = 7,
        STATE_STOP = 8,
    };

    CFileOpener(wxEvtHandler* handler, CameraPoints* controllerSlot, CameraPoints* auxiliarySlot,
                const wxString& path);
    ~CFileOpener() override;
    CFileOpener(const CFileOpener&) = delete;
    CFileOpener& operator=(const CFileOpener&) = delete;

    // Starts the thread; false when it could not start (the opener is then
    // the caller's to delete, and no event comes).
    bool Start();

    // For an owner that goes away before the result (GUI thread): from now
    // on nothing is posted to it or written to its slots, and its entries
    // are no longer read once this returns. The opener still deletes itself.
    void Abandon();

    // Openers not deleted yet; tests wait for 0.
    static int GetLiveCount();

    int32_t ReadFile();

    // The message for a failed opening; entry is the camera concerned.
    static wxString GetErrorText(int32_t code, const CameraEntry* entry);
    // Codes that stand for the file itself rather than a camera.
    static bool IsFileError(int32_t code);

private:
    struct FileCameraAddress {
        char ip[16] = {};
        int32_t port = 0;
        char mac[18] = {};
    };

    void Entry();
    void FindCamera(int32_t camera);
    void Finish();
    void StopWorkers();
    int32_t FindCameraByMac(const char* mac);
    int32_t StopDiscovery();
    static DiscoveryRecord* MakeDiscoveryRecord(const FileCameraAddress& camera);
    void RequestCameraInfo(CameraEntry* entry);
    int32_t RequestFisheyeSnapshot();
    void ReportResult(int32_t code, int32_t type);
    void ReportIfError(int32_t type, int32_t code);
    void SetState(int32_t next);
    bool IsFinished() const { return finished.load(); }
    // STATE_SUCCESS and STATE_STOP end the run; nothing leaves them.
    bool IsOver() const { return state == STATE_SUCCESS || state == STATE_STOP; }
    // The slot's entry, or null for an entry that is not one of ours.
    CameraPoints* SlotOf(const CameraEntry* entry) const;
    void TakeSnapshot(CameraEntry* entry, const CamInfoResult* result);

    void OnCameraFound(wxCommandEvent& event);
    void OnCameraInfo(wxCommandEvent& event);
    void OnSnapshot(wxCommandEvent& event);

    wxEvtHandler* handler;
    wxString path;
    std::atomic<int32_t> state{STATE_READ_FILE};
    std::mutex stateLock;
    std::condition_variable stateChanged;
    // Which camera a running search may adopt: 0, 1, or -1 for none.
    int32_t searching = -1;
    std::atomic<bool> finished{false};
    int32_t resultCode = 0;
    int32_t resultType = 0;
    CScoutlWrapper* discovery = nullptr;
    CCameraInfoGetter* infoGetter = nullptr;
    CSnapshotGetter* snapshotGetter = nullptr;
    bool panoramaStarted = false;
    FileCameraAddress controllerFileCamera;
    FileCameraAddress auxiliaryFileCamera;
    CameraPoints* controllerSlot;
    CameraPoints* auxiliarySlot;
    std::thread thread;

    wxDECLARE_EVENT_TABLE();
};
