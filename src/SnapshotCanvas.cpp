// Snapshot canvas and point markers.
#include "SnapshotCanvas.h"

#include "QuillmapEvents.h"
#include "SnapshotCursorTool.h"
#include "ViewGeometry.h"

#include "a2dTool.h"

#include <wx/log.h>

#include <algorithm>
#include <cmath>

namespace {
const char* const MARKER_PICTURE = "image/Point.png";
const char* const SUGGESTION_PICTURE = "image/PredictPoint.png";

wxImage LoadPicture(const char* path)
{
    wxLogNull quiet;  // a missing picture leaves empty markers, not a dialog
    wxImage picture;
    picture.LoadFile(path, wxBITMAP_TYPE_ANY, 0);
    return picture;
}
}  // namespace

const a2dPropertyIdString* CCalibratingPoint::LabelProperty()
{
    // Built once on first use and shared by every marker, so all labels use one property id.
    static const a2dPropertyIdString id("CCalibratingPoint");
    return &id;
}

// The marker is the point's picture placed at the point's view position; an unloaded picture gives
// a 0 x 0 image.
CCalibratingPoint::CCalibratingPoint(PointRecord* p, bool isSuggestion, bool draggable,
                                     const wxImage& picture)
    : a2dImage(picture, p->x, p->y, picture.IsOk() ? picture.GetWidth() : 0,
               picture.IsOk() ? picture.GetHeight() : 0),
      point(p),
      suggestion(isSuggestion)
{
    SetStroke(a2dStroke(wxNullColour, a2dSTROKE_TRANSPARENT));
    SetFill(a2dFill(wxNullColour, a2dFILL_TRANSPARENT));
    double w = GetWidth();
    double h = GetHeight();
    // The number sits beside the picture's corner: for a 16 x 16 picture its offset is (14, -14)
    // from the marker.
    auto* label = new a2dVisibleProperty(LabelProperty(), w * 0.5 + 6, -(h * 0.5) - 6, a2dFont(10.0));
    // Red numbers mark points, blue numbers mark suggestions.
    label->SetStroke(a2dStroke(isSuggestion ? *wxBLUE : *wxRED, a2dSTROKE_SOLID));
    Append(label);
    SetDraggable(draggable);
    // Without this the label would stay empty until the next relabel.
    UpdateLabel();
}

void CCalibratingPoint::UpdateLabel()
{
    // A marker without a point keeps whatever label it had.
    if (point)
        SetString(LabelProperty(), wxString::Format("%d", point->number));
}

wxString CCalibratingPoint::GetLabel() const
{
    return GetString(LabelProperty());
}

wxBEGIN_EVENT_TABLE(CSnapshotCanvas, a2dCanvas) EVT_MOUSE_EVENTS(CSnapshotCanvas::OnMouseEvent)
    wxEND_EVENT_TABLE()

        CSnapshotCanvas::CSnapshotCanvas(wxWindow* parentPanel, CSnapshotHost* host, const wxSize& size,
                                         const wxImage& picture)
    : a2dCanvas(parentPanel, -1, wxDefaultPosition, size, 0),
      panel(parentPanel),
      frame(host),
      background(picture)
{
    a2dCanvasObject* root = GetRootObject();
    // The root is emptied first so the background becomes the first child and everything appended
    // later comes after it.
    root->ReleaseChildren();
    int w = picture.IsOk() ? picture.GetWidth() : 0;
    int h = picture.IsOk() ? picture.GetHeight() : 0;
    // Centred at half its size so the picture covers world 0..w by 0..h, the same range
    // ShowsPictureAt tests in pixels.
    auto* image = new a2dImage(picture, w / 2, h / 2, w, h);
    image->SetDraggable(false);
    image->SetStroke(a2dStroke(wxNullColour, a2dSTROKE_TRANSPARENT));
    image->SetFill(a2dFill(wxNullColour, a2dFILL_TRANSPARENT));
    root->Append(image);

    toolController = new a2dStToolContr(this, host ? host->GetEventSink() : nullptr);
    toolController->SetDefaultBehavior(a2dSTTOOLCONTR_ALL);
    // With all tools stopped, the cursor tool pushed next is the only tool on the stack.
    toolController->StopAllTools();
    cursorTool = new CSnapshotCursorTool(toolController, host, this);
    toolController->PushTool(cursorTool);
    SetToolController(toolController);

    // The outline is appended after the background; SetOutline fills its vertices later.
    outline = new a2dPolygon;
    outline->SetFill(a2dFill(wxColour(200, 200, 255, 255), a2dFILL_TRANSPARENT));
    root->Append(outline);

    markerPicture = LoadPicture(MARKER_PICTURE);
    suggestionPicture = LoadPicture(SUGGESTION_PICTURE);
    scrollX = 0;
    scrollY = 0;
    // scrollX and scrollY are the scroll origin in pixels, which the pan in OnMouseEvent starts
    // from and ShowsPictureAt adds.
    SetOrigin(0, 0);
}

CSnapshotCanvas::~CSnapshotCanvas()
{
    // The marker lists hold plain pointers to root children; they are emptied before those
    // children are released below.
    pointMarkers.clear();
    suggestionMarkers.clear();
    // A gesture under way ends with its canvas and gives the mouse capture
    // back; its marker is not placed, the points may be gone with the window.
    cursorTool->EndGesture();
    // The tool holds references into the document; it goes before the objects.
    SetToolController(nullptr);
    GetRootObject()->ReleaseChildren();
    GetDocument()->SetModified(false);
}

void CSnapshotCanvas::Retire()
{
    // The points are the new view's now, and may go before this canvas.
    pointMarkers.clear();
    // Emptied before the base class retires, so no marker here refers to a point the new view now
    // owns.
    suggestionMarkers.clear();
    cursorTool->EndGesture();
    a2dCanvas::Retire();
}

void CSnapshotCanvas::HandlersReturned()
{
    a2dCanvas::HandlersReturned();
    // The frame hears of it only after the base class has finished, and only when there is a
    // frame.
    if (frame)
        frame->ViewHandlersReturned(this);
}

CCalibratingPoint* CSnapshotCanvas::NewMarker(PointRecord* point, bool suggestion)
{
    // Without a frame, markers are draggable.
    bool draggable = frame ? frame->CanDragPoints() : true;
    auto* marker =
        new CCalibratingPoint(point, suggestion, draggable, suggestion ? suggestionPicture : markerPicture);
    GetRootObject()->Append(marker);
    // The new marker's area is redrawn explicitly, as the layer does not redraw changed objects on
    // its own.
    RefreshWorldRect(marker->GetBoundingBox());
    return marker;
}

CCalibratingPoint* CSnapshotCanvas::FindMarker(const CCalPointList& list, const a2dCanvasObject* object) const
{
    // Compared by pointer, so the background or the outline gives null.
    auto it = std::find(list.begin(), list.end(), object);
    return it == list.end() ? nullptr : *it;
}

void CSnapshotCanvas::TakeOff(CCalibratingPoint* marker)
{
    // A pressed marker that goes away ends its gesture: the release drops
    // or deletes nothing.
    if (cursorTool->IsPressed(marker))
        cursorTool->EndGesture();
    a2dCanvasObject* root = GetRootObject();
    // A marker already off the root is left alone, so taking one off twice releases it only once.
    if (!root->HasChild(marker))
        return;
    // The area is refreshed while the marker is still a child, so its place is redrawn without it.
    RefreshWorldRect(marker->GetBoundingBox());
    root->ReleaseChild(marker);
}

void CSnapshotCanvas::RemoveMarker(CCalPointList& list, PointRecord* point)
{
    // Matched by point pointer; only the first marker for that point is removed.
    auto it = std::find_if(list.begin(), list.end(),
                           [point](CCalibratingPoint* m) { return m->GetPoint() == point; });
    if (it == list.end())
        return;
    CCalibratingPoint* marker = *it;
    list.erase(it);
    TakeOff(marker);
}

void CSnapshotCanvas::RemoveAllMarkers(CCalPointList& list)
{
    // Swapped out first, so the list is already empty while its markers come off the canvas.
    CCalPointList old;
    old.swap(list);
    for (CCalibratingPoint* marker : old)
        TakeOff(marker);
}

void CSnapshotCanvas::AddMarkers(CPointList* points)
{
    if (!points)
        return;
    for (PointRecord* p : *points)
        AddMarker(p);
}

void CSnapshotCanvas::AddMarker(PointRecord* point)
{
    if (!point)
        return;
    CCalibratingPoint* marker = NewMarker(point, false);
    // A number past the end would leave the marker untracked: append it.
    size_t index = point->number >= 1 ? static_cast<size_t>(point->number - 1) : 0;
    if (index >= pointMarkers.size())
        pointMarkers.push_back(marker);
    else
        pointMarkers.insert(pointMarkers.begin() + static_cast<std::ptrdiff_t>(index), marker);
}

void CSnapshotCanvas::AddMarkerAndRelabel(PointRecord* point)
{
    AddMarker(point);
    UpdateLabels();
}

void CSnapshotCanvas::AddMarkersAndRelabel(CPointList* points)
{
    AddMarkers(points);
    UpdateLabels();
}

void CSnapshotCanvas::RemoveMarkers(CPointList* points)
{
    if (points) {
        for (PointRecord* p : *points)
            RemoveMarker(pointMarkers, p);
    }
    // Relabels even when no list is given.
    UpdateLabels();
}

void CSnapshotCanvas::RemoveMarkerAndRelabel(PointRecord* point)
{
    RemoveMarker(pointMarkers, point);
    UpdateLabels();
}

void CSnapshotCanvas::ToggleMarker(PointRecord* point, int32_t remove)
{
    // Any value other than CONVERTED_PAIR_REMOVE adds the point's marker; it is appended at the
    // end, not placed by number.
    if (remove == CONVERTED_PAIR_REMOVE)
        RemoveMarker(pointMarkers, point);
    else if (point)
        pointMarkers.push_back(NewMarker(point, false));
}

void CSnapshotCanvas::ClearMarkers()
{
    // Clears the outline as well; suggestion markers stay.
    ClearOutline();
    RemoveAllMarkers(pointMarkers);
}

void CSnapshotCanvas::PlaceMarker(PointRecord* point)
{
    auto it = std::find_if(pointMarkers.begin(), pointMarkers.end(),
                           [point](CCalibratingPoint* m) { return m->GetPoint() == point; });
    if (it == pointMarkers.end())
        return;
    // A pressed marker whose point moved (its own move undone) is let go there.
    if (cursorTool->IsPressed(*it))
        cursorTool->EndGesture();
    cursorTool->PlaceMarker(*it);
}

void CSnapshotCanvas::SetSuggestions(CPointList* points)
{
    // The suggestion markers are replaced wholesale; a null list leaves none.
    ClearSuggestions();
    if (!points)
        return;
    for (PointRecord* p : *points)
        suggestionMarkers.push_back(NewMarker(p, true));
}

void CSnapshotCanvas::ClearSuggestions()
{
    RemoveAllMarkers(suggestionMarkers);
}

void CSnapshotCanvas::ConvertSuggestionMarker(PointRecord* suggestedPoint, PointRecord* newPoint)
{
    auto it =
        std::find_if(suggestionMarkers.begin(), suggestionMarkers.end(),
                     [suggestedPoint](CCalibratingPoint* m) { return m->GetPoint() == suggestedPoint; });
    // When the suggestion has no marker on this canvas, no point marker is added for the new point
    // either.
    if (it == suggestionMarkers.end())
        return;
    RemoveMarker(suggestionMarkers, suggestedPoint);
    // Appended at the end, like ToggleMarker, without relabelling.
    if (newPoint)
        pointMarkers.push_back(NewMarker(newPoint, false));
}

void CSnapshotCanvas::SetOutline(CPointList* points)
{
    // The old outline's area is redrawn before its vertices go and the new one's after, so both
    // the old and the new shapes are painted.
    RefreshWorldRect(outline->GetBoundingBox());
    outline->RemoveAllPoints();
    outline->SetDraggable(false);
    if (points) {
        for (const PointRecord* q : *points) {
            for (const CCalibratingPoint* m : pointMarkers) {
                // A vertex is added for each listed point that lies exactly on a point marker's
                // position, in list order: a point under two markers adds two vertices, one under
                // none adds nothing.
                if (m->GetPoint()->x == q->x && m->GetPoint()->y == q->y)
                    outline->AddPoint(q->x, q->y);
            }
        }
    }
    // Our layer has no automatic redraw of changed objects.
    RefreshWorldRect(outline->GetBoundingBox());
}

void CSnapshotCanvas::ClearOutline()
{
    // An empty outline needs no redraw.
    if (outline->GetCount() == 0)
        return;
    outline->RemoveAllPoints();
    Refresh(true);
}

void CSnapshotCanvas::SetPointsDraggable(bool draggable)
{
    // Walks every child of the root, so suggestion markers change too.
    for (const auto& child : GetRootObject()->GetChildren()) {
        if (auto* marker = dynamic_cast<CCalibratingPoint*>(child.Get()))
            marker->SetDraggable(draggable);
    }
}

void CSnapshotCanvas::UpdateLabels()
{
    a2dCanvasObject* root = GetRootObject();
    for (CCalibratingPoint* marker : pointMarkers) {
        // Markers already taken off the canvas are skipped.
        if (!root->HasChild(marker))
            continue;
        marker->UpdateLabel();
        RefreshWorldRect(marker->GetBoundingBox());
    }
}

bool CSnapshotCanvas::IsNearOtherMarker(const CCalibratingPoint* marker, int32_t x, int32_t y) const
{
    // Half the marker picture plus one pixel: a 16 x 16 picture gives 9 and 9. Only point markers
    // are tested, not suggestions.
    int32_t hw = (markerPicture.IsOk() ? markerPicture.GetWidth() : 0) / 2 + 1;
    int32_t hh = (markerPicture.IsOk() ? markerPicture.GetHeight() : 0) / 2 + 1;
    for (const CCalibratingPoint* other : pointMarkers) {
        if (other != marker && MarkersOverlap(x, y, other->GetPoint()->x, other->GetPoint()->y, hw, hh))
            return true;
    }
    return false;
}

bool CSnapshotCanvas::ShowsPictureAt(const wxPoint& window) const
{
    // In regional view the window is larger than its panel, which shows
    // only a part of it; the window keeps the pointer while the button is
    // down, wherever it goes.
    wxRect shown(panel->GetClientSize());
    // The panel's visible area moved into this window's coordinates: with the canvas at (-200,
    // -100) in the panel, the visible rectangle starts at (200, 100).
    shown.Offset(-GetPosition());
    if (!shown.Contains(window))
        return false;
    // Window pixels become picture pixels by adding the scroll origin.
    int32_t x = window.x + scrollX;
    int32_t y = window.y + scrollY;
    return background.IsOk() && x >= 0 && y >= 0 && x < background.GetWidth() && y < background.GetHeight();
}

void CSnapshotCanvas::ClampScrollOrigin(int32_t* x, int32_t* y) const
{
    ::ClampScrollOrigin(panel->GetSize(), GetSize(), x, y);
}

void CSnapshotCanvas::DropMarker(a2dSmrtPtr<a2dCanvasObject> object, int32_t x, int32_t y)
{
    // Point markers are searched first, then suggestion markers; an object in neither list is
    // ignored.
    CCalibratingPoint* marker = FindMarker(pointMarkers, object.Get());
    bool suggestion = false;
    if (!marker) {
        marker = FindMarker(suggestionMarkers, object.Get());
        suggestion = marker != nullptr;
    }
    if (!marker)
        return;
    // A drop onto another marker changes no point: the dragged marker goes back and
    // EVT_POINT_OVERLAP is posted.
    if (IsNearOtherMarker(marker, x, y)) {
        cursorTool->PlaceMarker(object);
        PostEvent(frame->GetEventSink(), EVT_POINT_OVERLAP);
        return;
    }
    if (suggestion) {
        // The conversion's notification may take this marker off the canvas; the
        // reference in `object` keeps it alive until we return.
        int32_t r = frame->ConvertSuggestion(panel, marker->GetPoint(), x, y);
        if (r != ADD_POINT_DONE) {
            // A refused conversion puts the suggestion marker back and posts the frame's code as
            // EVT_ADD_POINT_FAILED.
            cursorTool->PlaceMarker(object);
            PostEventWithData(frame->GetEventSink(), EVT_ADD_POINT_FAILED, CodeToClientData(r));
        }
        return;
    }
    frame->MovePoint(panel, marker->GetPoint(), x, y);
}

void CSnapshotCanvas::ReturnMarker(a2dSmrtPtr<a2dCanvasObject> object)
{
    // Only markers this canvas tracks are put back.
    if (FindMarker(pointMarkers, object.Get()) || FindMarker(suggestionMarkers, object.Get()))
        cursorTool->PlaceMarker(object);
}

void CSnapshotCanvas::DeleteMarkerPoint(a2dSmrtPtr<a2dCanvasObject> object)
{
    CCalibratingPoint* marker = FindMarker(pointMarkers, object.Get());
    if (!marker)
        return;
    // A one-entry selection on the stack; the frame gets this canvas's panel with it.
    CPointList selection;
    selection.Append(marker->GetPoint());
    frame->DeletePoints(panel, &selection);
}

void CSnapshotCanvas::OnMouseEvent(wxMouseEvent& event)
{
    // With no edit mode, the event returns without Skip and goes no further.
    int32_t mode = frame->GetEditMode();
    if (mode == EDIT_MODE_NONE)
        return;
    wxPoint p = event.GetPosition();
    auto* marker = dynamic_cast<CCalibratingPoint*>(cursorTool->GetCurrentObject());
    wxEventType type = event.GetEventType();
    // The press and whether the gesture panned are the tool's gesture's.
    const SnapshotGesture& gesture = cursorTool->GetGesture();

    // The second press of a double click comes as the double click alone.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        // Presses are passed on to the tool, which records the gesture used below.
        event.Skip();
        return;
    }
    if (type == wxEVT_MOTION && event.LeftIsDown()) {
        // Full view never pans, and neither does a drag outside a tool gesture; both are passed
        // on.
        if (frame->IsFullView() || !cursorTool->InGesture()) {
            event.Skip();
            return;
        }
        // Dragging moves the origin against the pointer: origin 100, press at x 50, pointer now at
        // 30 gives 120, then clamped to the panel.
        int32_t nx = scrollX + gesture.panFrom.x - p.x;
        int32_t ny = scrollY + gesture.panFrom.y - p.y;
        ClampScrollOrigin(&nx, &ny);
        // The pixel difference is turned into world units with the units per pixel before
        // scrolling.
        ScrollWindowConstrained((nx - scrollX) * GetUppX(), (ny - scrollY) * GetUppY());
        frame->SetOverviewPosition(this, nx, ny);
        cursorTool->PannedTo(p);
        scrollX = nx;
        scrollY = ny;
        frame->SetViewOffset(this, nx, ny);
        event.Skip();
        return;
    }
    // A release that ended a pan adds, deletes and picks nothing.
    if (type == wxEVT_LEFT_UP && !gesture.panned) {
        if (frame->IsPickingSnapshotPoint()) {
            // Picks only on the auxiliary canvas, and only when the release is exactly where the
            // press was.
            if (frame->GetAuxiliaryCanvas() == this && p == gesture.press) {
                auto x = static_cast<int32_t>(cursorTool->GetWorldX());
                auto y = static_cast<int32_t>(cursorTool->GetWorldY());
                // The tool's world position is turned into auxiliary picture pixels before
                // becoming pan and tilt.
                frame->ToAuxiliaryPicture(&x, &y);
                auto* record = new PanTiltRecord{1.0, 1.0};
                PixelToPanTilt(frame->GetAuxiliaryCamera(), record, x, y);
                // When posting fails the record is freed here; otherwise the handler owns it.
                if (!PostEventWithData(frame->GetEventSink(), EVT_SNAPSHOT_POINT_PICKED, record))
                    delete record;
            }
        } else if (mode == EDIT_MODE_ADD && !marker && ShowsPictureAt(p)) {
            // A press on the picture released beside it (the window keeps the
            // pointer while the button is down) adds nothing, as a click
            // there would not.
            frame->AddPoint(panel, p.x, p.y);
        } else if (mode == EDIT_MODE_DELETE && marker && !marker->IsSuggestion() && ShowsPictureAt(p)) {
            // Only a marker this view still shows; the model checks its point.
            DeleteMarkerPoint(marker);
        }
    }
    // Every event that reaches this line is passed on to further handlers.
    event.Skip();
}
