// The calibration-file opener's thread and its handlers.
#include "FileOpener.h"

#include "DetachedWorker.h"
#include "ErrorStatusText.h"
#include "QuillmapEvents.h"
#include "ScoutlWrapper.h"
#include "SnapshotGetter.h"
#include "SysUtility.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <sys/stat.h>

#include <atomic>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Counts openers between construction and destruction; it is atomic because the count is read
// apart from where it changes.
std::atomic<int> g_liveOpeners{0};

}  // namespace

// Discovery, the info getter and the snapshot getter post to the opener, and these handlers run on
// the GUI thread.
wxBEGIN_EVENT_TABLE(CFileOpener, wxEvtHandler)
    EVT_COMMAND(wxID_ANY, EVT_CAMERA_FOUND, CFileOpener::OnCameraFound)
        EVT_COMMAND(wxID_ANY, EVT_CAMERA_INFO, CFileOpener::OnCameraInfo)
            EVT_COMMAND(wxID_ANY, EVT_SNAPSHOT, CFileOpener::OnSnapshot) wxEND_EVENT_TABLE()

                CFileOpener::CFileOpener(wxEvtHandler* target, CameraPoints* controller,
                                         CameraPoints* auxiliary, const wxString& filePath)
    : handler(target),
      path(filePath),
      infoGetter(new CCameraInfoGetter),
      snapshotGetter(new CSnapshotGetter(static_cast<wxEvtHandler*>(this))),
      controllerSlot(controller),
      auxiliarySlot(auxiliary)
{
    ++g_liveOpeners;
    // The info getter starts at construction; the state thread starts only in Start.
    infoGetter->Start(this);
}

// The thread, discovery and both getters: after this nothing of the opening
// runs on another thread.
void CFileOpener::StopWorkers()
{
    // Joining first ensures the thread no longer uses discovery or either getter before they are
    // deleted.
    if (thread.joinable())
        thread.join();
    StopDiscovery();
    delete infoGetter;
    infoGetter = nullptr;
    delete snapshotGetter;
    snapshotGetter = nullptr;
}

CFileOpener::~CFileOpener()
{
    StopWorkers();
    // Nothing posts any more; what is still queued carries heap records that
    // the handlers free now that the opening is over.
    finished = true;
    // With finished set, handlers only free their records; the cap of 100000 passes stops the loop
    // if handling keeps queuing more.
    for (int i = 0; i < 100000 && m_pendingEvents != nullptr && !m_pendingEvents->IsEmpty(); ++i) {
        ProcessPendingEvents();
    }
    DeletePendingEvents();
    --g_liveOpeners;
}

int CFileOpener::GetLiveCount()
{
    return g_liveOpeners.load();
}

void CFileOpener::Abandon()
{
    {
        std::lock_guard<std::mutex> hold(stateLock);
        // A null handler makes Finish post to nothing, and an opening that is already over keeps
        // its state.
        handler = nullptr;
        if (!IsOver())
            state = STATE_STOP;
    }
    stateChanged.notify_all();
    // Every wait of the thread ends at STATE_STOP, so this is short; the
    // getters read the slots' entries on their own threads.
    StopWorkers();
    // Cleared after the workers stop, so SlotOf returns null for any event handled later.
    controllerSlot = nullptr;
    auxiliarySlot = nullptr;
}

bool CFileOpener::Start()
{
    if (ThreadStartFailsForTesting())
        return false;
    try {
        // The thread captures this; std::thread throws system_error when it cannot start, and
        // Start reports false.
        thread = std::thread([this] { Entry(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CFileOpener::SetState(int32_t next)
{
    {
        std::lock_guard<std::mutex> hold(stateLock);
        // A stop (a failure, or an owner gone) is never undone.
        if (IsOver())
            return;
        state = next;
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    stateChanged.notify_all();
}

// The first failure wins; later reports of the same run are dropped.
void CFileOpener::ReportResult(int32_t code, int32_t type)
{
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (state == STATE_STOP || state == STATE_SUCCESS)
            return;
        resultCode = code;
        resultType = type;
        state = STATE_STOP;
    }
    stateChanged.notify_all();
}

void CFileOpener::ReportIfError(int32_t type, int32_t code)
{
    // Code 0 is ignored; note that the argument order is the reverse of ReportResult's.
    if (code != 0)
        ReportResult(code, type);
}

void CFileOpener::Entry()
{
    // Each pass runs the step of the current state and moves to the next one; STATE_WAITING falls
    // to the default branch and blocks until a handler or Abandon changes the state.
    for (;;) {
        switch (state.load()) {
        case STATE_READ_FILE: {
            int32_t r = ReadFile();
            if (r == 0) {
                SetState(STATE_FIND_CONTROLLER);
            } else {
                // Read failures are reported with the controller entry's type.
                ReportResult(r, controllerSlot->entry->type);
            }
            break;
        }
        case STATE_FIND_CONTROLLER:
            FindCamera(0);
            break;
        case STATE_FIND_AUXILIARY:
            FindCamera(1);
            break;
        case STATE_CONTROLLER_INFO:
            // WAITING is set before the request, so an answer handled quickly on the GUI thread
            // cannot have its next state overwritten by this line.
            SetState(STATE_WAITING);
            RequestCameraInfo(controllerSlot->entry);
            break;
        case STATE_AUXILIARY_INFO:
            SetState(STATE_WAITING);
            RequestCameraInfo(auxiliarySlot->entry);
            break;
        case STATE_PANORAMA: {
            SetState(STATE_WAITING);
            int32_t r = RequestFisheyeSnapshot();
            if (r != 0)
                ReportResult(r, auxiliarySlot->entry->type);
            break;
        }
        case STATE_SUCCESS:
        case STATE_STOP:
            // Finish schedules the deletion of this opener, so the loop returns without touching
            // members.
            Finish();
            return;
        default: {
            std::unique_lock<std::mutex> hold(stateLock);
            // The predicate guards against spurious wakeups.
            stateChanged.wait(hold, [this] { return state != STATE_WAITING; });
            break;
        }
        }
    }
}

// Handlers that still run (on the GUI thread) see the opening as over and
// only free what they get; the opener goes once they cannot run any more.
void CFileOpener::Finish()
{
    finished = true;
    wxEvtHandler* target = nullptr;
    int32_t code = 0;
    int32_t type = 0;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        target = handler;
        // Success reports code 0 and type 0; otherwise the first reported failure is posted.
        code = state == STATE_SUCCESS ? 0 : resultCode;
        type = state == STATE_SUCCESS ? 0 : resultType;
    }
    // Null once the owner abandoned the opening.
    PostEventWithValue(target, EVT_FILE_OPENED, CodeToClientData(code), type);
    CFileOpener* self = this;
    // Deletion runs later on the GUI thread; the destructor's join then waits for Entry, which
    // returns right after Finish.
    if (wxTheApp != nullptr)
        wxTheApp->CallAfter([self] { delete self; });
}

void CFileOpener::FindCamera(int32_t camera)
{
    // Index 0 is the controller and 1 the auxiliary; the controller leads to the auxiliary search,
    // and the auxiliary leads to the controller info request.
    CameraPoints* slot = camera == 0 ? controllerSlot : auxiliarySlot;
    const FileCameraAddress& fileCamera = camera == 0 ? controllerFileCamera : auxiliaryFileCamera;
    int32_t next = camera == 0 ? STATE_FIND_AUXILIARY : STATE_CONTROLLER_INFO;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (IsOver())
            return;
        // Setting searching under the lock tells OnCameraFound which slot may adopt a record.
        state = STATE_WAITING;
        searching = camera;
    }
    int32_t r = FindCameraByMac(fileCamera.mac);
    bool found = false;
    if (r >= 0) {
        std::unique_lock<std::mutex> hold(stateLock);
        // The wait returns true when a handler adopted a record or a stop came within
        // FILE_OPENER_FIND_WAIT_MS; it returns false on timeout.
        found = stateChanged.wait_for(hold, std::chrono::milliseconds(FILE_OPENER_FIND_WAIT_MS),
                                      [this] { return state != STATE_WAITING; });
        searching = -1;
    } else {
        std::lock_guard<std::mutex> hold(stateLock);
        searching = -1;
    }
    // After a stop, Entry sees STATE_STOP on its next pass.
    if (found)
        return;
    // No handler adopts a record any more: the search ends before the file's
    // address takes the camera's place.
    StopDiscovery();
    // When no record was adopted, the camera is reached at the file's IP address and port instead
    // of by MAC.
    if (slot->entry->discoveryRecord == nullptr)
        slot->entry->discoveryRecord = MakeDiscoveryRecord(fileCamera);
    // Only a failure to start discovery stops the opening; a timeout goes on with the file's
    // address.
    if (r < 0) {
        ReportResult(r, slot->entry->type);
    } else {
        SetState(next);
    }
}

int32_t CFileOpener::FindCameraByMac(const char* mac)
{
    // Any earlier discovery is closed first, so only one runs at a time; if Create fails, the
    // object stays until the next StopDiscovery.
    StopDiscovery();
    discovery = new CScoutlWrapper;
    int32_t r = discovery->Create(this);
    if (r < 0)
        return r;
    return discovery->DiscoverByMac(mac);
}

int32_t CFileOpener::StopDiscovery()
{
    if (discovery == nullptr)
        return 0;
    int32_t r = discovery->Close();
    delete discovery;
    discovery = nullptr;
    return r;
}

DiscoveryRecord* CFileOpener::MakeDiscoveryRecord(const FileCameraAddress& camera)
{
    // The port is masked to 16 bits before the narrowing cast.
    return NewDiscoveryRecordForAddress(camera.ip, static_cast<uint16_t>(camera.port & 0xffff));
}

void CFileOpener::RequestCameraInfo(CameraEntry* entry)
{
    // A camera whose pool thread did not start would never be answered.
    ReportIfError(entry->type, infoGetter->Request(entry));
}

int32_t CFileOpener::RequestFisheyeSnapshot()
{
    return snapshotGetter->GetFisheyeSnapshot(auxiliarySlot->entry);
}

bool CFileOpener::IsFileError(int32_t code)
{
    if (code == FILE_OPENER_E_OTHER_CAMERA)
        return false;
    // Positive codes are errno values from reading the file; negative codes in the same upper 16
    // bits as XMLREADER_E_PARSE come from the parser.
    return code > 0 || (static_cast<uint32_t>(code) & 0xffff0000u) ==
                           (static_cast<uint32_t>(XMLREADER_E_PARSE) & 0xffff0000u);
}

int32_t CFileOpener::ReadFile()
{
    FILE* file = fopen(static_cast<const char*>(path.fn_str()), "rb");
    if (file == nullptr)
        return errno != 0 ? errno : ENOENT;
    struct stat info;
    if (fstat(fileno(file), &info) != 0) {
        int32_t error = errno;
        fclose(file);
        return error;
    }
    // Opening a directory for reading can succeed, so fstat sorts it out here.
    if (S_ISDIR(info.st_mode)) {
        fclose(file);
        return EISDIR;
    }
    // Oversized or non-regular files are refused before any buffer is allocated for them.
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > FILE_OPENER_MAX_FILE_SIZE) {
        fclose(file);
        return CALIBRATION_FILE_E_CONTENT;
    }
    std::vector<char> bytes(static_cast<size_t>(info.st_size));
    // An empty file reads nothing; got can be shorter than the size, and the buffer is then cut to
    // got.
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), file);
    bool failed = ferror(file) != 0;
    // errno is saved before fclose can change it.
    int32_t error = errno;
    fclose(file);
    if (failed)
        return error != 0 ? error : EIO;
    bytes.resize(got);

    CalibrationFileContent content;
    int32_t r = ReadCalibrationFile(bytes.data(), bytes.size(), &content);
    if (r != 0)
        return r;
    // Copies one camera's address, appends its points tagged with the camera index 0 or 1, and
    // sets the entry's type from the file.
    auto take = [](const FileCamera& from, FileCameraAddress* address, CameraPoints* slot, int32_t camera) {
        SysUtility_Strncpy(address->mac, from.mac, sizeof(address->mac));
        SysUtility_Strncpy(address->ip, from.ip, sizeof(address->ip));
        address->port = from.port;
        for (const ClfPoint& p : from.points)
            slot->points->Append(new PointRecord{p.x, p.y, p.id, camera});
        slot->entry->type = from.type;
    };
    take(content.controller, &controllerFileCamera, controllerSlot, 0);
    take(content.auxiliary, &auxiliaryFileCamera, auxiliarySlot, 1);
    // Pan, tilt and snapshot mode are kept on the auxiliary entry only.
    auxiliarySlot->entry->pan = content.pan;
    auxiliarySlot->entry->tilt = content.tilt;
    auxiliarySlot->entry->snapshotMode = content.snapshotMode;
    return 0;
}

CameraPoints* CFileOpener::SlotOf(const CameraEntry* entry) const
{
    // No slots once the owner abandoned the opening.
    if (entry == nullptr || controllerSlot == nullptr || auxiliarySlot == nullptr)
        return nullptr;
    if (entry == controllerSlot->entry)
        return controllerSlot;
    if (entry == auxiliarySlot->entry)
        return auxiliarySlot;
    return nullptr;
}

void CFileOpener::OnCameraFound(wxCommandEvent& event)
{
    // The event owns the record: it is either adopted into a slot or freed below.
    auto* record = static_cast<DiscoveryRecord*>(event.GetClientData());
    if (record == nullptr)
        return;
    bool adopted = false;
    if (!IsFinished()) {
        wxString mac = FormatMac(record->mac, 0);
        std::lock_guard<std::mutex> hold(stateLock);
        // Only the camera being searched, and only when its MAC is the file's.
        CameraPoints* slot = searching == 0 ? controllerSlot : searching == 1 ? auxiliarySlot : nullptr;
        const char* fileMac = searching == 0 ? controllerFileCamera.mac : auxiliaryFileCamera.mac;
        // A match needs the waiting state, no record yet and an equal MAC, so the first matching
        // record wins and a second one for the same camera is freed.
        if (slot != nullptr && state == STATE_WAITING && slot->entry->discoveryRecord == nullptr &&
            mac == wxString::FromAscii(fileMac)) {
            slot->entry->discoveryRecord = record;
            // Moves to the same next state FindCamera would choose, which ends its wait.
            state = searching == 0 ? STATE_FIND_AUXILIARY : STATE_CONTROLLER_INFO;
            adopted = true;
        }
    }
    if (adopted) {
        stateChanged.notify_all();
    } else {
        FreeDiscoveryCopy(record);
    }
}

void CFileOpener::OnCameraInfo(wxCommandEvent& event)
{
    // The result pointer travels in the extra long and the entry in the client data.
    auto* result = reinterpret_cast<CamInfoResult*>(event.GetExtraLong());
    auto* entry = static_cast<CameraEntry*>(event.GetClientData());
    // No slot means the opening is finished or abandoned, or the entry is neither camera; the
    // result is then only freed.
    CameraPoints* slot = IsFinished() ? nullptr : SlotOf(entry);
    if (result != nullptr && slot != nullptr) {
        switch (result->kind) {
        case INFO_RESULT_STATUS:
            ReportIfError(entry->type, static_cast<int32_t>(result->value));
            break;
        case INFO_RESULT_CAMERA: {
            CopyCameraInfo(entry, reinterpret_cast<const CameraEntry*>(result->value));
            // A camera reached at the file's address may be another one now.
            const FileCameraAddress& fileCamera =
                slot == controllerSlot ? controllerFileCamera : auxiliaryFileCamera;
            if (entry->discoveryRecord == nullptr ||
                FormatMac(entry->discoveryRecord->mac, 0) != wxString::FromAscii(fileCamera.mac)) {
                // Stops the opening when the answering camera's MAC is not the one the file names,
                // or when the entry has no record to compare.
                ReportResult(FILE_OPENER_E_OTHER_CAMERA, entry->type);
            }
            break;
        }
        case INFO_RESULT_SNAPSHOT:
            TakeSnapshot(entry, result);
            break;
        default:
            break;
        }
    }
    // Freed in every case, including results that were ignored.
    FreeCamInfoResult(result);
}

namespace {

wxImage* DecodePicture(const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return nullptr;
    // Keeps wx from logging errors while undecodable bytes are tried.
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes, count);
    auto* picture = new wxImage;
    if (!picture->LoadFile(stream, wxBITMAP_TYPE_ANY) || !picture->IsOk()) {
        delete picture;
        return nullptr;
    }
    return picture;
}

}  // namespace

// A camera without a picture is no failure: the opening goes on without it.
void CFileOpener::TakeSnapshot(CameraEntry* entry, const CamInfoResult* result)
{
    wxImage* picture =
        DecodePicture(reinterpret_cast<const uint8_t*>(result->value), result->extra > 0 ? result->extra : 0);
    if (picture != nullptr) {
        delete entry->snapshot;
        entry->snapshot = picture;
    }
    // The state advances only while the thread waits for this answer.
    if (state != STATE_WAITING)
        return;
    // The controller's snapshot leads to the auxiliary info request, and the auxiliary's snapshot
    // leads to the panorama.
    SetState(entry == auxiliarySlot->entry ? STATE_PANORAMA : STATE_AUXILIARY_INFO);
}

void CFileOpener::OnSnapshot(wxCommandEvent& event)
{
    auto* result = static_cast<SnapshotResult*>(event.GetClientData());
    if (result == nullptr)
        return;
    if (!IsFinished() && state == STATE_WAITING) {
        CameraEntry* auxiliary = auxiliarySlot->entry;
        // A success status with no bytes means no panorama exists yet: the first such answer
        // starts one, and a second ends the opening with -1.
        if (result->status == 0 && result->count == 0) {
            if (!panoramaStarted) {
                // No panorama picture yet: have the camera make one, then fetch it.
                if (auxiliary->panoramaSupported && auxiliary->snapshotMode == 0)
                    auxiliary->snapshotMode = 1;
                panoramaStarted = true;
                ReportIfError(auxiliary->type, snapshotGetter->StartPanorama(auxiliary));
            } else {
                ReportResult(-1, auxiliary->type);
            }
        } else if (result->status == 0) {
            wxImage* picture = DecodePicture(result->bytes, result->count);
            if (picture == nullptr) {
                ReportResult(-1, auxiliary->type);
            } else {
                delete auxiliary->snapshot;
                auxiliary->snapshot = picture;
                SetState(STATE_SUCCESS);
            }
        } else {
            // Any other status is reported as the failure code itself.
            ReportResult(result->status, auxiliary->type);
        }
    }
    // Results reaching this point are deleted whether or not they were used.
    delete result;
}

wxString CFileOpener::GetErrorText(int32_t code, const CameraEntry* entry)
{
    // A missing file gets its own message without the return code line.
    if (code == ENOENT)
        return wxGetTranslation("Cannot find the file.\nPlease check the file name and then try again.");
    wxString text;
    // A positive code is an errno value, and strerror gives its text.
    if (code > 0) {
        text = wxGetTranslation("Cannot read the file.") + "\n" + wxString(strerror(code)) + "\n";
    } else if (code == SYS_E_NO_MEMORY) {
        // Neither the file nor a camera is at fault.
        text = wxGetTranslation("Not enough memory to open the file.") + "\n";
    } else if (IsFileError(code)) {
        text = wxGetTranslation("The file is not a valid calibration file.") + "\n";
    } else {
        text = code == FILE_OPENER_E_OTHER_CAMERA
                   ? wxGetTranslation("Another camera answers at the file's address.")
                   : wxGetTranslation("Cannot connect to the camera.");
        if (entry != nullptr && entry->discoveryRecord != nullptr) {
            const DiscoveryRecord* r = entry->discoveryRecord;
            // strnlen bounds the address to its array, since the text may fill the array without a
            // terminator.
            text += wxString::Format(
                " (%s)\n", wxString::FromAscii(r->ipAddress, strnlen(r->ipAddress, sizeof(r->ipAddress))));
        } else {
            text += "\n";
        }
        wxString status = GetErrorStatusText(code);
        if (!status.empty())
            text += status + "\n";
    }
    // Every message except the missing-file one ends with the code in hex and a period.
    text += wxString::Format(wxGetTranslation("Return code : %X"), static_cast<uint32_t>(code));
    return text + ".";
}
