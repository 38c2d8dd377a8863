// The canvas layer under a real display: hit tests, counted references, the
// event chain between tool, drag-tool base handling and canvas, dragging and
// painting.
#include "a2dCanvas.h"
#include "a2dTool.h"

#include "PictureOracle.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <memory>
#include <vector>

namespace {

// Counts how often the canvas's own table sees each event.
class RecordingCanvas : public a2dCanvas {
public:
    RecordingCanvas(wxWindow* parent, const wxSize& size) : a2dCanvas(parent, -1, wxDefaultPosition, size, 0)
    {}
    // Records the event and then skips it, so the event still goes on to later handlers. An event
    // handed over directly is skipped here too, which the chain test counts.
    void OnMouseEvent(wxMouseEvent& event)
    {
        seen.push_back(event.GetEventType());
        event.Skip();
    }
    // Does not skip, so a key that reaches the canvas ends here.
    void OnKey(wxKeyEvent& event) { keys.push_back(event.GetKeyCode()); }
    // Every mouse event type and key code that reaches the canvas's own table, in order. The chain
    // test clears seen before each row.
    std::vector<wxEventType> seen;
    std::vector<int> keys;
    wxDECLARE_EVENT_TABLE();
};

// Routes all mouse events and key-down events to the recording handlers, on top of a2dCanvas's own
// table.
wxBEGIN_EVENT_TABLE(RecordingCanvas, a2dCanvas) EVT_MOUSE_EVENTS(RecordingCanvas::OnMouseEvent)
    EVT_KEY_DOWN(RecordingCanvas::OnKey) wxEND_EVENT_TABLE()

        enum ToolAction {
            // CONSUME leaves the event unskipped. SKIP hands it back to the chain. HAND_TO_CANVAS
            // calls the canvas handler directly.
            CONSUME,
            SKIP,
            HAND_TO_CANVAS
        };

class ScriptTool : public a2dDragTool {
public:
    ScriptTool(a2dStToolContr* controller, RecordingCanvas* c) : a2dDragTool(controller), canvas(c) {}
    // Whatever the action, a left press first selects what lies under it, taking the event
    // position as world coordinates. The action then decides how the event leaves the tool.
    void OnMouse(wxMouseEvent& event)
    {
        calls++;
        if (event.GetEventType() == wxEVT_LEFT_DOWN)
            SetCurrentObject(canvas->HitTestWorld(event.GetX(), event.GetY()));
        if (action == SKIP)
            event.Skip();
        else if (action == HAND_TO_CANVAS)
            canvas->OnMouseEvent(event);
    }
    // Keeps the left-arrow key and skips every other key, so only those keys reach the canvas.
    void OnKey(wxKeyEvent& event)
    {
        if (event.GetKeyCode() != WXK_LEFT)
            event.Skip();
    }
    RecordingCanvas* canvas;
    ToolAction action = CONSUME;
    int calls = 0;
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(ScriptTool, a2dDragTool) EVT_MOUSE_EVENTS(ScriptTool::OnMouse)
    EVT_KEY_DOWN(ScriptTool::OnKey) wxEND_EVENT_TABLE()

        class Tracked : public a2dImage {
public:
    // a2dImage takes a centre and a size, so at (20, 20) the object covers 15..25 on both axes.
    Tracked(const wxImage& picture, double x, double y, bool* freed)
        : a2dImage(picture, x, y, 10, 10), flag(freed)
    {}
    // Signals through flag when the last reference frees the object.
    ~Tracked() override { *flag = true; }
    bool* flag;
};

// A one-colour picture of w by h pixels, so pixel checks have a single expected colour.
wxImage Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), r, g, b);
    return image;
}

class CanvasLayer : public ::testing::Test {
protected:
    // Stacks a ScriptTool on a tool controller, so the tool sees events before the canvas. A blue
    // 200x100 background is centred at (100, 50), covering the whole canvas, and is not draggable,
    // which the press test relies on. A red 10x10 marker centred at (50, 40) is appended after it,
    // so it lies on top.
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "a2d", wxDefaultPosition, wxSize(400, 300));
        canvas = new RecordingCanvas(frame, wxSize(200, 100));
        auto* controller = new a2dStToolContr(canvas, frame);
        controller->SetDefaultBehavior(a2dSTTOOLCONTR_ALL);
        tool = new ScriptTool(controller, canvas);
        controller->PushTool(tool);
        canvas->SetToolController(controller);
        background = new a2dImage(Solid(200, 100, 0, 0, 255), 100, 50, 200, 100);
        background->SetDraggable(false);
        canvas->GetRootObject()->Append(background);
        marker = new a2dImage(Solid(10, 10, 255, 0, 0), 50, 40, 10, 10);
        canvas->GetRootObject()->Append(marker);
        frame->Show();
    }
    // Destroying the frame takes its child canvas with it.
    void TearDown() override { frame->Destroy(); }

    // Takes window coordinates. left carries the button state, which decides whether a motion
    // counts as a drag.
    wxMouseEvent Mouse(wxEventType type, int x, int y, bool left = false)
    {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = left;
        event.SetEventObject(canvas);
        return event;
    }
    // Goes through the canvas's handler chain, where the tool gets the event before the canvas's
    // table.
    void Send(wxEvent& event) { canvas->GetEventHandler()->ProcessEvent(event); }

    wxFrame* frame = nullptr;
    RecordingCanvas* canvas = nullptr;
    ScriptTool* tool = nullptr;
    a2dImage* background = nullptr;
    a2dImage* marker = nullptr;
};

TEST_F(CanvasLayer, HitTestFindsTheTopmostObjectUnderTheWorldPoint)
{
    // A triangle with corners (150, 10), (190, 10) and (190, 50), appended last so it is topmost.
    // Its slanted edge is y = x - 140.
    auto* polygon = new a2dPolygon;
    polygon->AddPoint(150, 10);
    polygon->AddPoint(190, 10);
    polygon->AddPoint(190, 50);
    canvas->GetRootObject()->Append(polygon);
    // Edges are half-open: the marker covers [45, 55) and the background [0, 200) by [0, 100), so
    // 55 and 200 fall outside. (185, 15) is inside the triangle because 15 <= 185 - 140. (155, 45)
    // is outside because 45 > 15, so it hits the background.
    struct Row {
        double x, y;
        a2dCanvasObject* expected;
    } rows[] = {
        {50, 40, marker},          {45, 35, marker},   {54.9, 44.9, marker},  {55, 40, background},
        {44.9, 40, background},    {185, 15, polygon}, {155, 45, background}, {0, 0, background},
        {199.5, 99.5, background}, {200, 50, nullptr}, {-1, 10, nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(canvas->HitTestWorld(row.x, row.y), row.expected) << row.x << "," << row.y;
    // With origin (30, 20), window point (20, 20) is world (50, 40), the marker's centre.
    canvas->SetOrigin(30, 20);
    EXPECT_EQ(canvas->HitTestWorld(canvas->WindowToWorldX(20), canvas->WindowToWorldY(20)), marker);
}

TEST_F(CanvasLayer, ObjectLivesUntilItsLastReferenceGoes)
{
    bool freed = false;
    auto* object = new Tracked(Solid(10, 10, 0, 255, 0), 20, 20, &freed);
    canvas->GetRootObject()->Append(object);
    // The tool's current-object reference keeps the object alive after the root lets go of it.
    tool->SetCurrentObject(object);
    ASSERT_TRUE(tool->EnterBusyMode());
    EXPECT_TRUE(canvas->GetRootObject()->ReleaseChild(object));
    EXPECT_FALSE(canvas->GetRootObject()->HasChild(object));
    EXPECT_FALSE(freed);
    // Dragging and finishing an object that left the canvas is harmless.
    tool->DragAbsolute(30, 35);
    EXPECT_EQ(object->GetPosX(), 30);
    tool->FinishBusyMode();
    // The tool's reference is the last one, so dropping it frees the object here.
    tool->SetCurrentObject(nullptr);
    EXPECT_TRUE(freed);
}

TEST_F(CanvasLayer, ReleasingAllChildrenFreesOnlyUnheldObjects)
{
    bool freedA = false, freedB = false;
    auto* a = new Tracked(Solid(10, 10, 0, 255, 0), 20, 20, &freedA);
    auto* b = new Tracked(Solid(10, 10, 0, 255, 0), 60, 20, &freedB);
    canvas->GetRootObject()->Append(a);
    canvas->GetRootObject()->Append(b);
    // An outside smart pointer holds b through ReleaseChildren. a is held only by the root, so it
    // is freed at once.
    a2dSmrtPtr<a2dCanvasObject> hold(b);
    canvas->GetRootObject()->ReleaseChildren();
    EXPECT_TRUE(freedA);
    EXPECT_FALSE(freedB);
    hold = nullptr;
    EXPECT_TRUE(freedB);
}

// The chain: tool first; a skipped event goes to the base handling, which
// passes on only plain motion and events of an inactive tool.
TEST_F(CanvasLayer, EventChainReachesTheCanvasHandlerAtMostOnce)
{
    // Each row sends one event at window (5, 5), over the background, and counts calls to the
    // canvas handler. Skipped presses, drag motions and wheel events stop in the base handling.
    // Plain motion and events of an inactive tool go on. A plain motion that is handed over is
    // counted twice: once directly, and once more after the canvas handler's own Skip.
    struct Row {
        const char* name;
        ToolAction action;
        bool active;
        wxEventType type;
        bool left;
        size_t canvasCalls;
    } rows[] = {
        {"consumed press", CONSUME, true, wxEVT_LEFT_DOWN, true, 0},
        {"skipped press ends in the base", SKIP, true, wxEVT_LEFT_DOWN, true, 0},
        {"press handed over", HAND_TO_CANVAS, true, wxEVT_LEFT_DOWN, true, 1},
        {"release handed over", HAND_TO_CANVAS, true, wxEVT_LEFT_UP, false, 1},
        {"skipped plain motion goes on", SKIP, true, wxEVT_MOTION, false, 1},
        {"plain motion handed over and skipped", HAND_TO_CANVAS, true, wxEVT_MOTION, false, 2},
        {"consumed plain motion", CONSUME, true, wxEVT_MOTION, false, 0},
        {"skipped drag motion ends", SKIP, true, wxEVT_MOTION, true, 0},
        {"drag motion handed over", HAND_TO_CANVAS, true, wxEVT_MOTION, true, 1},
        {"inactive tool passes on", SKIP, false, wxEVT_LEFT_DOWN, true, 1},
        {"skipped wheel ends", SKIP, true, wxEVT_MOUSEWHEEL, false, 0},
    };
    for (const Row& row : rows) {
        canvas->seen.clear();
        tool->action = row.action;
        // Set on every row, so the one inactive row affects only itself.
        tool->SetActive(row.active);
        wxMouseEvent event = Mouse(row.type, 5, 5, row.left);
        Send(event);
        EXPECT_EQ(canvas->seen.size(), row.canvasCalls) << row.name;
    }
}

TEST_F(CanvasLayer, PressOnAnUndraggableObjectDropsTheCurrentObjectOnlyWhenSkipped)
{
    // Under SKIP, a press on the undraggable background selects it in the tool, and the base
    // handling then clears it; on the draggable marker the selection stays. Under CONSUME the base
    // never sees the press, so the background stays current.
    tool->action = SKIP;
    wxMouseEvent press = Mouse(wxEVT_LEFT_DOWN, 5, 5, true);  // background, not draggable
    Send(press);
    EXPECT_EQ(tool->GetCurrentObject(), nullptr);
    wxMouseEvent onMarker = Mouse(wxEVT_LEFT_DOWN, 50, 40, true);
    Send(onMarker);
    EXPECT_EQ(tool->GetCurrentObject(), marker);  // draggable: kept
    tool->action = CONSUME;
    wxMouseEvent consumed = Mouse(wxEVT_LEFT_DOWN, 5, 5, true);
    Send(consumed);
    EXPECT_EQ(tool->GetCurrentObject(), background);
}

TEST_F(CanvasLayer, KeysGoToTheToolFirst)
{
    // The left arrow stops in the tool. 'A' is skipped, reaches the canvas, and is the only key
    // recorded.
    wxKeyEvent left(wxEVT_KEY_DOWN);
    left.m_keyCode = WXK_LEFT;
    Send(left);
    wxKeyEvent letter(wxEVT_KEY_DOWN);
    letter.m_keyCode = 'A';
    Send(letter);
    EXPECT_EQ(canvas->keys, std::vector<int>{'A'});
}

TEST_F(CanvasLayer, DragMovesTheObjectFromItsStart)
{
    tool->SetCurrentObject(marker);
    // Entering busy mode records the object's position as the drag start.
    ASSERT_TRUE(tool->EnterBusyMode());
    EXPECT_TRUE(tool->GetBusy());
    EXPECT_EQ(tool->GetStartX(), 50);
    EXPECT_EQ(tool->GetStartY(), 40);
    // DragAbsolute places the object at (70, 60), so afterwards the marker is found there and the
    // background shows at its old spot.
    tool->DragAbsolute(70, 60);
    tool->FinishBusyMode();
    EXPECT_FALSE(tool->GetBusy());
    EXPECT_EQ(canvas->HitTestWorld(70, 60), marker);
    EXPECT_EQ(canvas->HitTestWorld(50, 40), background);
}

TEST_F(CanvasLayer, PaintsChildrenInOrderFromTheScrollOrigin)
{
    // The label is attached to the marker, so painting also covers a child of an object.
    auto* label = new a2dVisibleProperty(nullptr, 0, 0, a2dFont(10.0));
    marker->Append(label);
    wxBitmap bitmap(200, 100);
    // Paints the whole 200x100 window into bitmap through a memory DC. The DC is destroyed when
    // the lambda returns, before the bitmap is read.
    auto paint = [&] {
        wxMemoryDC dc(bitmap);
        canvas->PaintArea(dc, wxRect(0, 0, 200, 100));
    };
    paint();
    wxImage shot = bitmap.ConvertToImage();
    EXPECT_EQ(shot.GetRed(50, 40), 255);   // marker over the background
    EXPECT_EQ(shot.GetBlue(10, 10), 255);  // background
    EXPECT_EQ(shot.GetRed(10, 10), 0);
    // With origin (20, 10), world (50, 40) lands at window (30, 30). Window (50, 40) shows world
    // (70, 50), which is background blue.
    canvas->SetOrigin(20, 10);
    paint();
    shot = bitmap.ConvertToImage();
    EXPECT_EQ(shot.GetRed(30, 30), 255);  // world (50, 40)
    EXPECT_EQ(shot.GetRed(50, 40), 0);
}

// Each repaint patch shows the picture's own pixels at that spot, whatever the
// patch and the scroll origin.
TEST_F(CanvasLayer, PartialRepaintsShowThePictureUnderThePatch)
{
    wxImage picture = TexturedPicture(200, 100);
    background->SetImage(picture, 200, 100);
    // The marker is hidden, so only the background picture is compared.
    marker->SetVisible(false);
    struct Row {
        int ox, oy;
        wxRect area;
    } rows[] = {
        {0, 0, wxRect(0, 0, 200, 100)},    {0, 0, wxRect(50, 30, 20, 15)},
        {0, 0, wxRect(190, 90, 10, 10)},   {20, 10, wxRect(0, 0, 200, 100)},
        {20, 10, wxRect(5, 5, 30, 20)},    {20, 10, wxRect(150, 70, 30, 20)},
        {150, 60, wxRect(0, 0, 200, 100)}, {150, 60, wxRect(10, 10, 20, 20)},
    };
    // Window pixel (x, y) must show picture pixel (x + ox, y + oy), or the canvas background
    // colour where that lies past 200x100. With origin (150, 60), window (60, 50) maps to (210,
    // 110) and must show the background. Only pixels inside the area are checked, since the rest
    // of the bitmap is never painted.
    for (const Row& row : rows) {
        canvas->SetOrigin(row.ox, row.oy);
        wxBitmap bitmap(200, 100);
        {
            wxMemoryDC dc(bitmap);
            canvas->PaintArea(dc, row.area);
        }
        wxImage shot = bitmap.ConvertToImage();
        wxColour back = canvas->GetBackgroundColour();
        int wrong = 0;
        // GetBottom and GetRight are the last row and column inside the rectangle, hence the + 1.
        for (int y = row.area.y; y < row.area.GetBottom() + 1; ++y) {
            for (int x = row.area.x; x < row.area.GetRight() + 1; ++x) {
                int px = x + row.ox, py = y + row.oy;
                // No origin in these rows is negative, so only the far edges need testing.
                bool inside = px < 200 && py < 100;
                wxColour want = inside ? wxColour(picture.GetRed(px, py), picture.GetGreen(px, py),
                                                  picture.GetBlue(px, py))
                                       : back;
                if (wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) != want)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "origin " << row.ox << "," << row.oy << " area " << row.area.x << ","
                            << row.area.y << " " << row.area.width << "x" << row.area.height;
    }
}

TEST_F(CanvasLayer, ConstrainedScrollStaysInsideTheDocument)
{
    // Targets beyond the 200x100 document are clamped: x to 0..199 and y to 0..99. So (-5, 30)
    // becomes (0, 30), and (1000, 1000) becomes (199, 99).
    canvas->ScrollWindowConstrained(-5, 30);
    EXPECT_EQ(canvas->GetOriginX(), 0);
    EXPECT_EQ(canvas->GetOriginY(), 30);
    canvas->ScrollWindowConstrained(1000, 1000);
    EXPECT_EQ(canvas->GetOriginX(), 199);
    EXPECT_EQ(canvas->GetOriginY(), 99);
}

TEST_F(CanvasLayer, StockCursorsAreSharedInstances)
{
    // The same stock id returns the same instance and different ids do not. A cursor set on the
    // canvas keeps that identity.
    EXPECT_TRUE(
        a2dArtProvider::GetCursor(a2dCURSOR_ARROW).IsSameAs(a2dArtProvider::GetCursor(a2dCURSOR_ARROW)));
    EXPECT_FALSE(
        a2dArtProvider::GetCursor(a2dCURSOR_ARROW).IsSameAs(a2dArtProvider::GetCursor(a2dCURSOR_DRAG)));
    canvas->SetCursor(a2dArtProvider::GetCursor(a2dCURSOR_DRAG));
    EXPECT_TRUE(canvas->GetCursor().IsSameAs(a2dArtProvider::GetCursor(a2dCURSOR_DRAG)));
}

}  // namespace
