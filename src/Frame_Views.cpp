// Main frame: the views follow the model's notifications; view pictures,
// canvases, overviews and the services the canvases and the controller call.
#include "Frame_Quillmap.h"

#include "PointTableGenerator.h"
#include "QuillmapCtrl.h"
#include "QuillmapModel.h"
#include "SnapshotCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// A text field of a network record: bounded by its field, in the system code
// page, or ISO-8859-1 when that conversion fails (wx would give "").
wxString FieldText(const char* field, size_t size)
{
    size_t n = strnlen(field, size);
    wxString text(field, wxConvLibc, n);
    if (text.empty() && n > 0)
        text = wxString(field, wxConvISO8859_1, n);
    return text;
}

wxBitmap ScaledBitmap(const wxImage& picture, const wxSize& size)
{
    if (!picture.IsOk() || size.x <= 0 || size.y <= 0)
        return wxBitmap();
    return wxBitmap(picture.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL));
}

// A notification's value for one view: p1 for the controller, p2 for the
// auxiliary camera.
intptr_t WordOf(const Notification& n, int32_t camera)
{
    return camera == 0 ? n.p1 : n.p2;
}

// The canvas operation of a notification on one view. The codes that rebuild
// views or move one camera's marker are the frame's own.
void NotifyCanvas(CSnapshotCanvas* canvas, int32_t camera, const Notification& n)
{
    intptr_t word = WordOf(n, camera);
    auto list = reinterpret_cast<CPointList*>(word);
    auto point = reinterpret_cast<PointRecord*>(word);
    auto pair = reinterpret_cast<PointPairRef*>(word);
    switch (n.code) {
    case NOTIFY_POINTS_SET:
        canvas->AddMarkers(list);
        break;
    case NOTIFY_POINTS_ADDED:
        canvas->AddMarker(point);
        break;
    case NOTIFY_POINTS_DELETED:
    case NOTIFY_DELETE_REDONE:
        canvas->RemoveMarkers(list);
        break;
    case NOTIFY_SUGGESTION_CONVERTED:
        if (pair)
            canvas->ConvertSuggestionMarker(pair->first, pair->second);
        break;
    case NOTIFY_ALL_POINTS_DELETED:
        canvas->ClearMarkers();
        break;
    case NOTIFY_ADD_REDONE:
        canvas->AddMarkerAndRelabel(point);
        break;
    case NOTIFY_ADD_UNDONE:
        canvas->RemoveMarkerAndRelabel(point);
        break;
    case NOTIFY_DELETE_UNDONE:
        canvas->AddMarkersAndRelabel(list);
        break;
    case NOTIFY_CONVERT_APPLIED:
        // One pair for both views in p1; p2 is the ConvertedPairToggle.
        if (n.p1) {
            auto* both = reinterpret_cast<PointPairRef*>(n.p1);
            canvas->ToggleMarker(camera == 0 ? both->first : both->second, static_cast<int32_t>(n.p2));
        }
        break;
    case NOTIFY_SUGGESTIONS_SET:
        canvas->SetSuggestions(list);
        break;
    case NOTIFY_SUGGESTIONS_CLEARED:
        canvas->ClearSuggestions();
        break;
    default:  // NOTIFY_POINT_MOVED: the drop put the marker on its point
        break;
    }
}
}  // namespace

int32_t CFrame_Quillmap::OnNotify(CDispatcher*, Notification* n)
{
    auto list = [](intptr_t p) { return reinterpret_cast<CPointList*>(p); };
    switch (n->code) {
    case NOTIFY_MOVE_APPLIED: {
        auto* p = reinterpret_cast<PointRecord*>(n->p1);
        CSnapshotCanvas* target = CanvasOf(p && p->camera != 0 ? 1 : 0);
        if (target)
            target->PlaceMarker(p);
        break;
    }
    case NOTIFY_POINTS_FLIPPED:
    case NOTIFY_POINTS_MIRRORED:
    case NOTIFY_ROTATED_0:
    case NOTIFY_ROTATED_90:
    case NOTIFY_ROTATED_180:
    case NOTIFY_ROTATED_270:
        RebuildView(static_cast<int32_t>(n->p1), list(n->p2));
        break;
    case NOTIFY_POINTS_SCALED:
        if (controllerCamera && controllerCamera->snapshot && auxiliaryCamera && auxiliaryCamera->snapshot) {
            // Each step for both views before the next: the overview scale fields
            // are shared, and the positions take the values computed last.
            for (int32_t camera : {0, 1})
                BuildViewPicture(&PictureOf(camera), camera);
            SetPickGeometry();
            for (int32_t camera : {0, 1}) {
                CreateCanvas(CanvasFieldOf(camera), PanelOf(camera), PictureOf(camera));
                CanvasOf(camera)->AddMarkers(list(WordOf(*n, camera)));
            }
            for (int32_t camera : {0, 1})
                ComputeOverviewRect(camera);
            for (int32_t camera : {0, 1})
                SetOverviewPosition(CanvasOf(camera), 0, 0);
        }
        break;
    default:
        ForEachCanvas([n](CSnapshotCanvas* canvas, int32_t camera) { NotifyCanvas(canvas, camera, *n); });
        break;
    }
    // UpdateSuggestions itself makes the model send these two.
    if (n->code == NOTIFY_SUGGESTIONS_SET || n->code == NOTIFY_SUGGESTIONS_CLEARED)
        return 0;
    UpdateSuggestions();
    UpdateUi();
    return 0;
}

void CFrame_Quillmap::RebuildView(int32_t camera, CPointList* points)
{
    CameraEntry* entry = CameraOf(camera);
    if (!entry || !entry->snapshot)
        return;
    wxImage picture;
    BuildViewPicture(&picture, camera);
    CreateCanvas(CanvasFieldOf(camera), PanelOf(camera), picture);
    PictureOf(camera) = picture.Copy();
    if (camera == 1)
        SetPickGeometry();
    CanvasOf(camera)->AddMarkers(points);
    // The new canvas shows the picture from its origin, and a turn may have
    // changed its shape: the outline follows both.
    SetOverviewPosition(CanvasOf(camera), 0, 0);
}

void CFrame_Quillmap::UpdateSuggestions()
{
    if (ctrl->GetPointCount() < 3) {
        ctrl->ClearSuggestedPoints();
        ForEachCanvas([](CSnapshotCanvas* canvas, int32_t) { canvas->ClearOutline(); });
        return;
    }
    // The model's answer (code 12) only redraws the suggestion markers.
    int64_t area = controllerPicture.IsOk()
                       ? static_cast<int64_t>(controllerPicture.GetWidth()) * controllerPicture.GetHeight()
                       : 0;
    ctrl->UpdateSuggestedPoints(area);
    ctrl->UpdatePointOutlines();
}

void CFrame_Quillmap::SetPointOutlines(CPointList* controllerList, CPointList* auxiliaryList)
{
    ForEachCanvas([=](CSnapshotCanvas* canvas, int32_t camera) {
        canvas->SetOutline(camera == 0 ? controllerList : auxiliaryList);
    });
}

void CFrame_Quillmap::CreateCanvas(CSnapshotCanvas** canvas, wxWindow* panel, const wxImage& picture)
{
    wxSize size(picture.IsOk() ? picture.GetWidth() : 0, picture.IsOk() ? picture.GetHeight() : 0);
    if (*canvas) {
        CSnapshotCanvas* old = *canvas;
        *canvas = nullptr;
        // A box or a menu that a handler of the old view opened runs the
        // event loop, in which a new picture can arrive: that handler
        // returns into its canvas, which goes only then.
        if (old->IsHandlingEvent()) {
            old->Retire();
            retiredCanvases.emplace_back(old);
        } else {
            delete old;
        }
    }
    *canvas = new CSnapshotCanvas(panel, this, size, picture);
    ctrl->SetViewOffset(0, 0, CameraOfPanel(panel));
}

bool CFrame_Quillmap::AnyViewHandlingEvent() const
{
    for (int32_t camera : {0, 1}) {
        if (CanvasOf(camera) && CanvasOf(camera)->IsHandlingEvent())
            return true;
    }
    for (const wxWeakRef<wxWindow>& old : retiredCanvases) {
        if (old && static_cast<CSnapshotCanvas*>(old.get())->IsHandlingEvent())
            return true;
    }
    return false;
}

void CFrame_Quillmap::ViewHandlersReturned(CSnapshotCanvas*)
{
    retiredCanvases.erase(std::remove_if(retiredCanvases.begin(), retiredCanvases.end(),
                                         [](const wxWeakRef<wxWindow>& old) { return !old; }),
                          retiredCanvases.end());
    if (destroyWhenViewsReturn && !AnyViewHandlingEvent()) {
        destroyWhenViewsReturn = false;
        wxFrame::Destroy();
    }
}

void CFrame_Quillmap::CreateInitialCanvases()
{
    for (int32_t camera : {0, 1})
        CreateCanvas(CanvasFieldOf(camera), PanelOf(camera), PictureOf(camera));
}

void CFrame_Quillmap::MatchPictureSizes(wxImage* controller, wxImage* auxiliary)
{
    if (!controller || !auxiliary || !controller->IsOk() || !auxiliary->IsOk())
        return;
    long c = static_cast<long>(controller->GetWidth()) * controller->GetHeight();
    long a = static_cast<long>(auxiliary->GetWidth()) * auxiliary->GetHeight();
    if (c > a)
        auxiliary->Rescale(controller->GetWidth(), controller->GetHeight(), wxIMAGE_QUALITY_NORMAL);
    else if (c < a)
        controller->Rescale(auxiliary->GetWidth(), auxiliary->GetHeight(), wxIMAGE_QUALITY_NORMAL);
}

void CFrame_Quillmap::ShowCameras(CameraEntry* controller, CameraEntry* auxiliary)
{
    if (controller != controllerCamera || auxiliary != auxiliaryCamera) {
        // The kept table names the cameras it was made for.
        DropPointTable();
        DeleteCameras();
        controllerCamera = controller;
        auxiliaryCamera = auxiliary;
    }
    ShowCameraInfo();
    for (int32_t camera : {0, 1})
        ComputeOverviewRect(camera);
    EnableControls(true);
}

void CFrame_Quillmap::ShowCameraInfo()
{
    if (!controllerCamera || !auxiliaryCamera || !controllerCamera->snapshot || !auxiliaryCamera->snapshot)
        return;
    // A camera picture that matching or a new snapshot gave another size
    // takes its points along when its view is built.
    MatchPictureSizes(controllerCamera->snapshot, auxiliaryCamera->snapshot);
    for (int32_t camera : {0, 1})
        BuildViewPicture(&PictureOf(camera), camera);
    auto fill = [](wxWindow* const* texts, const CameraEntry* camera) {
        const DiscoveryRecord* r = camera->discoveryRecord;
        if (r) {
            texts[0]->SetLabel(FieldText(r->ipAddress, sizeof(r->ipAddress)));
            texts[1]->SetLabel(FormatMac(r->mac, 1));
            texts[2]->SetLabel(FieldText(r->firmwareVersion, sizeof(r->firmwareVersion)));
        }
        texts[3]->SetLabel(
            wxString::FromUTF8(camera->hostName, strnlen(camera->hostName, sizeof(camera->hostName))));
        texts[4]->SetLabel(
            wxString::Format("%d x %d", camera->snapshot->GetWidth(), camera->snapshot->GetHeight()));
    };
    for (int32_t camera : {0, 1}) {
        CreateCanvas(CanvasFieldOf(camera), PanelOf(camera), PictureOf(camera));
        fill(camera == 0 ? controllerInfoTexts : auxiliaryInfoTexts, CameraOf(camera));
    }
    SetPickGeometry();
    RefreshOverviews();
}

void CFrame_Quillmap::ComputeViewScale(wxRect* rect, const wxSize& panel, const wxSize& canvas,
                                       const wxSize& overview)
{
    ViewScale scale{viewFractionX, viewFractionY, overviewScaleX, overviewScaleY};
    *rect = ::ComputeViewScale(&scale, panel, canvas, overview);
    viewFractionX = scale.fractionX;
    viewFractionY = scale.fractionY;
    overviewScaleX = scale.scaleX;
    overviewScaleY = scale.scaleY;
}

void CFrame_Quillmap::ComputeOverviewRect(int32_t camera)
{
    // The fractions are kept when the panel shows the whole canvas; those of
    // the other view, or of this one before a turn, would shrink its outline.
    viewFractionX = 1.0;
    viewFractionY = 1.0;
    ComputeViewScale(&OverviewRectOf(camera), PanelOf(camera)->GetSize(), CanvasOf(camera)->GetSize(),
                     OverviewOf(camera)->GetSize());
}

void CFrame_Quillmap::ScaleToOverview(wxRect* rect, int32_t x, int32_t y)
{
    ::ScaleToOverview(ViewScale{viewFractionX, viewFractionY, overviewScaleX, overviewScaleY}, rect, x, y);
}

void CFrame_Quillmap::SetOverviewPosition(CSnapshotCanvas* canvas, int32_t x, int32_t y)
{
    if (!canvas)
        return;
    // The scales are shared by both views, but a turn of one view gives its
    // canvas another shape than the other's: take this view's own.
    int32_t camera = CameraOfCanvas(canvas);
    ComputeOverviewRect(camera);
    ScaleToOverview(&OverviewRectOf(camera), x, y);
    RefreshOverviews();
}

void CFrame_Quillmap::SetViewOffset(CSnapshotCanvas* canvas, int32_t x, int32_t y)
{
    if (!canvas)
        return;
    ctrl->SetViewOffset(x, y, CameraOfCanvas(canvas));
}

wxSize CFrame_Quillmap::GetViewSize(int32_t camera) const
{
    CSnapshotCanvas* canvas = CanvasOf(camera);
    return canvas ? canvas->GetSize() : wxSize(0, 0);
}

wxSize CFrame_Quillmap::GetControllerViewSize() const
{
    return GetViewSize(0);
}

wxSize CFrame_Quillmap::GetAuxiliaryViewSize() const
{
    return GetViewSize(1);
}

int32_t CFrame_Quillmap::GetRotationButton(int32_t camera) const
{
    const ViewSettings& view = ViewOf(camera);
    for (int32_t turns = 1; turns < 4; ++turns) {
        if (view.rotationButtons[turns]->GetValue())
            return turns;
    }
    return 0;
}

void CFrame_Quillmap::TransformPicture(wxImage* target, const wxImage& picture, int32_t camera) const
{
    const ViewSettings& view = ViewOf(camera);
    *target = ::TransformPicture(picture, fullView, PanelOf(camera)->GetSize(), view.flipBox->GetValue(),
                                 view.mirrorBox->GetValue(), GetRotationButton(camera));
}

void CFrame_Quillmap::BuildViewPicture(wxImage* target, int32_t camera)
{
    const wxImage& picture = *CameraOf(camera)->snapshot;
    TransformPicture(target, picture, camera);
    // The one place a view's scale is taken: from the picture it shows now.
    const ViewSettings& view = ViewOf(camera);
    if (target->IsOk())
        ctrl->SetViewScale(camera, picture.GetSize(), UnturnedViewSize(*target, camera),
                           view.flipBox->GetValue(), view.mirrorBox->GetValue());
}

wxSize CFrame_Quillmap::UnturnedViewSize(const wxImage& picture, int32_t camera) const
{
    if (!picture.IsOk())
        return wxSize(0, 0);
    int32_t W = 0, H = 0;
    UnturnedSize(GetRotationButton(camera), picture.GetWidth(), picture.GetHeight(), &W, &H);
    return wxSize(W, H);
}

// The auxiliary view as it is shown now, whichever the view and whatever the
// controller's panel.
void CFrame_Quillmap::ToAuxiliaryPicture(int32_t* x, int32_t* y)
{
    wxSize view = UnturnedViewSize(auxiliaryPicture, 1);
    int32_t W = view.x, H = view.y;
    ToUnturnedPick(GetRotationButton(1), auxiliaryFlipBox->GetValue(), auxiliaryMirrorBox->GetValue(), W, H,
                   x, y);
}

void CFrame_Quillmap::SetPickGeometry()
{
    if (!auxiliaryCamera)
        return;
    // The auxiliary view picture, unturned: the panel's square in full view,
    // the camera picture in regional view, whatever the other camera shows.
    wxSize view = UnturnedViewSize(auxiliaryPicture, 1);
    int32_t w = view.x, h = view.y;
    auxiliaryCamera->centerX = w / 2;
    auxiliaryCamera->centerY = h / 2;
    auxiliaryCamera->radius = auxiliaryCamera->centerX;
}

PointTableJob* CFrame_Quillmap::MakePointTableJob() const
{
    if (!controllerCamera || !auxiliaryCamera || !controllerCamera->snapshot || !auxiliaryCamera->snapshot)
        return nullptr;
    auto job = std::make_unique<PointTableJob>();
    const CQuillmapModel* model = ctrl->GetModel();
    // Picture positions, the same in either view: a table made or a file
    // saved in full view holds what regional view would give.
    if (!model->CopyPicturePairs(&job->pairs))
        return nullptr;
    job->SetCameras(controllerCamera, auxiliaryCamera);
    job->controllerSize = controllerCamera->snapshot->GetSize();
    job->auxiliarySize = auxiliaryCamera->snapshot->GetSize();
    job->controllerView = model->PictureViewState(0, GetViewState(0));
    job->auxiliaryView = model->PictureViewState(1, GetViewState(1));
    job->controllerRotation = model->GetRotation(0);
    job->auxiliaryRotation = model->GetRotation(1);
    return job.release();
}

ViewState CFrame_Quillmap::GetViewState(int32_t camera) const
{
    const ViewSettings& view = ViewOf(camera);
    const wxImage& picture = PictureOf(camera);
    return ViewState{view.flipBox->GetValue() ? 1 : 0, view.mirrorBox->GetValue() ? 1 : 0, picture.GetWidth(),
                     picture.GetHeight()};
}

void CFrame_Quillmap::DrawOverview(wxDC& dc, const wxSize& size, const wxBitmap& scaled, const wxRect& rect)
{
    if (!scaled.IsOk())
        return;
    wxBitmap bitmap(size.x, size.y);
    {
        wxMemoryDC memory(bitmap);
        memory.DrawBitmap(scaled, 0, 0);
        memory.SetPen(*wxRED_PEN);
        int32_t right = 0, bottom = 0;
        OverviewOutline(rect, size, &right, &bottom);
        memory.DrawLine(rect.x, rect.y, right, rect.y);
        memory.DrawLine(rect.x, rect.y, rect.x, bottom);
        memory.DrawLine(right, rect.y, right, bottom);
        memory.DrawLine(rect.x, bottom, right, bottom);
        // wx lines leave out their last point; the corner belongs to the outline.
        memory.DrawPoint(right, bottom);
    }
    dc.DrawBitmap(bitmap, 0, 0);
}

void CFrame_Quillmap::RefreshOverviews()
{
    for (int32_t camera : {0, 1}) {
        OverviewBitmapOf(camera) = wxBitmap();
        OverviewOf(camera)->Refresh(true);
    }
}

void CFrame_Quillmap::OnOverviewPaint(wxPaintEvent& event)
{
    // GTK paints one window per event: draw the one asking.
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    wxPaintDC dc(window);
    int32_t camera = window == controllerOverview ? 0 : 1;
    wxBitmap& cached = OverviewBitmapOf(camera);
    const wxImage& picture = PictureOf(camera);
    // Cached: a pan repaints the outline many times over one picture.
    if (!cached.IsOk() || cached.GetSize() != window->GetSize())
        cached = ScaledBitmap(picture, window->GetSize());
    DrawOverview(dc, window->GetSize(), cached, OverviewRectOf(camera));
    event.Skip();
}
