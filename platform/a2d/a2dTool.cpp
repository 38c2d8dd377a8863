// Tool controller, drag tool and stock cursors.
#include "a2dTool.h"

#include "a2dCanvas.h"

a2dBaseTool::a2dBaseTool(a2dStToolContr* owner) : controller(owner) {}

a2dBaseTool::~a2dBaseTool() = default;

a2dCanvas* a2dBaseTool::GetCanvas() const
{
    // Without a controller there is no canvas, so callers get null rather than a crash.
    return controller ? controller->GetCanvas() : nullptr;
}

a2dDragTool::a2dDragTool(a2dStToolContr* owner)
    : a2dStTool(owner),
      normalCursor(a2dArtProvider::GetCursor(a2dCURSOR_ARROW)),
      busyCursor(a2dArtProvider::GetCursor(a2dCURSOR_DRAG))
{}

bool a2dDragTool::EnterBusyMode()
{
    // Busy mode needs an object to drag; with no current object nothing changes and the caller
    // gets false.
    if (!current)
        return false;
    busy = true;
    // The start position is read before any drag moves the object, so it can later be read back
    // through GetStartX and GetStartY.
    startX = current->GetPosX();
    startY = current->GetPosY();
    return true;
}

void a2dDragTool::DragAbsolute(double x, double y)
{
    MoveObject(current, x, y);
}

// The object is moved even when no canvas is reachable; only the repaint is skipped then.
void a2dDragTool::MoveObject(const a2dSmrtPtr<a2dCanvasObject>& object, double x, double y)
{
    if (!object)
        return;
    // Held across the repaint requests even if it is off the canvas already.
    a2dSmrtPtr<a2dCanvasObject> held = object;
    a2dCanvas* canvas = GetCanvas();
    // The box is taken before the move so the old place is repainted too, and the object does not
    // stay drawn where it was.
    wxRect before = held->GetBoundingBox();
    held->SetPosXY(x, y);
    if (canvas) {
        canvas->RefreshWorldRect(before);
        canvas->RefreshWorldRect(held->GetBoundingBox());
    }
}

void a2dDragTool::FinishBusyMode()
{
    busy = false;
}

// False lets the event go on to the canvas's own table. That happens for non-mouse events, for an
// inactive tool, and for motion with no button held. Every other mouse event ends here.
bool a2dDragTool::HandleSkipped(wxEvent& event)
{
    auto* mouse = dynamic_cast<wxMouseEvent*>(&event);
    if (!mouse)
        return false;
    if (!GetActive())
        return false;
    bool plainMotion = mouse->GetEventType() == wxEVT_MOTION && !mouse->LeftIsDown() &&
                       !mouse->MiddleIsDown() && !mouse->RightIsDown();
    if (plainMotion)
        return false;
    bool press = mouse->GetEventType() == wxEVT_LEFT_DOWN || mouse->GetEventType() == wxEVT_LEFT_DCLICK;
    // The press still ends here, but the undraggable object is no longer current, so a later
    // EnterBusyMode returns false.
    if (press && current && !current->GetDraggable())
        current = a2dSmrtPtr<a2dCanvasObject>();
    return true;
}

a2dStToolContr::a2dStToolContr(a2dCanvas* owner, wxEvtHandler* frameWindow)
    : canvas(owner), frame(frameWindow)
{}

a2dStToolContr::~a2dStToolContr()
{
    StopAllTools();
}

// The vector holds unique_ptrs, so each pop destroys that tool.
void a2dStToolContr::StopAllTools()
{
    // Last pushed goes first.
    while (!tools.empty())
        tools.pop_back();
}

void a2dStToolContr::PushTool(a2dBaseTool* tool)
{
    // A null tool is ignored. Otherwise the vector owns the tool from here on, and the caller must
    // not delete it.
    if (tool)
        tools.emplace_back(tool);
}

// Only the top tool, the last one pushed, sees the event; tools below it never do.
bool a2dStToolContr::ProcessEvent(wxEvent& event)
{
    a2dBaseTool* tool = GetFirstTool();
    if (!tool)
        return false;
    // Only the tool's own table: an unhandled event must not climb to the app.
    bool handled = tool->ProcessEventLocally(event);
    // A handler that ran but called Skip counts as not handled and falls through to HandleSkipped.
    if (handled && !event.GetSkipped())
        return true;
    if (tool->HandleSkipped(event)) {
        // The skip flag is cleared so nothing after the controller treats the event as still open.
        event.Skip(false);
        return true;
    }
    event.Skip(true);
    return false;
}

const wxCursor& a2dArtProvider::GetCursor(a2dCursorId id)
{
    // Never freed: a cursor destroyed after the toolkit shut down would crash.
    static const wxCursor* arrow = new wxCursor(wxCURSOR_ARROW);
    static const wxCursor* drag = new wxCursor(wxCURSOR_HAND);
    // Any id other than a2dCURSOR_DRAG gives the arrow.
    return id == a2dCURSOR_DRAG ? *drag : *arrow;
}
