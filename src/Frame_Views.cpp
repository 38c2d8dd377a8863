// Main frame: the views follow the model's notifications; view pictures,
// canvases, overviews and the services the canvases and the controller call.
#include "Frame_Quillmap.h"

#include "PointTableGenerator.h"
#include "QuillmapCtrl.h"
#include "SnapshotCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cstring>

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
}  // namespace

int32_t CFrame_Quillmap::OnNotify(CDispatcher*, Notification* n)
{
  auto list = [](intptr_t p) { return reinterpret_cast<CPointList*>(p); };
  auto point = [](intptr_t p) { return reinterpret_cast<PointRecord*>(p); };
  auto pair = [](intptr_t p) { return reinterpret_cast<PointPairRef*>(p); };
  CSnapshotCanvas* c = controllerCanvas;
  CSnapshotCanvas* a = auxiliaryCanvas;
  switch (n->code) {
  case NOTIFY_POINTS_SET:
    if (c) c->AddMarkers(list(n->p1));
    if (a) a->AddMarkers(list(n->p2));
    break;
  case NOTIFY_POINTS_ADDED:
    if (c) c->AddMarker(point(n->p1));
    if (a) a->AddMarker(point(n->p2));
    break;
  case NOTIFY_POINT_MOVED:
    break;
  case NOTIFY_POINTS_DELETED:
  case NOTIFY_DELETE_REDONE:
    if (c) c->RemoveMarkers(list(n->p1));
    if (a) a->RemoveMarkers(list(n->p2));
    break;
  case NOTIFY_SUGGESTION_CONVERTED:
    if (c && n->p1) c->ConvertSuggestionMarker(pair(n->p1)->first, pair(n->p1)->second);
    if (a && n->p2) a->ConvertSuggestionMarker(pair(n->p2)->first, pair(n->p2)->second);
    break;
  case NOTIFY_ALL_POINTS_DELETED:
    if (c) c->ClearMarkers();
    if (a) a->ClearMarkers();
    break;
  case NOTIFY_ADD_REDONE:
    if (c) c->AddMarkerAndRelabel(point(n->p1));
    if (a) a->AddMarkerAndRelabel(point(n->p2));
    break;
  case NOTIFY_ADD_UNDONE:
    if (c) c->RemoveMarkerAndRelabel(point(n->p1));
    if (a) a->RemoveMarkerAndRelabel(point(n->p2));
    break;
  case NOTIFY_MOVE_APPLIED: {
    PointRecord* p = point(n->p1);
    CSnapshotCanvas* target = p && p->camera != 0 ? a : c;
    if (target) target->PlaceMarker(p);
    break;
  }
  case NOTIFY_DELETE_UNDONE:
    if (c) c->AddMarkersAndRelabel(list(n->p1));
    if (a) a->AddMarkersAndRelabel(list(n->p2));
    break;
  case NOTIFY_CONVERT_APPLIED:
    if (n->p1) {
      if (c) c->ToggleMarker(pair(n->p1)->first, static_cast<int32_t>(n->p2));
      if (a) a->ToggleMarker(pair(n->p1)->second, static_cast<int32_t>(n->p2));
    }
    break;
  case NOTIFY_SUGGESTIONS_SET:
    if (c) c->SetSuggestions(list(n->p1));
    if (a) a->SetSuggestions(list(n->p2));
    return 0;
  case NOTIFY_SUGGESTIONS_CLEARED:
    if (c) c->ClearSuggestions();
    if (a) a->ClearSuggestions();
    return 0;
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
      TransformPicture(&controllerPicture, *controllerCamera->snapshot, 0);
      TransformPicture(&auxiliaryPicture, *auxiliaryCamera->snapshot, 1);
      CreateCanvas(&controllerCanvas, controllerPanel, controllerPicture);
      CreateCanvas(&auxiliaryCanvas, auxiliaryPanel, auxiliaryPicture);
      controllerCanvas->AddMarkers(list(n->p1));
      auxiliaryCanvas->AddMarkers(list(n->p2));
      ComputeViewScale(&controllerOverviewRect, controllerPanel->GetSize(), controllerCanvas->GetSize(),
                       controllerOverview->GetSize());
      ComputeViewScale(&auxiliaryOverviewRect, auxiliaryPanel->GetSize(), auxiliaryCanvas->GetSize(),
                       auxiliaryOverview->GetSize());
      SetOverviewPosition(controllerCanvas, 0, 0);
      SetOverviewPosition(auxiliaryCanvas, 0, 0);
    }
    break;
  default:
    break;
  }
  UpdateSuggestions();
  UpdateUi();
  return 0;
}

void CFrame_Quillmap::RebuildView(int32_t camera, CPointList* points)
{
  CameraEntry* entry = camera == 0 ? controllerCamera : auxiliaryCamera;
  if (!entry || !entry->snapshot)
    return;
  wxImage picture;
  TransformPicture(&picture, *entry->snapshot, camera);
  CSnapshotCanvas** canvas = camera == 0 ? &controllerCanvas : &auxiliaryCanvas;
  CreateCanvas(canvas, camera == 0 ? controllerPanel : auxiliaryPanel, picture);
  (camera == 0 ? controllerPicture : auxiliaryPicture) = picture.Copy();
  (*canvas)->AddMarkers(points);
  RefreshOverviews();
}

void CFrame_Quillmap::UpdateSuggestions()
{
  if (ctrl->GetPointCount() < 3) {
    ctrl->ClearSuggestedPoints();
    if (controllerCanvas) controllerCanvas->ClearOutline();
    if (auxiliaryCanvas) auxiliaryCanvas->ClearOutline();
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
  if (controllerCanvas) controllerCanvas->SetOutline(controllerList);
  if (auxiliaryCanvas) auxiliaryCanvas->SetOutline(auxiliaryList);
}

void CFrame_Quillmap::CreateCanvas(CSnapshotCanvas** canvas, wxWindow* panel, const wxImage& picture)
{
  wxSize size(picture.IsOk() ? picture.GetWidth() : 0, picture.IsOk() ? picture.GetHeight() : 0);
  if (*canvas) {
    CSnapshotCanvas* old = *canvas;
    *canvas = nullptr;
    delete old;
  }
  *canvas = new CSnapshotCanvas(panel, this, size, picture);
  ctrl->SetViewOffset(0, 0, panel == controllerPanel ? 0 : 1);
}

void CFrame_Quillmap::CreateInitialCanvases()
{
  CreateCanvas(&controllerCanvas, controllerPanel, controllerPicture);
  CreateCanvas(&auxiliaryCanvas, auxiliaryPanel, auxiliaryPicture);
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
  ComputeViewScale(&controllerOverviewRect, controllerPanel->GetSize(), controllerCanvas->GetSize(),
                   controllerOverview->GetSize());
  ComputeViewScale(&auxiliaryOverviewRect, auxiliaryPanel->GetSize(), auxiliaryCanvas->GetSize(),
                   auxiliaryOverview->GetSize());
  EnableControls(true);
}

void CFrame_Quillmap::ShowCameraInfo()
{
  if (!controllerCamera || !auxiliaryCamera || !controllerCamera->snapshot || !auxiliaryCamera->snapshot)
    return;
  MatchPictureSizes(controllerCamera->snapshot, auxiliaryCamera->snapshot);
  TransformPicture(&controllerPicture, *controllerCamera->snapshot, 0);
  TransformPicture(&auxiliaryPicture, *auxiliaryCamera->snapshot, 1);
  auto fill = [](wxWindow* const* texts, const CameraEntry* camera) {
    const DiscoveryRecord* r = camera->discoveryRecord;
    if (r) {
      texts[0]->SetLabel(FieldText(r->ipAddress, sizeof(r->ipAddress)));
      texts[1]->SetLabel(FormatMac(r->mac, 1));
      texts[2]->SetLabel(FieldText(r->firmwareVersion, sizeof(r->firmwareVersion)));
    }
    texts[3]->SetLabel(wxString::FromUTF8(camera->hostName, strnlen(camera->hostName, sizeof(camera->hostName))));
    texts[4]->SetLabel(wxString::Format("%d x %d", camera->snapshot->GetWidth(), camera->snapshot->GetHeight()));
  };
  CreateCanvas(&controllerCanvas, controllerPanel, controllerPicture);
  fill(controllerInfoTexts, controllerCamera);
  CreateCanvas(&auxiliaryCanvas, auxiliaryPanel, auxiliaryPicture);
  fill(auxiliaryInfoTexts, auxiliaryCamera);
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

void CFrame_Quillmap::ScaleToOverview(wxRect* rect, int32_t x, int32_t y)
{
  ::ScaleToOverview(ViewScale{viewFractionX, viewFractionY, overviewScaleX, overviewScaleY}, rect, x, y);
}

void CFrame_Quillmap::SetOverviewPosition(CSnapshotCanvas* canvas, int32_t x, int32_t y)
{
  if (!canvas)
    return;
  ScaleToOverview(canvas == controllerCanvas ? &controllerOverviewRect : &auxiliaryOverviewRect, x, y);
  RefreshOverviews();
}

void CFrame_Quillmap::SetViewOffset(CSnapshotCanvas* canvas, int32_t x, int32_t y)
{
  if (!canvas)
    return;
  ctrl->SetViewOffset(x, y, canvas == controllerCanvas ? 0 : 1);
}

wxSize CFrame_Quillmap::GetControllerViewSize() const
{
  return controllerCanvas ? controllerCanvas->GetSize() : wxSize(0, 0);
}

wxSize CFrame_Quillmap::GetAuxiliaryViewSize() const
{
  return auxiliaryCanvas ? auxiliaryCanvas->GetSize() : wxSize(0, 0);
}

int32_t CFrame_Quillmap::GetRotationButton(int32_t camera) const
{
  wxRadioButton* const* buttons = camera == 0 ? controllerRotationButtons : auxiliaryRotationButtons;
  for (int32_t turns = 1; turns < 4; ++turns) {
    if (buttons[turns]->GetValue())
      return turns;
  }
  return 0;
}

void CFrame_Quillmap::TransformPicture(wxImage* target, const wxImage& picture, int32_t camera) const
{
  wxWindow* panel = camera == 0 ? controllerPanel : auxiliaryPanel;
  wxCheckBox* flip = camera == 0 ? controllerFlipBox : auxiliaryFlipBox;
  wxCheckBox* mirror = camera == 0 ? controllerMirrorBox : auxiliaryMirrorBox;
  *target = ::TransformPicture(picture, fullView, panel->GetSize(), flip->GetValue(), mirror->GetValue(),
                               GetRotationButton(camera));
}

void CFrame_Quillmap::ToAuxiliaryPicture(int32_t* x, int32_t* y)
{
  int32_t W = 0, H = 0;
  if (fullView) {
    wxSize panel = controllerPanel->GetSize();
    W = H = std::min(panel.x, panel.y);
  } else if (auxiliaryCamera && auxiliaryCamera->snapshot) {
    W = auxiliaryCamera->snapshot->GetWidth();
    H = auxiliaryCamera->snapshot->GetHeight();
  }
  ToUnturnedPick(GetRotationButton(1), auxiliaryFlipBox->GetValue(), auxiliaryMirrorBox->GetValue(), W, H, x, y);
}

void CFrame_Quillmap::SetPickGeometry()
{
  if (!auxiliaryCamera)
    return;
  int32_t w = 0, h = 0;
  if (fullView) {
    wxSize panel = controllerPanel->GetSize();
    w = h = std::min(panel.x, panel.y);
  } else if (controllerCamera && controllerCamera->snapshot) {
    w = controllerCamera->snapshot->GetWidth();
    h = controllerCamera->snapshot->GetHeight();
  }
  auxiliaryCamera->centerX = w / 2;
  auxiliaryCamera->centerY = h / 2;
  auxiliaryCamera->radius = auxiliaryCamera->centerX;
}

PointTableJob* CFrame_Quillmap::MakePointTableJob() const
{
  if (!controllerCamera || !auxiliaryCamera || !controllerCamera->snapshot || !auxiliaryCamera->snapshot)
    return nullptr;
  auto* job = new PointTableJob;
  ctrl->CopyPoints(&job->controllerPoints, 0);
  ctrl->CopyPoints(&job->auxiliaryPoints, 1);
  job->SetCameras(controllerCamera, auxiliaryCamera);
  job->controllerSize = controllerCamera->snapshot->GetSize();
  job->auxiliarySize = auxiliaryCamera->snapshot->GetSize();
  job->fullView = fullView;
  job->controllerView = ViewState{controllerFlipBox->GetValue() ? 1 : 0, controllerMirrorBox->GetValue() ? 1 : 0,
                                  controllerPicture.GetWidth(), controllerPicture.GetHeight()};
  job->auxiliaryView = ViewState{auxiliaryFlipBox->GetValue() ? 1 : 0, auxiliaryMirrorBox->GetValue() ? 1 : 0,
                                 auxiliaryPicture.GetWidth(), auxiliaryPicture.GetHeight()};
  job->controllerRotation = ctrl->GetModel()->GetRotation(0);
  job->auxiliaryRotation = ctrl->GetModel()->GetRotation(1);
  return job;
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
  controllerOverviewBitmap = wxBitmap();
  auxiliaryOverviewBitmap = wxBitmap();
  controllerOverview->Refresh(true);
  auxiliaryOverview->Refresh(true);
}

void CFrame_Quillmap::OnOverviewPaint(wxPaintEvent& event)
{
  // GTK paints one window per event: draw the one asking.
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  wxPaintDC dc(window);
  bool controller = window == controllerOverview;
  wxBitmap& cached = controller ? controllerOverviewBitmap : auxiliaryOverviewBitmap;
  const wxImage& picture = controller ? controllerPicture : auxiliaryPicture;
  // Cached: a pan repaints the outline many times over one picture.
  if (!cached.IsOk() || cached.GetSize() != window->GetSize())
    cached = ScaledBitmap(picture, window->GetSize());
  DrawOverview(dc, window->GetSize(), cached, controller ? controllerOverviewRect : auxiliaryOverviewRect);
  event.Skip();
}
