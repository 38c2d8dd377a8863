// Main frame: the camera login prompt, the auxiliary camera's pictures (the
// first one of newly chosen cameras and new ones asked for at a picked point
// or with various exposure), and the get-new-snapshot panel.
#include "Frame_Quillmap.h"

#include "Dlg_Authentication.h"
#include "Dlg_Msg.h"
#include "ErrorStatusText.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"
#include "SnapshotGetter.h"

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/textwrapper.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

wxString NewSnapshotCaption()
{
    return wxGetTranslation("Get New Snapshot");
}

wxString IdenticalExposureText()
{
    return wxGetTranslation(
        "Camera will use identical exposure information of the interested point on image to create the "
        "snapshot.\nPlease click a point on the snapshot to start.");
}

wxString VariousExposureText()
{
    return wxGetTranslation(
        "Camera will use various exposure information by different angles to create the snapshot.\nThe "
        "image may not be smooth and could be high contrast between different areas.\nPlease press "
        "Start button to get snapshot.");
}

// Lines of the text as the window's font wraps it at width.
int WrappedLines(wxWindow* window, const wxString& text, int width)
{
    class LineCounter : public wxTextWrapper {
    public:
        int lines = 0;

    protected:
        void OnOutputLine(const wxString&) override { ++lines; }
    };
    LineCounter counter;
    counter.Wrap(window, text, std::max(width, 1));
    return counter.lines;
}

wxString CameraIpText(const CameraEntry* camera)
{
    if (camera == nullptr || camera->discoveryRecord == nullptr)
        return wxString();
    const char* ip = camera->discoveryRecord->ipAddress;
    return wxString(ip, wxConvISO8859_1, strnlen(ip, sizeof(camera->discoveryRecord->ipAddress)));
}

wxSize PictureSizeOf(const CameraEntry* camera)
{
    return camera && camera->snapshot ? camera->snapshot->GetSize() : wxSize();
}

}  // namespace

void CFrame_Quillmap::BindSnapshotHandlers()
{
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT), &CFrame_Quillmap::OnSnapshot, this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_SNAPSHOT_POINT_PICKED), &CFrame_Quillmap::OnSnapshotPointPicked,
         this);
    getSnapshotButton->Bind(wxEVT_BUTTON, &CFrame_Quillmap::OnGetSnapshot, this);
    identicalExposureButton->Bind(wxEVT_RADIOBUTTON, &CFrame_Quillmap::OnIdenticalExposure, this);
    variousExposureButton->Bind(wxEVT_RADIOBUTTON, &CFrame_Quillmap::OnVariousExposure, this);
    startVariousExposureButton->Bind(wxEVT_BUTTON, &CFrame_Quillmap::OnGetSnapshotByVariousExposure, this);
    auxiliaryInfoPanel->Bind(wxEVT_SIZE, &CFrame_Quillmap::OnAuxiliaryInfoSize, this);
}

// --- Camera login ---

int32_t CFrame_Quillmap::AskPassword(CameraEntry* camera, const wxString& role, int32_t& retries)
{
    if (retries >= 3) {
        wxString text = wxString::Format(wxGetTranslation("Authentication for %s camera (%s) is failed."),
                                         role, CameraIpText(camera));
        ShowMessageBox(wxOK, wxGetTranslation("Connect To Camera"), text);
        retries = 0;
        return -1;
    }
    wxString info = retries > 0 ? wxGetTranslation("The password is incorrect.") : wxString();
    wxString prompt =
        wxString::Format(wxGetTranslation("Please enter the password for the %s camera."), role);
    CameraText user = {};
    CameraText password = {};
    if (AskCredentials(prompt, info, user, password) != wxID_OK || camera == nullptr) {
        controllerPasswordPrompts = 0;
        auxiliaryPasswordPrompts = 0;
        return -1;
    }
    memcpy(camera->user, user, sizeof(camera->user));
    memcpy(camera->password, password, sizeof(camera->password));
    ++retries;
    return 0;
}

void CFrame_Quillmap::RedrawPoints()
{
    if (controllerCanvas)
        controllerCanvas->AddMarkers(ctrl->GetControllerPoints());
    if (auxiliaryCanvas)
        auxiliaryCanvas->AddMarkers(ctrl->GetAuxiliaryPoints());
    UpdateSuggestions();
    UpdateUi();
    snapshotRequested = false;
}

// --- The auxiliary camera's pictures ---

void CFrame_Quillmap::SetChosenCameras(CameraEntry* controller, CameraEntry* auxiliary)
{
    if (chosenControllerCamera != controllerCamera)
        FreeCameraEntry(chosenControllerCamera);
    if (chosenAuxiliaryCamera != auxiliaryCamera)
        FreeCameraEntry(chosenAuxiliaryCamera);
    chosenControllerCamera = controller;
    chosenAuxiliaryCamera = auxiliary;
}

void CFrame_Quillmap::RequestAuxiliarySnapshot(CameraEntry* camera)
{
    int32_t r = ctrl->GetFisheyeSnapshot(camera);
    panoramaStarted = false;
    WaitForSnapshot(r);
}

void CFrame_Quillmap::WaitForSnapshot(int32_t startResult)
{
    snapshotPending = true;
    ShowProgress(
        NewSnapshotCaption(),
        wxGetTranslation("The tool is getting new snapshot of auxiliary camera.\n It may takes few minutes, "
                         "please wait."));
    if (startResult < 0)
        ReportSnapshotStartFailure(startResult);
}

// A request that never started reports nothing by itself; without this the
// progress dialog would keep the frame disabled for good.
void CFrame_Quillmap::ReportSnapshotStartFailure(int32_t code)
{
    auto* result = new SnapshotResult{code, nullptr, 0};
    if (!PostEventWithData(this, EVT_SNAPSHOT, result))
        delete result;
}

wxImage* CFrame_Quillmap::DecodeSnapshot(const SnapshotResult* result)
{
    if (result == nullptr || result->status != 0 || result->count == 0 || result->bytes == nullptr)
        return nullptr;
    // Undecodable bytes are reported by our own message, not the toolkit's log.
    wxLogNull quiet;
    wxMemoryInputStream stream(result->bytes, result->count);
    auto picture = std::make_unique<wxImage>();
    if (!picture->LoadFile(stream, wxBITMAP_TYPE_ANY, 0) || !picture->IsOk())
        return nullptr;
    return picture.release();
}

void CFrame_Quillmap::OnSnapshot(wxCommandEvent& event)
{
    std::unique_ptr<SnapshotResult> result(static_cast<SnapshotResult*>(event.GetClientData()));
    if (!result)
        return;
    if (result->status == 0 && result->count == 0 && !panoramaStarted && chosenAuxiliaryCamera != nullptr) {
        // The camera had no panorama ready: make one; the progress dialog stays.
        CameraEntry* camera = chosenAuxiliaryCamera;
        if (camera->panoramaSupported && camera->snapshotMode == 0)
            camera->snapshotMode = 1;
        int32_t r = ctrl->StartPanorama(camera);
        panoramaStarted = true;
        if (r < 0)
            ReportSnapshotStartFailure(r);
        return;
    }
    // An empty picture with nothing left to start is a failure (code 0).
    HideProgress();
    snapshotPending = false;
    std::unique_ptr<wxImage> picture(DecodeSnapshot(result.get()));
    if (!picture) {
        ShowSnapshotError(result->status);
        return;
    }
    if (!snapshotRequested) {
        // A picture nobody asked for must not end the work on screen.
        if (chosenControllerCamera == nullptr || chosenAuxiliaryCamera == nullptr)
            return;
        ResetSession();
    }
    if (!auxiliaryCamera)
        return;
    const bool requested = snapshotRequested;
    const wxSize before[2] = {PictureSizeOf(controllerCamera), PictureSizeOf(auxiliaryCamera)};
    delete auxiliaryCamera->snapshot;
    auxiliaryCamera->snapshot = picture.release();
    ShowCameras(controllerCamera, auxiliaryCamera);
    // What a save writes is no longer the work on disk when a picture of
    // another size moves the points on the camera pictures (the table reads
    // them too), or when the picture was taken at another spot or in another
    // mode.
    if (ctrl->GetPointCount() > 0 &&
        (PictureSizeOf(controllerCamera) != before[0] || PictureSizeOf(auxiliaryCamera) != before[1]))
        MarkChanged();
    else if (requested && !(SnapshotSpot::Of(*auxiliaryCamera) == shownSpot))
        MarkUnsaved();
    GetMenuBar()->Enable(ID_SAVE_AS, true);
    if (snapshotRequested)
        RedrawPoints();
    // The panel may still be up waiting for a pick; the new views keep its rules.
    if (getNewSnapshotPanel->IsShown())
        EnableSnapshotControls();
}

// New cameras and an opened file both start from an empty model, adding
// points, in regional view, with the views neither flipped nor turned.
void CFrame_Quillmap::ClearWork()
{
    ForEachCanvas([](CSnapshotCanvas* canvas, int32_t) { canvas->ClearMarkers(); });
    ctrl->ClearModel();
    // The model keeps the turn of each view; the 0-degree buttons below must
    // not disagree with it (the table generator reads the model's).
    for (int32_t camera = 0; camera < 2; ++camera) {
        if (ctrl->GetModel()->GetRotation(camera) != 0)
            ctrl->RotatePoints(camera, 0, 0, 0);
    }
    editMode = EDIT_MODE_ADD;
    fullView = false;
    switchViewButton->SetToolTip(wxGetTranslation("Switch the snapshots to full view"));
    for (wxCheckBox* box : {controllerFlipBox, controllerMirrorBox, auxiliaryFlipBox, auxiliaryMirrorBox}) {
        box->SetValue(false);
    }
    controllerRotationButtons[0]->SetValue(true);
    auxiliaryRotationButtons[0]->SetValue(true);
}

void CFrame_Quillmap::ResetSession()
{
    DeleteCameras();
    ClearWork();
    controllerCamera = chosenControllerCamera;
    auxiliaryCamera = chosenAuxiliaryCamera;
    chosenControllerCamera = nullptr;
    chosenAuxiliaryCamera = nullptr;
    // New work: one unsaved change and no table made for it.
    savedRevision = editRevision;
    tableRevision = editRevision;
    MarkChanged();
    fileName = wxGetTranslation("new");
    fileNamed = false;
    UpdateUi();
}

void CFrame_Quillmap::ShowSnapshotError(int32_t code)
{
    // The picture shown stays, and so does the spot a save writes for it.
    if (snapshotRequested && auxiliaryCamera)
        shownSpot.ApplyTo(auxiliaryCamera);
    FreeCameraEntry(chosenControllerCamera);
    chosenControllerCamera = nullptr;
    FreeCameraEntry(chosenAuxiliaryCamera);
    chosenAuxiliaryCamera = nullptr;
    // A failed new picture ends its request; the next selection starts afresh.
    snapshotRequested = false;
    ShowMessageBox(wxOK, NewSnapshotCaption(),
                   ComposeFailureMessage(wxGetTranslation("Get new snapshot failed (%X)."), code));
}

// A pick's bearing is in [0, 360); limits such as -170..170 reach 190..360
// as -170..0.
bool CFrame_Quillmap::IsPanTiltInRange(double pan, double tilt) const
{
    return ::IsPanTiltInRange(auxiliaryCamera, pan, tilt);
}

void CFrame_Quillmap::GetNewSnapshot(PanTiltRecord position)
{
    CameraEntry* camera = auxiliaryCamera;
    // A pick or a start that came in while a picture is on its way asks for
    // nothing: the spot and the box stay those of the picture coming.
    if (!camera || snapshotPending)
        return;
    if (!snapshotRequested)
        shownSpot = SnapshotSpot::Of(*camera);
    if (camera->panoramaSupported) {
        if (identicalExposureButton->GetValue()) {
            if (!IsPanTiltInRange(position.pan, position.tilt))
                return;
            // The camera takes only a pan within its own limits.
            position.pan = PanInLimitRange(position.pan, camera->minPan, camera->maxPan);
            camera->snapshotMode = 1;
        } else if (variousExposureButton->GetValue()) {
            camera->snapshotMode = 2;
        }
    }
    camera->pan = position.pan;
    camera->tilt = position.tilt;
    int32_t r = ctrl->StartPanorama(camera);
    snapshotRequested = true;
    WaitForSnapshot(r);
}

void CFrame_Quillmap::OnSnapshotPointPicked(wxCommandEvent& event)
{
    std::unique_ptr<PanTiltRecord> position(static_cast<PanTiltRecord*>(event.GetClientData()));
    if (position)
        GetNewSnapshot(*position);
}

// --- The get-new-snapshot panel ---

void CFrame_Quillmap::ShowCameraInfoPanel()
{
    if (auxiliaryInfoTextPanel->IsShown())
        return;
    auxiliaryInfoTextPanel->Show();
    getNewSnapshotPanel->Hide();
    getSnapshotButton->SetLabel(wxGetTranslation("Get Snapshot"));
    auxiliaryInfoPanel->Layout();
}

void CFrame_Quillmap::OnGetSnapshot(wxCommandEvent&)
{
    if (!auxiliaryCamera)
        return;
    if (auxiliaryCamera->panoramaSupported) {
        bool infoShown = auxiliaryInfoTextPanel->IsShown();
        auxiliaryInfoTextPanel->Show(!infoShown);
        getNewSnapshotPanel->Show(infoShown);
        if (infoShown) {
            getSnapshotButton->SetLabel(wxGetTranslation("Camera Info."));
            snapshotDescriptionText->ChangeValue(identicalExposureButton->GetValue() ? IdenticalExposureText()
                                                                                     : VariousExposureText());
            pickingSnapshotPoint = identicalExposureButton->GetValue();
        } else {
            getSnapshotButton->SetLabel(wxGetTranslation("Get Snapshot"));
            pickingSnapshotPoint = false;
        }
        auxiliaryInfoPanel->Layout();
        EnableSnapshotControls();
        return;
    }
    int answer = ShowMessageBox(
        wxOK | wxNO, NewSnapshotCaption(),
        wxGetTranslation(
            "This version of firmware does not support user to select interested point on image to create "
            "the snapshot.\nPlease upgrade firmware if you would like to use this feature.\nDo you want to "
            "continue to get snapshot ?"));
    if (answer == wxID_OK)
        GetNewSnapshot(PanTiltRecord{-1.0, -1.0});
}

void CFrame_Quillmap::OnIdenticalExposure(wxCommandEvent&)
{
    snapshotDescriptionText->ChangeValue(IdenticalExposureText());
    ShowExposureStart(false);
    pickingSnapshotPoint = true;
    EnableSnapshotControls();
}

void CFrame_Quillmap::OnVariousExposure(wxCommandEvent&)
{
    snapshotDescriptionText->ChangeValue(VariousExposureText());
    ShowExposureStart(true);
    pickingSnapshotPoint = false;
    EnableSnapshotControls();
}

void CFrame_Quillmap::OnGetSnapshotByVariousExposure(wxCommandEvent&)
{
    GetNewSnapshot(PanTiltRecord{-1.0, -1.0});
}

// The row under the views keeps room for the longer text whichever panel is
// up: neither text is cut off, and the views keep their size when the panels
// switch.
bool CFrame_Quillmap::FitSnapshotDescription()
{
    // Both panels take the width of the box; a hidden one keeps a stale size.
    wxWindow* shown = getNewSnapshotPanel->IsShown() ? getNewSnapshotPanel : auxiliaryInfoTextPanel;
    int width = shown->GetSize().x;
    if (width <= 0)
        return false;
    wxTextCtrl* text = snapshotDescriptionText;
    int lineHeight = text->GetCharHeight();
    // The frame and margins round the text, as the toolkit counts them for one line.
    wxSize border = text->GetSizeFromTextSize(0, lineHeight) - wxSize(0, lineHeight);
    int lines = std::max(WrappedLines(text, IdenticalExposureText(), width - border.x),
                         WrappedLines(text, VariousExposureText(), width - border.x));
    int textHeight = lines * lineHeight + border.y;
    bool changed = text->GetMinSize().y != textHeight;
    // Its width comes from the box; the text's own width would widen the box.
    text->SetMinSize(wxSize(border.x, textHeight));
    int panelHeight = std::max(getNewSnapshotPanel->GetSizer()->GetMinSize().y,
                               auxiliaryInfoTextPanel->GetSizer()->GetMinSize().y);
    for (wxWindow* panel : {getNewSnapshotPanel, auxiliaryInfoTextPanel}) {
        if (panel->GetMinSize().y != panelHeight) {
            panel->SetMinSize(wxSize(-1, panelHeight));
            changed = true;
        }
    }
    return changed;
}

// The frame's own layout runs after this handler; fit to its outcome.
void CFrame_Quillmap::OnAuxiliaryInfoSize(wxSizeEvent& event)
{
    event.Skip();
    CallAfter([this] {
        if (FitSnapshotDescription())
            LayOutPanels();
    });
}

void CFrame_Quillmap::EnableSnapshotControls()
{
    // Waiting for a pick: no point edit may start meanwhile.
    bool enable = !(getNewSnapshotPanel->IsShown() && identicalExposureButton->GetValue());
    GetMenuBar()->EnableTop(1, enable);
    toolBar->EnableTool(TOOL_UNDO, enable && ctrl->GetUndoCount() != 0);
    toolBar->EnableTool(TOOL_REDO, enable && ctrl->GetRedoCount() != 0);
    toolBar->EnableTool(TOOL_DELETE_ALL_POINTS, enable && ctrl->GetPointCount() != 0);
    addPointButton->Enable(enable);
    deletePointButton->Enable(enable);
    if (!enable || editMode == EDIT_MODE_ADD)
        SetPointsDraggable(enable);
}
