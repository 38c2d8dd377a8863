// Main frame: the point edits the canvases ask for, the edit-mode buttons,
// the view switch, flips, mirrors and turns, and the canvases' events.
#include "Frame_Quillmap.h"

#include "Dlg_Msg.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "QuillmapModel.h"
#include "SnapshotCanvas.h"

#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {
// Used by AddPoint and by OnAddPointFailed for ADD_POINT_TOO_MANY, so a refused point gets the
// same text whichever path found the limit.
void ShowTooManyPoints()
{
    ShowMessageBox(
        wxOK, wxGetTranslation("Add Point"),
        wxString::Format(wxGetTranslation("You can only set at most %d points."), QUILLMAP_MAX_POINT_PAIRS));
}

// Shown when the other camera's snapshot has no place for the new point's partner, which the model
// reports as ADD_POINT_NO_PARTNER, both from AddPoint and from OnAddPointFailed.
void ShowNoValidPosition()
{
    ShowMessageBox(wxOK, wxGetTranslation("Add Point"),
                   wxGetTranslation("Another snapshot does not has valid position to add point.\n"
                                    "Please select the other position."));
}
}  // namespace

// The four rotation buttons of a camera share one handler, which reads the chosen button itself,
// and both overview bitmaps share one paint handler.
void CFrame_Quillmap::BindViewHandlers()
{
    addPointButton->Bind(wxEVT_BUTTON, &CFrame_Quillmap::OnAddPointButton, this);
    deletePointButton->Bind(wxEVT_BUTTON, &CFrame_Quillmap::OnDeletePointButton, this);
    switchViewButton->Bind(wxEVT_BUTTON, &CFrame_Quillmap::OnSwitchSnapshotView, this);
    controllerFlipBox->Bind(wxEVT_CHECKBOX, &CFrame_Quillmap::OnControllerFlip, this);
    controllerMirrorBox->Bind(wxEVT_CHECKBOX, &CFrame_Quillmap::OnControllerMirror, this);
    auxiliaryFlipBox->Bind(wxEVT_CHECKBOX, &CFrame_Quillmap::OnAuxiliaryFlip, this);
    auxiliaryMirrorBox->Bind(wxEVT_CHECKBOX, &CFrame_Quillmap::OnAuxiliaryMirror, this);
    for (int i = 0; i < 4; ++i) {
        controllerRotationButtons[i]->Bind(wxEVT_RADIOBUTTON, &CFrame_Quillmap::OnControllerRotate, this);
        auxiliaryRotationButtons[i]->Bind(wxEVT_RADIOBUTTON, &CFrame_Quillmap::OnAuxiliaryRotate, this);
    }
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_POINT_OVERLAP), &CFrame_Quillmap::OnPointOverlap, this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_ADD_POINT_FAILED), &CFrame_Quillmap::OnAddPointFailed, this);
    controllerOverview->Bind(wxEVT_PAINT, &CFrame_Quillmap::OnOverviewPaint, this);
    auxiliaryOverview->Bind(wxEVT_PAINT, &CFrame_Quillmap::OnOverviewPaint, this);
}

// Bit 1 is the controller's flip and bit 2 its mirror; only a value of exactly 1 counts as set.
// For example, flip 1 and mirror 0 give 1, and both set give 3. Without a controller camera the
// flags are 0. The same controller flags go with points added on either camera.
uint32_t CFrame_Quillmap::GetOrientationFlags() const
{
    if (!controllerCamera)
        return 0;
    return (controllerCamera->flip == 1 ? 1u : 0u) | (controllerCamera->mirror == 1 ? 2u : 0u);
}

void CFrame_Quillmap::AddPoint(wxWindow* panel, int32_t x, int32_t y)
{
    // The limit is checked before the edit is counted, so a refused point leaves the revision as
    // it was.
    if (ctrl->GetPointCount() >= QUILLMAP_MAX_POINT_PAIRS) {
        ShowTooManyPoints();
        return;
    }
    // Counted before the model runs; an overlap or a missing partner takes the count back, and any
    // other result keeps it.
    MarkChanged();
    int32_t r = panel == controllerPanel ? ctrl->AddControllerPoint(x, y, GetOrientationFlags())
                                         : ctrl->AddAuxiliaryPoint(x, y, GetOrientationFlags());
    if (r == ADD_POINT_OVERLAPS) {
        // The title is drawn again from the restored revision.
        UnmarkChanged();
        UpdateTitle();
        ShowMessageBox(
            wxOK, wxGetTranslation("Add Point"),
            wxGetTranslation(
                "The point is overlapped with the other point.\nPlease select the other position."));
    } else if (r == ADD_POINT_NO_PARTNER) {
        UnmarkChanged();
        UpdateTitle();
        ShowNoValidPosition();
    }
}

// A marker can outlive its point's place in the model; the edit then changes
// nothing, and neither does the work's state.
void CFrame_Quillmap::MovePoint(wxWindow*, PointRecord* point, int32_t x, int32_t y)
{
    // Raised first and lowered again when the model reports that nothing moved.
    MarkChanged();
    if (!ctrl->MovePoint(point, x, y))
        UnmarkChanged();
}

// The panel picks the list: the controller panel deletes controller points, and any other panel
// deletes auxiliary points.
void CFrame_Quillmap::DeletePoints(wxWindow* panel, CPointList* list)
{
    MarkChanged();
    bool deleted =
        panel == controllerPanel ? ctrl->DeleteControllerPoints(list) : ctrl->DeleteAuxiliaryPoints(list);
    if (!deleted)
        UnmarkChanged();
}

// Returns the model's result code to the caller. Over the limit it returns ADD_POINT_TOO_MANY
// without counting an edit. Any result but ADD_POINT_DONE takes the count back and redraws the
// title.
int32_t CFrame_Quillmap::ConvertSuggestion(wxWindow* panel, PointRecord* suggestedPoint, int32_t x, int32_t y)
{
    if (ctrl->GetPointCount() >= QUILLMAP_MAX_POINT_PAIRS)
        return ADD_POINT_TOO_MANY;
    MarkChanged();
    int32_t r = panel == controllerPanel
                    ? ctrl->ConvertControllerSuggestion(suggestedPoint, x, y, GetOrientationFlags())
                    : ctrl->ConvertAuxiliarySuggestion(suggestedPoint, x, y, GetOrientationFlags());
    if (r != ADD_POINT_DONE) {
        UnmarkChanged();
        UpdateTitle();
    }
    return r;
}

void CFrame_Quillmap::OnAddPointButton(wxCommandEvent&)
{
    // In add mode the points on every canvas can be dragged.
    editMode = EDIT_MODE_ADD;
    SetPointsDraggable(true);
}

void CFrame_Quillmap::OnDeletePointButton(wxCommandEvent&)
{
    // In delete mode no canvas lets its points be dragged.
    editMode = EDIT_MODE_DELETE;
    SetPointsDraggable(false);
}

void CFrame_Quillmap::SetPointsDraggable(bool draggable)
{
    ForEachCanvas([draggable](CSnapshotCanvas* canvas, int32_t) { canvas->SetPointsDraggable(draggable); });
}

// Without a controller snapshot there is nothing to rescale, so the view stays as it is.
void CFrame_Quillmap::OnSwitchSnapshotView(wxCommandEvent&)
{
    if (!controllerCamera || !controllerCamera->snapshot)
        return;
    wxSize panel = controllerPanel->GetSize();
    // The full view is a square of the panel's smaller side. For example, a 640x480 panel gives s
    // = 480.
    int32_t s = std::min(panel.x, panel.y);
    // A panel of no size has no full view to show.
    if (s <= 0)
        return;
    fullView = !fullView;
    // Each view takes its own scale and the pick geometry when the
    // notification builds it again; these sizes only describe the switch.
    wxSize oldSize, newSize;
    if (fullView) {
        oldSize = controllerCamera->snapshot->GetSize();
        newSize = wxSize(s, s);
        switchViewButton->SetToolTip(wxGetTranslation("Switch the snapshots to regional view"));
    } else {
        oldSize = wxSize(s, s);
        newSize = controllerCamera->snapshot->GetSize();
        switchViewButton->SetToolTip(wxGetTranslation("Switch the snapshots to full view"));
    }
    // With a 1920x1920 snapshot and s = 480, going to the full view scales the points from
    // 1920x1920 down to 480x480, and going back scales them from 480x480 up to 1920x1920.
    ctrl->ScalePoints(oldSize.x, oldSize.y, newSize.x, newSize.y);
}

// The check boxes are not read: each click flips or mirrors once more.
void CFrame_Quillmap::FlipView(int32_t camera)
{
    // The camera's own picture gives the width and height that the points are flipped across.
    const wxImage& picture = PictureOf(camera);
    ctrl->FlipPoints(camera, picture.GetWidth(), picture.GetHeight());
    RefreshOverviews();
}

void CFrame_Quillmap::MirrorView(int32_t camera)
{
    const wxImage& picture = PictureOf(camera);
    ctrl->MirrorPoints(camera, picture.GetWidth(), picture.GetHeight());
    RefreshOverviews();
}

void CFrame_Quillmap::RotateView(int32_t camera)
{
    // The chosen rotation button of that camera is passed on together with the size of its
    // picture.
    const wxImage& picture = PictureOf(camera);
    ctrl->RotatePoints(camera, GetRotationButton(camera), picture.GetWidth(), picture.GetHeight());
}

// Camera 0 is the controller and camera 1 the auxiliary, in each of these handlers.
void CFrame_Quillmap::OnControllerFlip(wxCommandEvent&)
{
    FlipView(0);
}

void CFrame_Quillmap::OnControllerMirror(wxCommandEvent&)
{
    MirrorView(0);
}

void CFrame_Quillmap::OnAuxiliaryFlip(wxCommandEvent&)
{
    FlipView(1);
}

void CFrame_Quillmap::OnAuxiliaryMirror(wxCommandEvent&)
{
    MirrorView(1);
}

void CFrame_Quillmap::OnControllerRotate(wxCommandEvent&)
{
    RotateView(0);
}

void CFrame_Quillmap::OnAuxiliaryRotate(wxCommandEvent&)
{
    RotateView(1);
}

// Tells the user that a dragged point would land on another one.
void CFrame_Quillmap::OnPointOverlap(wxCommandEvent&)
{
    ShowMessageBox(wxOK, wxGetTranslation("Move Point"),
                   wxGetTranslation("The points should not be overlapped."));
}

void CFrame_Quillmap::OnAddPointFailed(wxCommandEvent& event)
{
    // The failure code rides in the event's client data; a code other than these two shows
    // nothing.
    int32_t code = ClientDataToCode(event.GetClientData());
    if (code == ADD_POINT_TOO_MANY)
        ShowTooManyPoints();
    else if (code == ADD_POINT_NO_PARTNER)
        ShowNoValidPosition();
}
