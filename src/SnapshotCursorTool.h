// The only tool of a snapshot canvas: chooses the cursor, drags markers and
// reports drops, hands clicks to the canvas, offers "&Delete" on a point
// marker and keeps the navigation keys from the canvas.
#pragma once

#include "SnapshotHost.h"

#include "a2dTool.h"

#include <wx/cursor.h>

#include <cstdint>
#include <functional>

class CSnapshotCanvas;
class wxMenu;

// One left gesture of a canvas, from its press to its release or its end:
// whether it is a click or a pan is its own, so no other gesture's press or
// pan is ever read.
struct SnapshotGesture {
    // The press's window position.
    wxPoint press;
    // Where the last pan step left the pointer.
    wxPoint panFrom;
    // A left motion of this gesture panned the view: its release is no click.
    bool panned = false;
};

class CSnapshotCursorTool : public a2dDragTool {
public:
    CSnapshotCursorTool(a2dStToolContr* controller, CSnapshotHost* frame, CSnapshotCanvas* canvas);
    ~CSnapshotCursorTool() override;

    double GetWorldX() const { return worldX; }
    double GetWorldY() const { return worldY; }
    // Moves this marker onto its point; a drag of another one goes on.
    void PlaceMarker(a2dSmrtPtr<a2dCanvasObject> marker);
    bool IsDragging(const a2dCanvasObject* marker) const;
    // A left gesture of this canvas is under way (pressed, not yet released
    // or ended), with this object pressed, dragged or not.
    bool InGesture() const { return gestureLive; }
    bool IsPressed(const a2dCanvasObject* object) const;
    // The gesture under way, or the one whose release is being handed on.
    const SnapshotGesture& GetGesture() const { return gesture; }
    // The gesture's left motion panned the view, the pointer being here.
    void PannedTo(const wxPoint& window);
    // Every gesture ends here, with or without its release, whatever the
    // mode: a dragged marker stands on its point (when the canvas still
    // shows it), the gesture is forgotten, the mouse is given back, and the
    // rest of the gesture, up to its release, does nothing.
    void EndGesture();

    void OnMouseEvent(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKillFocus(wxFocusEvent& event);

    static bool IsNavigationKey(int code);
    static bool PointsDiffer(const wxPoint& a, const wxPoint& b) { return a.x != b.x || a.y != b.y; }
    void ClampToView(int32_t* x, int32_t* y) const;

    const wxCursor& GetPointCursor() const { return pointCursor; }
    const wxCursor& GetEraserCursor() const { return eraserCursor; }
    const wxCursor& GetPickCursor() const { return pickCursor; }
    a2dCanvasObject* GetRightClicked() const { return rightClicked.Get(); }

    // Shows the pop-up and returns the chosen id (wxID_NONE for none); tests
    // replace it, the menu being modal.
    using PopupFunction = std::function<int(wxWindow*, wxMenu&)>;
    static PopupFunction SetPopupFunction(PopupFunction function);

private:
    void StartDrag();
    // The press's gesture begins: the mouse is ours until it ends, so a
    // window that takes the pointer (a modal box, a menu) says so.
    void StartGesture(const wxPoint& position);
    // The drag and the capture end; the pressed object and the gesture stay
    // for the release's hand-over.
    void LetGo();
    void LoadCursors();
    void ShowContextMenu();
    void SetViewCursor(const wxCursor& cursor);
    void DragTarget(int32_t* x, int32_t* y) const;

    // Held, so a marker removed before the menu's answer stays valid.
    a2dSmrtPtr<a2dCanvasObject> rightClicked;
    CSnapshotHost* frame;
    CSnapshotCanvas* canvas;
    wxCursor pointCursor;
    wxCursor eraserCursor;
    wxCursor pickCursor;
    double worldX = 0;
    double worldY = 0;
    double pressWorldX = 0;
    double pressWorldY = 0;
    // A left press reached this tool and its gesture goes on; a release
    // without one (its press went to a canvas since replaced, or its
    // gesture was ended) is not ours.
    bool gestureLive = false;
    SnapshotGesture gesture;

    wxDECLARE_EVENT_TABLE();
};
