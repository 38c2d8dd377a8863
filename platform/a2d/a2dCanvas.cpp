// The canvas window.
#include "a2dCanvas.h"

#include "a2dTool.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>

#include <algorithm>

a2dCanvas::a2dCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style), document(new a2dCanvasDocument)
{
    // Every pixel is ours to paint; no erase in between, so drags do not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &a2dCanvas::OnPaint, this);
}

a2dCanvas::~a2dCanvas()
{
    deletionScheduled = true;  // an event of the destruction schedules nothing
    // Tools hold references into the document: they go first.
    toolController.reset();
    document.reset();
}

void a2dCanvas::SetToolController(a2dStToolContr* controller)
{
    toolController.reset(controller);
}

void a2dCanvas::SetOrigin(double x, double y)
{
    originX = x;
    originY = y;
    Refresh(false);
}

void a2dCanvas::ScrollWindowConstrained(double dx, double dy)
{
    wxRect extent = GetRootObject()->GetBoundingBox();
    double maxX = std::max(extent.GetRight(), 0);
    double maxY = std::max(extent.GetBottom(), 0);
    SetOrigin(std::clamp(originX + dx, 0.0, maxX), std::clamp(originY + dy, 0.0, maxY));
}

a2dCanvasObject* a2dCanvas::HitTestWorld(double x, double y) const
{
    const auto& children = GetRootObject()->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->GetVisible() && (*it)->IsHitWorld(x, y))
            return it->Get();
    }
    return nullptr;
}

void a2dCanvas::RefreshWorldRect(const wxRect& world)
{
    if (world.IsEmpty())
        return;
    wxRect window(static_cast<int>(world.x - originX), static_cast<int>(world.y - originY), world.width,
                  world.height);
    RefreshRect(window.Inflate(1), false);
}

void a2dCanvas::PaintArea(wxDC& dc, const wxRect& window) const
{
    if (window.IsEmpty())
        return;
    wxDCClipper clip(dc, window);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(window);
    wxRect world(window.x + static_cast<int>(originX), window.y + static_cast<int>(originY), window.width,
                 window.height);
    for (const auto& child : GetRootObject()->GetChildren()) {
        if (child->GetBoundingBox().Intersects(world))
            child->Render(dc, originX, originY);
    }
}

void a2dCanvas::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    wxRect area = GetUpdateRegion().GetBox();
    if (area.IsEmpty())
        area = wxRect(GetClientSize());
    PaintArea(dc, area);
}

void a2dCanvas::Retire()
{
    if (retired)
        return;
    retired = true;
    Hide();
    if (handlerDepth == 0)
        HandlersReturned();
}

bool a2dCanvas::ProcessEvent(wxEvent& event)
{
    // Counted around the whole dispatch: the tools', our own table's and
    // whatever runs after them all read this window.
    struct Depth {
        a2dCanvas* canvas;
        explicit Depth(a2dCanvas* c) : canvas(c) { ++canvas->handlerDepth; }
        ~Depth()
        {
            if (--canvas->handlerDepth == 0)
                canvas->HandlersReturned();
        }
    } depth(this);
    return wxWindow::ProcessEvent(event);
}

void a2dCanvas::HandlersReturned()
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!retired || deletionScheduled || !app)
        return;
    // Not here: the toolkit's dispatch that called us may still read the
    // window. The pending deletions run from the event loop, and nothing of
    // ours runs in this window any more to start a loop of its own.
    deletionScheduled = true;
    app->ScheduleForDestruction(this);
}

bool a2dCanvas::TryBefore(wxEvent& event)
{
    wxEventType type = event.GetEventType();
    // A tool dragging with the mouse hears when the pointer or the keys go elsewhere.
    bool routed = dynamic_cast<wxMouseEvent*>(&event) != nullptr || type == wxEVT_KEY_DOWN ||
                  type == wxEVT_MOUSE_CAPTURE_LOST || type == wxEVT_KILL_FOCUS;
    // A retired view acts on nothing: its gestures belong to the view that replaced it.
    if (routed && retired)
        return true;
    if (routed && toolController) {
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK)
            SetFocus();  // keys reach the tool only while we have the focus
        if (toolController->ProcessEvent(event))
            return true;
    }
    return wxWindow::TryBefore(event);
}
