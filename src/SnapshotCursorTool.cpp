// Snapshot cursor tool.
#include "SnapshotCursorTool.h"

#include "SnapshotCanvas.h"
#include "ViewGeometry.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>

#include <cmath>

namespace {
CSnapshotCursorTool::PopupFunction& Popup()
{
    static CSnapshotCursorTool::PopupFunction popup = [](wxWindow* window, wxMenu& menu) {
        // On GTK the menu's command goes to the window, not to us: ask for it.
        return window->GetPopupMenuSelectionFromUser(menu);
    };
    return popup;
}

const int MENU_DELETE = 0;
}  // namespace

wxBEGIN_EVENT_TABLE(CSnapshotCursorTool, a2dDragTool) EVT_MOUSE_EVENTS(CSnapshotCursorTool::OnMouseEvent)
    EVT_KEY_DOWN(CSnapshotCursorTool::OnKeyDown) EVT_MENU(MENU_DELETE, CSnapshotCursorTool::OnMenuDelete)
        EVT_MOUSE_CAPTURE_LOST(CSnapshotCursorTool::OnCaptureLost)
            EVT_KILL_FOCUS(CSnapshotCursorTool::OnKillFocus) wxEND_EVENT_TABLE()

                CSnapshotCursorTool::CSnapshotCursorTool(a2dStToolContr* controller, CSnapshotHost* host,
                                                         CSnapshotCanvas* owner)
    : a2dDragTool(controller), frame(host), canvas(owner)
{
    LoadCursors();
}

CSnapshotCursorTool::~CSnapshotCursorTool() = default;

CSnapshotCursorTool::PopupFunction CSnapshotCursorTool::SetPopupFunction(PopupFunction function)
{
    PopupFunction previous = Popup();
    Popup() = std::move(function);
    return previous;
}

void CSnapshotCursorTool::LoadCursors()
{
    wxLogNull quiet;
    wxString folder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    wxImage point;
    if (point.LoadFile(folder + "/image/Point.png", wxBITMAP_TYPE_ANY) && point.IsOk()) {
        point.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, (point.GetWidth() + 1) / 2);
        point.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, (point.GetWidth() + 1) / 2);
        pointCursor = wxCursor(point);
    }
    wxImage eraser;
    if (eraser.LoadFile(folder + "/image/Eraser.png", wxBITMAP_TYPE_ANY) && eraser.IsOk()) {
        eraser.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, eraser.GetHeight() / 2);
        eraserCursor = wxCursor(eraser);
    }
    pickCursor = wxCursor(wxCURSOR_BULLSEYE);
}

void CSnapshotCursorTool::SetViewCursor(const wxCursor& cursor)
{
    canvas->SetCursor(cursor);
}

void CSnapshotCursorTool::ClampToView(int32_t* x, int32_t* y) const
{
    // The last pixel, not one past it: a point there still maps into the camera.
    ClampToPicture(canvas->GetSize(), x, y);
}

void CSnapshotCursorTool::DragTarget(int32_t* x, int32_t* y) const
{
    *x = static_cast<int32_t>(GetStartX() + worldX - pressWorldX);
    *y = static_cast<int32_t>(GetStartY() + worldY - pressWorldY);
    ClampToView(x, y);
}

void CSnapshotCursorTool::StartGesture(const wxPoint& position)
{
    gestureLive = true;
    gesture = SnapshotGesture{position, position, false};
    if (!canvas->HasCapture())
        canvas->CaptureMouse();
}

void CSnapshotCursorTool::StartDrag()
{
    EnterBusyMode();
    pressWorldX = worldX;
    pressWorldY = worldY;
}

bool CSnapshotCursorTool::IsDragging(const a2dCanvasObject* marker) const
{
    return GetBusy() && marker != nullptr && GetCurrentObject() == marker;
}

void CSnapshotCursorTool::PannedTo(const wxPoint& window)
{
    gesture.panFrom = window;
    gesture.panned = true;
}

bool CSnapshotCursorTool::IsPressed(const a2dCanvasObject* object) const
{
    return gestureLive && object != nullptr && GetCurrentObject() == object;
}

void CSnapshotCursorTool::LetGo()
{
    // The marker was drawn at the last motion the canvas saw, which need not
    // be where the release was, or there was no release at all.
    a2dSmrtPtr<a2dCanvasObject> marker = GetCurrent();
    bool dragged = GetBusy();
    gestureLive = false;
    if (dragged)
        FinishBusyMode();
    if (canvas->HasCapture())
        canvas->ReleaseMouse();
    if (dragged)
        canvas->ReturnMarker(marker);
}

void CSnapshotCursorTool::EndGesture()
{
    // A drag is always part of a gesture: nothing else holds the capture.
    if (!gestureLive)
        return;
    LetGo();
    gesture = SnapshotGesture();
}

void CSnapshotCursorTool::OnMouseEvent(wxMouseEvent& event)
{
    if (!GetActive()) {
        event.Skip();
        return;
    }
    wxPoint position = event.GetPosition();
    worldX = canvas->WindowToWorldX(position.x);
    worldY = canvas->WindowToWorldY(position.y);
    int32_t mode = frame->GetEditMode();
    bool fullView = frame->IsFullView();
    bool picking = frame->IsPickingSnapshotPoint();
    wxEventType type = event.GetEventType();
    auto isMarker = [](a2dCanvasObject* o) { return dynamic_cast<CCalibratingPoint*>(o); };
    // The toolkit gives the second press of a double click as the double
    // click alone.
    bool press = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;

    // The gesture's release went elsewhere: a new press only ends the
    // gesture; a mouse event with the button up ends it and goes on.
    if (gestureLive && press) {
        EndGesture();
        return;
    }
    if (gestureLive && type != wxEVT_LEFT_UP && !event.LeftIsDown())
        EndGesture();

    if (type == wxEVT_MOTION && !event.LeftIsDown() && !event.MiddleIsDown() && !event.RightIsDown() &&
        !GetBusy()) {
        a2dCanvasObject* hit = canvas->HitTestWorld(worldX, worldY);
        if (hit) {
            CCalibratingPoint* marker = isMarker(hit);
            const wxCursor& arrow = a2dArtProvider::GetCursor(a2dCURSOR_ARROW);
            const wxCursor& drag = a2dArtProvider::GetCursor(a2dCURSOR_DRAG);
            if (picking) {
                if (canvas == frame->GetAuxiliaryCanvas())
                    SetViewCursor(pickCursor);
                else
                    SetViewCursor(marker || fullView ? arrow : drag);
            } else if (mode == EDIT_MODE_ADD) {
                if (marker) {
                    SetBusyCursor(drag);
                    SetViewCursor(GetBusyCursor());
                } else {
                    SetViewCursor(pointCursor);
                }
            } else if (mode == EDIT_MODE_DELETE) {
                if (marker)
                    SetViewCursor(marker->IsSuggestion() ? arrow : eraserCursor);
                else
                    SetViewCursor(fullView ? arrow : drag);
            }
        }
        event.Skip();
        return;
    }

    if (press) {
        StartGesture(position);
        SetCurrentObject(canvas->HitTestWorld(worldX, worldY));
        CCalibratingPoint* marker = isMarker(GetCurrentObject());
        if (!marker) {
            canvas->OnMouseEvent(event);
            rightClicked = GetCurrent();
            return;
        }
        rightClicked = a2dSmrtPtr<a2dCanvasObject>();
        if (marker->GetDraggable()) {
            StartDrag();
            return;
        }
        if (picking)
            canvas->OnMouseEvent(event);
        return;
    }

    // The rest of a gesture that is not ours, or that has ended, does nothing.
    if (!gestureLive && (type == wxEVT_LEFT_UP || event.LeftIsDown()))
        return;

    if (event.LeftIsDown() && type != wxEVT_LEFT_UP) {
        if (type == wxEVT_MOTION && mode != EDIT_MODE_NONE && !fullView) {
            SetBusyCursor(a2dArtProvider::GetCursor(a2dCURSOR_DRAG));
            SetViewCursor(GetBusyCursor());
        }
        if (!isMarker(GetCurrentObject()) || picking) {
            // Only the gesture's own motion pans; the wheel, other buttons
            // and the pointer leaving or coming back leave it as it is.
            if (type == wxEVT_MOTION)
                canvas->OnMouseEvent(event);
            return;
        }
        if (GetBusy() && mode == EDIT_MODE_ADD) {
            SetViewCursor(GetBusyCursor());
            int32_t x = 0, y = 0;
            DragTarget(&x, &y);
            DragAbsolute(x, y);
        }
        return;
    }

    if (type == wxEVT_LEFT_UP) {
        a2dCanvasObject* m = isMarker(canvas->HitTestWorld(worldX, worldY));
        // The drop may take the marker off the canvas; this keeps it alive.
        a2dSmrtPtr<a2dCanvasObject> current = GetCurrent();
        CCalibratingPoint* dragged = isMarker(current.Get());
        if (GetBusy() && mode == EDIT_MODE_ADD && dragged) {
            if (dragged->GetDraggable() && PointsDiffer(position, gesture.press)) {
                int32_t x = 0, y = 0;
                DragTarget(&x, &y);
                canvas->DropMarker(current, x, y);
            }
            m = dragged;
        }
        // The drag and the capture end before the canvas acts: what it does
        // may open a box.
        LetGo();
        if ((!m && mode == EDIT_MODE_ADD) || (m && mode == EDIT_MODE_DELETE) || picking)
            canvas->OnMouseEvent(event);
        return;
    }

    if (type == wxEVT_RIGHT_UP) {
        CCalibratingPoint* marker = isMarker(canvas->HitTestWorld(worldX, worldY));
        if (marker && !marker->IsSuggestion()) {
            rightClicked = marker;
            if (!picking)
                ShowContextMenu();
        }
        return;
    }
    // Everything else ends here.
}

void CSnapshotCursorTool::ShowContextMenu()
{
    wxMenu menu;
    menu.Append(MENU_DELETE, wxGetTranslation("&Delete"), wxEmptyString, wxITEM_NORMAL);
    // The menu runs the event loop until it closes: a view built again
    // meanwhile retires this canvas, which stays until we return. So the
    // menu belongs to the main window, and a retired canvas's choice is
    // nobody's.
    wxWindow* owner = wxGetTopLevelParent(canvas);
    int chosen = Popup()(owner ? owner : canvas, menu);
    if (canvas->IsRetired() || chosen != MENU_DELETE)
        return;
    wxCommandEvent command(wxEVT_MENU, MENU_DELETE);
    OnMenuDelete(command);
}

void CSnapshotCursorTool::OnMenuDelete(wxCommandEvent&)
{
    canvas->DeleteMarkerPoint(rightClicked);
}

bool CSnapshotCursorTool::IsNavigationKey(int code)
{
    return (code >= WXK_END && code <= WXK_DOWN) || code == WXK_PAGEUP || code == WXK_PAGEDOWN ||
           (code >= WXK_NUMPAD_HOME && code <= WXK_NUMPAD_END);
}

void CSnapshotCursorTool::OnKeyDown(wxKeyEvent& event)
{
    // A key typed while the button is down (Ctrl+Z, Tab, Escape) ends the
    // gesture first, whatever it is: a held marker goes back on its point and
    // the release does nothing. What the key then does starts from there.
    int code = event.GetKeyCode();
    bool modifier = code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_RAW_CONTROL ||
                    code == WXK_WINDOWS_LEFT || code == WXK_WINDOWS_RIGHT;
    if (!modifier)
        EndGesture();
    if (!IsNavigationKey(code))
        event.Skip();
}

// A modal box or a menu takes the pointer from us as it opens.
void CSnapshotCursorTool::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    EndGesture();
}

void CSnapshotCursorTool::OnKillFocus(wxFocusEvent& event)
{
    EndGesture();
    event.Skip();
}

void CSnapshotCursorTool::PlaceMarker(a2dSmrtPtr<a2dCanvasObject> marker)
{
    auto* point = dynamic_cast<CCalibratingPoint*>(marker.Get());
    if (!point || !point->GetPoint())
        return;
    MoveObject(marker, point->GetPoint()->x, point->GetPoint()->y);
}
