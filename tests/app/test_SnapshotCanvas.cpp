// A snapshot canvas with its cursor tool on a real display, fed synthetic
// mouse and key events, against a frame stand-in that records every call.
#include "GuiTest.h"
#include "ModalCloser.h"
#include "PictureOracle.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"
#include "SnapshotCursorTool.h"
#include "ViewPixels.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the host frame. Every call the canvas makes is logged as a short string, and the
// three notification events are routed to OnEvent and logged too, so a test compares one list
// against its expected calls.
class FakeFrame : public CSnapshotHost, public wxEvtHandler {
public:
    FakeFrame()
    {
        // The canvas posts its notifications to GetEventSink, which returns this object; these
        // bindings route them to OnEvent.
        for (wxEventType type : {EVT_POINT_OVERLAP, EVT_ADD_POINT_FAILED, EVT_SNAPSHOT_POINT_PICKED})
            Bind(wxEventTypeTag<wxCommandEvent>(type), &FakeFrame::OnEvent, this);
        // Pick geometry of the auxiliary camera: a circle centred at (200, 150) with radius 150 on
        // the 400 x 300 picture, and tilt from 0 to 90.
        camera.centerX = 200;
        camera.centerY = 150;
        camera.radius = 150;
        camera.minTilt = 0;
        camera.maxTilt = 90;
    }
    int32_t GetEditMode() const override { return mode; }
    bool IsFullView() const override { return full; }
    bool IsPickingSnapshotPoint() const override { return picking; }
    // Tests copy this into SetPointsDraggable after they change picking or mode.
    bool CanDragPoints() const override { return !picking && mode != EDIT_MODE_DELETE; }
    CSnapshotCanvas* GetAuxiliaryCanvas() const override { return auxiliary; }
    // The const_cast only hands out the member's address from a const method.
    CameraEntry* GetAuxiliaryCamera() const override { return const_cast<CameraEntry*>(&camera); }
    void ToAuxiliaryPicture(int32_t*, int32_t*) override {}
    void AddPoint(wxWindow*, int32_t x, int32_t y) override { Log("add " + Pos(x, y)); }
    void MovePoint(wxWindow*, PointRecord* p, int32_t x, int32_t y) override
    {
        Log("move " + std::to_string(p->number) + " " + Pos(x, y));
    }
    // Logs first, then runs the optional hook, which lets a test change the canvas in the middle
    // of a drop, then returns convertResult; a non-zero result is expected to come back as an EVT
    // failed entry with the same code.
    int32_t ConvertSuggestion(wxWindow*, PointRecord* s, int32_t x, int32_t y) override
    {
        Log("convert " + std::to_string(s->number) + " " + Pos(x, y));
        if (onConvert)
            onConvert(s);
        return convertResult;
    }
    void DeletePoints(wxWindow*, CPointList* list) override
    {
        std::string text = "delete";
        for (PointRecord* p : *list)
            text += " " + std::to_string(p->number);
        Log(text);
    }
    void SetOverviewPosition(CSnapshotCanvas*, int32_t x, int32_t y) override
    {
        Log("overview " + Pos(x, y));
    }
    void SetViewOffset(CSnapshotCanvas*, int32_t x, int32_t y) override { Log("offset " + Pos(x, y)); }
    wxEvtHandler* GetEventSink() override { return this; }

    void OnEvent(wxCommandEvent& event)
    {
        if (event.GetEventType() == EVT_POINT_OVERLAP) {
            Log("EVT overlap");
        } else if (event.GetEventType() == EVT_ADD_POINT_FAILED) {
            Log("EVT failed " + std::to_string(ClientDataToCode(event.GetClientData())));
        } else {
            // The picked event carries a heap record; the unique_ptr takes it and frees it after
            // the copy into picked.
            std::unique_ptr<PanTiltRecord> record(static_cast<PanTiltRecord*>(event.GetClientData()));
            picked.push_back(*record);
            Log("EVT picked");
        }
    }
    std::vector<std::string> Take()
    {
        // Pending events are processed first, so events the canvas queued are logged before the
        // list is handed over; the swap leaves calls empty for the next gesture.
        wxTheApp->ProcessPendingEvents();
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    void Log(const std::string& s) { calls.push_back(s); }
    static std::string Pos(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

    // Defaults are add mode, regional view and no picking; tests set these per case.
    int32_t mode = EDIT_MODE_ADD;
    bool full = false;
    bool picking = false;
    CSnapshotCanvas* auxiliary = nullptr;
    CameraEntry camera;
    // Zero means the conversion was accepted; the refused case sets 3.
    int32_t convertResult = 0;
    std::function<void(PointRecord*)> onConvert;
    std::vector<std::string> calls;
    std::vector<PanTiltRecord> picked;
};

using Calls = std::vector<std::string>;

class SnapshotCanvasTest : public ::testing::Test {
public:
    void SetUp() override
    {
        window = new wxFrame(nullptr, wxID_ANY, "canvas", wxDefaultPosition, wxSize(500, 400));
        // A frame stretches its only child: the view panel sits in another one.
        auto* outer = new wxPanel(window, wxID_ANY);
        // The panel is 200 x 150 at the origin, so it shows only the top-left 200 x 150 of the 400
        // x 300 canvas.
        panel = new wxPanel(outer, wxID_ANY, wxPoint(0, 0), wxSize(200, 150));
        wxImage picture(400, 300);
        // One flat colour, so the picture itself draws nothing that a marker check could mistake
        // for a marker.
        picture.SetRGB(wxRect(0, 0, 400, 300), 40, 60, 80);
        canvas = new CSnapshotCanvas(panel, &frame, wxSize(400, 300), picture);
        // The canvas starts as the auxiliary canvas, so pick mode acts on it unless a case clears
        // this.
        frame.auxiliary = canvas;
        window->Show();
        for (int i = 0; i < 4; ++i)
            points[i] = PointRecord{50 + 60 * i, 100, i + 1, 0};
        // Two suggestions at (50, 200) and (80, 200), numbered 1 and 2.
        suggested[0] = PointRecord{50, 200, 1, 0};
        suggested[1] = PointRecord{80, 200, 2, 0};
    }
    void TearDown() override
    {
        // A top-level window is destroyed on idle, so events are pumped to let the teardown
        // finish. Table tests call TearDown and then SetUp to get a fresh canvas per row, while
        // the FakeFrame member lives on.
        window->Destroy();
        PumpEvents(2);
    }
    // The list holds pointers into the fixture's points, which must stay alive while the canvas
    // uses them.
    CPointList List(std::initializer_list<int> indexes)
    {
        CPointList list;
        for (int i : indexes)
            list.Append(&points[i]);
        return list;
    }
    // left is the button state the event carries; Release passes false because the button is up
    // once it is released.
    void Mouse(wxEventType type, int x, int y, bool left) { SendMouse(canvas, type, wxPoint(x, y), left); }
    void Press(int x, int y) { Mouse(wxEVT_LEFT_DOWN, x, y, true); }
    void Drag(int x, int y) { Mouse(wxEVT_MOTION, x, y, true); }
    void Release(int x, int y) { Mouse(wxEVT_LEFT_UP, x, y, false); }
    void Click(int x, int y)
    {
        Press(x, y);
        Release(x, y);
    }
    std::vector<wxString> Labels() const
    {
        std::vector<wxString> labels;
        // Labels come back in the canvas's marker order, which the relabelling test compares
        // against.
        for (CCalibratingPoint* m : canvas->GetPointMarkers())
            labels.push_back(m->GetLabel());
        return labels;
    }

    FakeFrame frame;
    wxFrame* window = nullptr;
    wxPanel* panel = nullptr;
    CSnapshotCanvas* canvas = nullptr;
    PointRecord points[4];
    PointRecord suggested[2];
};

TEST_F(SnapshotCanvasTest, LabelsFollowOnlyTheRelabellingOperations)
{
    CPointList first = List({0, 1, 2});
    canvas->AddMarkers(&first);
    EXPECT_EQ(Labels(), (std::vector<wxString>{"1", "2", "3"}));
    // The model renumbers after a delete; only relabelling operations show it.
    points[2].number = 2;
    // Removing point 2's marker on its own leaves the old label "3" on the last marker.
    canvas->ToggleMarker(&points[1], CONVERTED_PAIR_REMOVE);
    EXPECT_EQ(Labels(), (std::vector<wxString>{"1", "3"}));
    // UpdateLabels reads the numbers again, giving 1 and 2.
    canvas->UpdateLabels();
    EXPECT_EQ(Labels(), (std::vector<wxString>{"1", "2"}));
    // Back to three points numbered 1, 2 and 3 before point 2's marker is added back with
    // relabelling.
    points[2].number = 3;
    points[1].number = 2;
    canvas->AddMarkerAndRelabel(&points[1]);
    EXPECT_EQ(Labels(), (std::vector<wxString>{"1", "2", "3"}));
    // The model renumbers again before point 2's marker goes, and the relabelling removal shows 1
    // and 2.
    points[2].number = 2;
    canvas->RemoveMarkerAndRelabel(&points[1]);
    EXPECT_EQ(Labels(), (std::vector<wxString>{"1", "2"}));
}

TEST_F(SnapshotCanvasTest, MarkerPastTheEndIsAppendedAndStaysRemovable)
{
    // Number 9 with no markers yet lies past any position, and the marker is still appended.
    points[3].number = 9;
    canvas->AddMarker(&points[3]);
    ASSERT_EQ(canvas->GetPointMarkers().size(), 1u);
    CPointList gone = List({3});
    canvas->RemoveMarkers(&gone);
    EXPECT_TRUE(canvas->GetPointMarkers().empty());
    // Only the background and the outline are left on the canvas.
    EXPECT_EQ(canvas->GetRootObject()->GetChildren().size(), 2u);
}

TEST_F(SnapshotCanvasTest, ClearMarkersKeepsSuggestionsAndOutline)
{
    CPointList all = List({0, 1, 2});
    canvas->AddMarkers(&all);
    CPointList suggestions;
    suggestions.Append(&suggested[0]);
    canvas->SetSuggestions(&suggestions);
    CPointList outline = List({0, 2});
    // Number 9 has no marker, so the outline drops it and keeps 2 points.
    PointRecord unmatched{7, 7, 9, 0};
    outline.Append(&unmatched);
    canvas->SetOutline(&outline);
    ASSERT_EQ(canvas->GetOutline()->GetCount(), 2u);  // only points with a marker
    // The outline's second point is points[2], at (170, 100).
    EXPECT_EQ(canvas->GetOutline()->GetPoints()[1], wxRealPoint(170, 100));
    canvas->ClearMarkers();
    EXPECT_TRUE(canvas->GetPointMarkers().empty());
    EXPECT_EQ(canvas->GetSuggestionMarkers().size(), 1u);
    // The outline object stays but loses its points along with the markers.
    EXPECT_EQ(canvas->GetOutline()->GetCount(), 0u);
}

// (mode, view, pick, gesture) -> the frame calls and events it gives.
TEST_F(SnapshotCanvasTest, GestureTable)
{
    // Each row sets the host state and replays one gesture on a fresh canvas. The canvas has
    // markers for points 1 and 2 at (50, 100) and (110, 100) and a suggestion at (50, 200), and
    // the row compares the logged calls.
    struct Row {
        const char* name;
        int mode;
        bool full, picking, onAuxiliary;
        std::function<void(SnapshotCanvasTest&)> gesture;
        Calls expected;
    } rows[] = {
        {"add on free space",
         EDIT_MODE_ADD,
         false,
         false,
         true,
         [](auto& t) { t.Click(20, 30); },
         {"add 20,30"}},
        {"no edit mode", EDIT_MODE_NONE, false, false, true, [](auto& t) { t.Click(20, 30); }, {}},
        {"click on a marker adds nothing",
         EDIT_MODE_ADD,
         false,
         false,
         true,
         [](auto& t) { t.Click(50, 100); },
         {}},
        {"pan in regional view",
         EDIT_MODE_ADD,
         false,
         false,
         true,
         [](auto& t) {
             // A pan moves the view against the pointer: the pointer moves by (-10, -5) from (100,
             // 100) to (90, 95), so overview and offset both get (10, 5).
             t.Press(100, 100);
             t.Drag(90, 95);
             t.Release(90, 95);
         },
         {"overview 10,5", "offset 10,5"}},
        {"same gesture in full view adds",
         EDIT_MODE_ADD,
         true,
         false,
         true,
         [](auto& t) {
             // In full view the same motion doesn't pan, and the release point adds a point.
             t.Press(100, 100);
             t.Drag(90, 95);
             t.Release(90, 95);
         },
         {"add 90,95"}},
        {"drag a marker",
         EDIT_MODE_ADD,
         false,
         false,
         true,
         [](auto& t) {
             // Dragging point 1 from (50, 100) reports only its new place, (70, 120).
             t.Press(50, 100);
             t.Drag(70, 120);
             t.Release(70, 120);
         },
         {"move 1 70,120"}},
        {"press and release on one pixel of a marker",
         EDIT_MODE_ADD,
         false,
         false,
         true,
         [](auto& t) {
             // Moving away and back, then releasing on the press pixel of the marker, moves
             // nothing.
             t.Press(52, 101);
             t.Drag(55, 101);
             t.Drag(52, 101);
             t.Release(52, 101);
         },
         {}},
        {"drag past the edge stops on the last pixel",
         EDIT_MODE_ADD,
         true,
         false,
         true,
         [](auto& t) {
             // Clamped into the 400 x 300 picture: x -500 becomes 0 and y 900 becomes 299.
             t.Press(50, 100);
             t.Drag(-500, 900);
             t.Release(-500, 900);
         },
         {"move 1 0,299"}},
        {"delete mode: press on A, release on B deletes A",
         EDIT_MODE_DELETE,
         false,
         false,
         true,
         [](auto& t) {
             // In delete mode the press chooses the point, so releasing on point 2 at (110, 100)
             // still deletes point 1.
             t.Press(50, 100);
             t.Release(110, 100);
         },
         {"delete 1"}},
        {"delete mode: release off the markers",
         EDIT_MODE_DELETE,
         true,
         false,
         true,
         [](auto& t) {
             // Released on free space, so the delete is dropped.
             t.Press(50, 100);
             t.Release(20, 20);
         },
         {}},
        {"delete mode: click on a suggestion",
         EDIT_MODE_DELETE,
         true,
         false,
         true,
         [](auto& t) { t.Click(50, 200); },
         {}},
        {"pick on the same pixel",
         EDIT_MODE_ADD,
         true,
         true,
         true,
         [](auto& t) { t.Click(350, 150); },
         {"EVT picked"}},
        {"pick one pixel off",
         EDIT_MODE_ADD,
         true,
         true,
         true,
         [](auto& t) {
             // A pick needs the release on the press pixel; one pixel off picks nothing.
             t.Press(350, 150);
             t.Release(351, 150);
         },
         {}},
        {"pick on a marker",
         EDIT_MODE_ADD,
         true,
         true,
         true,
         [](auto& t) { t.Click(50, 100); },
         {"EVT picked"}},
        {"pick mode on the controller canvas only pans",
         EDIT_MODE_ADD,
         false,
         true,
         false,
         [](auto& t) {
             // On a canvas that is not the auxiliary one, pick mode pans: the pointer moves (-5,
             // -10), the offsets get (5, 10), and the click adds nothing.
             t.Press(100, 100);
             t.Drag(95, 90);
             t.Release(95, 90);
             t.Click(20, 30);
         },
         {"overview 5,10", "offset 5,10"}},
    };
    for (Row& row : rows) {
        // A fresh window and canvas for each row; the FakeFrame member is not rebuilt, so its
        // state is set again below.
        TearDown();
        SetUp();
        CPointList markers = List({0, 1});
        canvas->AddMarkers(&markers);
        CPointList suggestions;
        suggestions.Append(&suggested[0]);
        canvas->SetSuggestions(&suggestions);
        frame.mode = row.mode;
        frame.full = row.full;
        frame.picking = row.picking;
        frame.auxiliary = row.onAuxiliary ? canvas : nullptr;
        // Draggability is pushed into the canvas from the host's rule after mode and picking are
        // set.
        canvas->SetPointsDraggable(frame.CanDragPoints());
        row.gesture(*this);
        // Take also drains queued events, so notifications posted by the gesture appear in the
        // list.
        EXPECT_EQ(frame.Take(), row.expected) << row.name;
    }
}

// The panel shows the canvas's top-left 200 x 150 pixels. A release acts
// only where the panel shows the picture, and only the gesture's own motion
// makes it a pan: other events with the button down leave it one.
TEST_F(SnapshotCanvasTest, AReleaseActsOnlyOnWhatThePanelShowsAndAfterNoPan)
{
    // A wheel notch with the left button down, sent straight to the canvas's handler.
    auto wheel = [](SnapshotCanvasTest& t, int x, int y) {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.SetPosition(wxPoint(x, y));
        event.m_leftDown = true;
        event.m_wheelRotation = -120;
        event.m_wheelDelta = 120;
        event.SetEventObject(t.canvas);
        t.canvas->GetEventHandler()->ProcessEvent(event);
    };
    struct Row {
        const char* name;
        int mode;
        bool picking;
        std::function<void(SnapshotCanvasTest&)> gesture;
        Calls expected;
    } rows[] = {
        {"a click released beside the panel",
         EDIT_MODE_ADD,
         false,
         [](auto& t) {
             // x 250 lies past the panel's 200-pixel width, so nothing is added.
             t.Press(100, 100);
             t.Release(250, 100);
         },
         {}},
        {"a click released below the panel",
         EDIT_MODE_ADD,
         false,
         [](auto& t) {
             t.Press(100, 100);
             // y 200 lies below the panel's 150-pixel height.
             t.Release(100, 200);
         },
         {}},
        {"a click released on the panel's last pixel",
         EDIT_MODE_ADD,
         false,
         [](auto& t) {
             // (199, 149) is the last pixel shown, so the add goes through at the release point.
             t.Press(100, 100);
             t.Release(199, 149);
         },
         {"add 199,149"}},
        {"a marker pressed, released on a marker beside the panel",
         EDIT_MODE_DELETE,
         false,
         [](auto& t) {
             // Point 4 was moved to (230, 100), beside the panel, so releasing on it deletes
             // nothing.
             t.Press(50, 100);
             t.Release(230, 100);
         },
         {}},
        {"a pan with a wheel notch before the release",
         EDIT_MODE_ADD,
         false,
         [wheel](auto& t) {
             // A wheel event with the button down, between the motion and the release, leaves the
             // gesture a pan.
             t.Press(100, 100);
             t.Drag(90, 95);
             wheel(t, 90, 95);
             t.Release(90, 95);
         },
         {"overview 10,5", "offset 10,5"}},
        {"a pan with a right click before the release",
         EDIT_MODE_ADD,
         false,
         [](auto& t) {
             // A right click between the motion and the release leaves the gesture a pan too.
             t.Press(100, 100);
             t.Drag(90, 95);
             t.Mouse(wxEVT_RIGHT_DOWN, 90, 95, true);
             t.Mouse(wxEVT_RIGHT_UP, 90, 95, true);
             t.Release(90, 95);
         },
         {"overview 10,5", "offset 10,5"}},
        {"a pick's pan with a wheel notch before the release",
         EDIT_MODE_ADD,
         true,
         [wheel](auto& t) {
             // Pick mode on the auxiliary canvas in regional view: the motion makes this a pan,
             // not a pick.
             t.Press(100, 100);
             t.Drag(90, 95);
             wheel(t, 90, 95);
             t.Release(90, 95);
         },
         {"overview 10,5", "offset 10,5"}},
    };
    for (Row& row : rows) {
        TearDown();
        SetUp();
        points[3].x = 230;  // beside the panel
        // Markers for points 1, 2 and 4.
        CPointList markers = List({0, 1, 3});
        canvas->AddMarkers(&markers);
        frame.mode = row.mode;
        frame.picking = row.picking;
        canvas->SetPointsDraggable(frame.CanDragPoints());
        row.gesture(*this);
        EXPECT_EQ(frame.Take(), row.expected) << row.name;
    }
}

TEST_F(SnapshotCanvasTest, PickGivesPanAndTiltOfTheAuxiliaryCamera)
{
    frame.picking = true;
    Click(350, 150);  // right of the pick centre, on the rim
    frame.Take();
    ASSERT_EQ(frame.picked.size(), 1u);
    // 150 pixels right of the centre (200, 150) equals the radius, and the result is pan 90, tilt
    // 0.
    EXPECT_NEAR(frame.picked[0].pan, 90.0, 1e-9);
    EXPECT_NEAR(frame.picked[0].tilt, 0.0, 1e-9);
    // With radius 0 the record is exactly (1, 1).
    frame.camera.radius = 0;
    Click(350, 150);
    frame.Take();
    ASSERT_EQ(frame.picked.size(), 2u);
    EXPECT_EQ(frame.picked[1].pan, 1.0);
    EXPECT_EQ(frame.picked[1].tilt, 1.0);
}

TEST_F(SnapshotCanvasTest, ClickAfterAPanThatEndedOverAMarkerIsNotLost)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    Press(100, 150);
    Drag(70, 130);    // pans by (30, 20): world (50, 100) is now under (20, 80)
    Release(20, 80);  // over the marker: the canvas never sees this release
    frame.Take();
    // The lost release must not leave the tool in the middle of a pan: the next click on free
    // space adds at its own point.
    Click(150, 20);
    EXPECT_EQ(frame.Take(), (Calls{"add 150,20"}));
}

TEST_F(SnapshotCanvasTest, SuggestionDropsOnPointsAndOnSuggestions)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    CPointList suggestions;
    suggestions.Append(&suggested[0]);
    suggestions.Append(&suggested[1]);
    canvas->SetSuggestions(&suggestions);
    // Onto the point marker: refused and put back.
    Press(80, 200);
    Drag(60, 105);
    Release(60, 105);
    EXPECT_EQ(frame.Take(), (Calls{"EVT overlap"}));
    EXPECT_EQ(canvas->GetSuggestionMarkers()[1]->GetPosX(), 80);
    EXPECT_EQ(canvas->GetSuggestionMarkers()[1]->GetPosY(), 200);
    // Next to the other suggestion: allowed. The conversion's notification
    // takes the dragged marker off the canvas in the middle of the drop.
    PointRecord made{58, 205, 2, 0};
    // The hook converts the suggestion while the tool is still handling the drop, so the tool must
    // not touch that marker afterwards.
    frame.onConvert = [&](PointRecord* s) { canvas->ConvertSuggestionMarker(s, &made); };
    Press(80, 200);
    Drag(58, 205);
    Release(58, 205);
    EXPECT_EQ(frame.Take(), (Calls{"convert 2 58,205"}));
    // One suggestion is left, plus a second point marker for the point that was made.
    EXPECT_EQ(canvas->GetSuggestionMarkers().size(), 1u);
    EXPECT_EQ(canvas->GetPointMarkers().size(), 2u);
    // A refused conversion puts the marker back and says why.
    frame.onConvert = nullptr;
    frame.convertResult = 3;
    // Suggestion 1 is dropped on free space with convertResult 3: the convert is logged, then the
    // failure event with code 3, and the marker goes back to x 50.
    Press(50, 200);
    Drag(150, 250);
    Release(150, 250);
    EXPECT_EQ(frame.Take(), (Calls{"convert 1 150,250", "EVT failed 3"}));
    EXPECT_EQ(canvas->GetSuggestionMarkers()[0]->GetPosX(), 50);
}

// A drag released where it was pressed drops nothing and puts the marker back
// on its point; a suggestion replaced during the drag (its point freed) is
// left alone.
TEST_F(SnapshotCanvasTest, ADragThatDropsNothingPutsItsMarkerBack)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    Press(50, 100);
    Drag(120, 20);
    // Released back on the press point after moving away: no move call, and the marker stands at
    // (50, 100).
    Release(50, 100);
    EXPECT_EQ(frame.Take(), Calls{});
    EXPECT_EQ(canvas->GetPointMarkers()[0]->GetPosX(), 50);
    EXPECT_EQ(canvas->GetPointMarkers()[0]->GetPosY(), 100);

    // A heap record, so it can be freed in the middle of the drag.
    auto* old = new PointRecord{80, 200, 1, 0};
    CPointList first;
    first.Append(old);
    canvas->SetSuggestions(&first);
    Press(80, 200);
    Drag(150, 250);
    CPointList next;
    next.Append(&suggested[1]);
    // The suggestions are replaced and the dragged marker's point is freed while the drag is still
    // held.
    canvas->SetSuggestions(&next);
    delete old;
    Release(80, 200);
    EXPECT_EQ(frame.Take(), Calls{});
    ASSERT_EQ(canvas->GetSuggestionMarkers().size(), 1u);
    // The remaining marker belongs to the new suggestion.
    EXPECT_EQ(canvas->GetSuggestionMarkers()[0]->GetPoint(), &suggested[1]);
}

// However a drag ends without its own release, the marker stands on its
// point, nothing is dropped, added or panned by the rest of the gesture, and
// the next press drags again.
TEST_F(SnapshotCanvasTest, ADragEndedWithoutItsReleaseLeavesItsMarkerOnItsPoint)
{
    // Each case interrupts a held drag of point 1 from (50, 100) toward (120, 130) and gives where
    // the marker's point is afterwards.
    const struct {
        const char* name;
        std::function<void(SnapshotCanvasTest&)> interrupt;
        wxPoint home;  // where the marker's point is afterwards
    } cases[] = {
        {"the mouse capture lost",
         [](auto& t) {
             // The lost-capture, focus and key events are sent straight to the canvas's handler.
             wxMouseCaptureLostEvent lost(t.canvas->GetId());
             lost.SetEventObject(t.canvas);
             t.canvas->GetEventHandler()->ProcessEvent(lost);
         },
         {50, 100}},
        {"the focus lost",
         [](auto& t) {
             wxFocusEvent lost(wxEVT_KILL_FOCUS, t.canvas->GetId());
             lost.SetEventObject(t.canvas);
             t.canvas->GetEventHandler()->ProcessEvent(lost);
         },
         {50, 100}},
        {"a key typed",
         [](auto& t) {
             wxKeyEvent key(wxEVT_KEY_DOWN);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(t.canvas);
             t.canvas->GetEventHandler()->ProcessEvent(key);
         },
         {50, 100}},
        {"a modal window opened",
         [](auto& t) {
             CModalCloser closer;
             wxDialog box(t.window, wxID_ANY, "box");
             box.ShowModal();
             // The closer is expected to have closed exactly one modal window while ShowModal ran.
             EXPECT_EQ(closer.Closed().size(), 1u);
         },
         {50, 100}},
        {"a second press, its release lost", [](auto& t) { t.Press(20, 30); }, {50, 100}},
        {"the button up without a release",
         [](auto& t) { t.Mouse(wxEVT_MOTION, 130, 130, false); },
         {50, 100}},
        {"its point moved (its move undone)",
         [](auto& t) {
             // The point moves to x 60 and its marker is placed on it, so home becomes (60, 100).
             t.points[0].x = 60;
             t.canvas->PlaceMarker(&t.points[0]);
         },
         {60, 100}},
        {"its canvas built again",
         [](auto& t) {
             // The canvas is deleted in the middle of the drag and rebuilt with markers for points
             // 1 and 2; home is the point's unchanged place.
             delete t.canvas;
             t.canvas = new CSnapshotCanvas(t.panel, &t.frame, wxSize(400, 300), wxImage(400, 300));
             CPointList markers = t.List({0, 1});
             t.canvas->AddMarkers(&markers);
         },
         {50, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        CPointList markers = List({0, 1});
        canvas->AddMarkers(&markers);
        Press(50, 100);
        Drag(120, 130);
        // The drag must be live, with the mouse captured, before the interruption.
        ASSERT_TRUE(canvas->GetCursorTool()->GetBusy());
        ASSERT_TRUE(canvas->HasCapture());
        c.interrupt(*this);
        // Read after the interruption, because a case may have replaced the canvas and its tool.
        CSnapshotCursorTool* tool = canvas->GetCursorTool();
        EXPECT_FALSE(tool->GetBusy());
        EXPECT_FALSE(canvas->HasCapture());
        const CCalibratingPoint* marker = canvas->GetPointMarkers()[0];
        EXPECT_EQ(wxPoint(marker->GetPosX(), marker->GetPosY()), c.home);
        // The rest of the gesture: in regional view a drag on free space would pan.
        Drag(150, 140);
        Release(150, 140);
        EXPECT_EQ(frame.Take(), Calls{});
        EXPECT_EQ(wxPoint(marker->GetPosX(), marker->GetPosY()), c.home);
        // Hover cursors follow the pointer again, and the next press drags.
        canvas->SetCursor(wxNullCursor);
        Mouse(wxEVT_MOTION, 20, 20, false);
        EXPECT_TRUE(canvas->GetCursor().IsSameAs(tool->GetPointCursor()));
        Press(c.home.x, c.home.y);
        Drag(c.home.x + 30, 200);
        Release(c.home.x + 30, 200);
        // Point 1 dragged from its home to (home.x + 30, 200) gives exactly one move call.
        EXPECT_EQ(frame.Take(), Calls{"move 1 " + FakeFrame::Pos(c.home.x + 30, 200)});
    }
}

// Placing a marker moves that marker, also while another one is held; the
// held one is then dropped where it is released.
TEST_F(SnapshotCanvasTest, PlacingAMarkerDuringAnotherDragMovesOnlyThatMarker)
{
    CPointList markers = List({0, 1});
    canvas->AddMarkers(&markers);
    Press(50, 100);
    Drag(80, 130);
    points[1].x = 140;
    // Point 2's marker is placed at (140, 100) while point 1's marker is held at (80, 130).
    canvas->PlaceMarker(&points[1]);
    const CCalibratingPoint* held = canvas->GetPointMarkers()[0];
    const CCalibratingPoint* placed = canvas->GetPointMarkers()[1];
    EXPECT_EQ(wxPoint(placed->GetPosX(), placed->GetPosY()), wxPoint(140, 100));
    EXPECT_EQ(wxPoint(held->GetPosX(), held->GetPosY()), wxPoint(80, 130));
    EXPECT_TRUE(canvas->GetCursorTool()->GetBusy());
    Drag(90, 140);
    Release(90, 140);
    // Only the held marker's drop is reported, and the placed marker stays at (140, 100).
    EXPECT_EQ(frame.Take(), Calls{"move 1 90,140"});
    EXPECT_EQ(wxPoint(placed->GetPosX(), placed->GetPosY()), wxPoint(140, 100));
}

// The toolkit gives the second press of a quick click as a double click
// alone: on a marker it drags as a press does, and adds nothing.
TEST_F(SnapshotCanvasTest, ADoubleClickOnAMarkerDragsIt)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    Click(50, 100);
    // The double-click event stands for the second press and must start a drag, as a press does.
    Mouse(wxEVT_LEFT_DCLICK, 50, 100, true);
    EXPECT_TRUE(canvas->GetCursorTool()->GetBusy());
    Drag(90, 130);
    Release(90, 130);
    EXPECT_EQ(frame.Take(), Calls{"move 1 90,130"});
}

TEST_F(SnapshotCanvasTest, ContextMenuOnlyOnPointMarkersOutsidePickMode)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    CPointList suggestions;
    suggestions.Append(&suggested[0]);
    canvas->SetSuggestions(&suggestions);
    int shown = 0;
    // The hook replaces the popup, counts its calls and checks that the menu has one item; with
    // the hook returning 0 the frame logs delete 1. The setter returns the old hook, which is
    // restored at the end.
    auto previous = CSnapshotCursorTool::SetPopupFunction([&](wxWindow*, wxMenu& menu) {
        ++shown;
        EXPECT_EQ(menu.GetMenuItemCount(), 1u);
        return 0;
    });
    // Right-up on the suggestion at (50, 200) shows no menu.
    Mouse(wxEVT_RIGHT_UP, 50, 200, false);  // suggestion
    EXPECT_EQ(shown, 0);
    frame.picking = true;
    // In pick mode no menu appears, even on a point marker.
    Mouse(wxEVT_RIGHT_UP, 50, 100, false);
    EXPECT_EQ(shown, 0);
    frame.picking = false;
    Mouse(wxEVT_RIGHT_UP, 50, 100, false);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(frame.Take(), (Calls{"delete 1"}));
    CSnapshotCursorTool::SetPopupFunction(previous);
}

TEST_F(SnapshotCanvasTest, NavigationKeysStopAtTheTool)
{
    struct Row {
        int code;
        bool consumed;
    } rows[] = {{312, true},  {313, true},  {314, true},  {315, true},  {316, true},  {317, true},
                {366, true},  {367, true},  {375, true},  {378, true},  {382, true},  {311, false},
                {318, false}, {365, false}, {368, false}, {383, false}, {'A', false}, {'z', false}};
    for (const Row& r : rows) {
        // IsNavigationKey and the canvas's handling must agree for each code.
        EXPECT_EQ(CSnapshotCursorTool::IsNavigationKey(r.code), r.consumed) << r.code;
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = r.code;
        key.SetEventObject(canvas);
        // Cleared so that GetSkipped afterwards shows only whether a handler called Skip: consumed
        // keys stay unskipped and the others are passed on.
        key.Skip(false);
        canvas->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(key.GetSkipped(), !r.consumed) << r.code;
    }
}

TEST_F(SnapshotCanvasTest, CursorFollowsTheTable)
{
    CPointList markers = List({0});
    canvas->AddMarkers(&markers);
    CPointList suggestions;
    suggestions.Append(&suggested[0]);
    canvas->SetSuggestions(&suggestions);
    CSnapshotCursorTool* tool = canvas->GetCursorTool();
    const wxCursor& arrow = a2dArtProvider::GetCursor(a2dCURSOR_ARROW);
    const wxCursor& drag = a2dArtProvider::GetCursor(a2dCURSOR_DRAG);
    struct Row {
        const char* name;
        int mode;
        bool full, picking, onAuxiliary;
        int x, y;
        const wxCursor* cursor;
    } rows[] = {
        {"pick, auxiliary, marker", EDIT_MODE_ADD, false, true, true, 50, 100, &tool->GetPickCursor()},
        {"pick, auxiliary, picture", EDIT_MODE_ADD, false, true, true, 20, 20, &tool->GetPickCursor()},
        {"pick, controller, marker", EDIT_MODE_ADD, false, true, false, 50, 100, &arrow},
        {"pick, controller, full view", EDIT_MODE_ADD, true, true, false, 20, 20, &arrow},
        {"pick, controller, regional", EDIT_MODE_ADD, false, true, false, 20, 20, &drag},
        {"add, marker", EDIT_MODE_ADD, false, false, true, 50, 100, &drag},
        {"add, picture", EDIT_MODE_ADD, false, false, true, 20, 20, &tool->GetPointCursor()},
        {"delete, point marker", EDIT_MODE_DELETE, false, false, true, 50, 100, &tool->GetEraserCursor()},
        {"delete, suggestion", EDIT_MODE_DELETE, false, false, true, 50, 200, &arrow},
        {"delete, full view", EDIT_MODE_DELETE, true, false, true, 20, 20, &arrow},
        {"delete, regional", EDIT_MODE_DELETE, false, false, true, 20, 20, &drag},
    };
    for (const Row& r : rows) {
        frame.mode = r.mode;
        frame.full = r.full;
        frame.picking = r.picking;
        frame.auxiliary = r.onAuxiliary ? canvas : nullptr;
        // Reset before each motion, so a row passes only if the hover set the cursor.
        canvas->SetCursor(wxNullCursor);
        Mouse(wxEVT_MOTION, r.x, r.y, false);
        EXPECT_TRUE(canvas->GetCursor().IsSameAs(*r.cursor)) << r.name;
    }
    // Without an edit mode the cursor stays whatever it was, over the picture
    // and over a marker.
    frame.mode = EDIT_MODE_NONE;
    frame.picking = false;
    frame.auxiliary = canvas;
    // A cursor that no row sets, so an unchanged cursor can be told apart.
    wxCursor hand(wxCURSOR_HAND);
    for (wxPoint at : {wxPoint(20, 20), wxPoint(50, 100), wxPoint(50, 200)}) {
        canvas->SetCursor(hand);
        Mouse(wxEVT_MOTION, at.x, at.y, false);
        EXPECT_TRUE(canvas->GetCursor().IsSameAs(hand)) << at.x << "," << at.y;
    }
}

// The canvas painted as the toolkit paints it: whole, then patch by patch as
// markers come and go, then scrolled. Saved for people to look at; every
// pixel outside the markers, labels and outline is the picture's.
TEST_F(SnapshotCanvasTest, ScreenshotOfMarkersAndLabels)
{
    wxImage picture = TexturedPicture(400, 300);
    // The canvas is rebuilt on the textured picture, and the host's auxiliary pointer is set to it
    // again because the old canvas was deleted.
    delete canvas;
    canvas = new CSnapshotCanvas(panel, &frame, wxSize(400, 300), picture);
    frame.auxiliary = canvas;
    wxBitmap shot(400, 300);
    auto paint = [&](const wxRect& area) {
        // Each paint draws the given area of the canvas into the same bitmap, standing in for the
        // toolkit's paint of that region.
        wxMemoryDC dc(shot);
        canvas->PaintArea(dc, area);
    };
    // The whole canvas is painted first, then only each marker's box grown by one pixel.
    paint(wxRect(0, 0, 400, 300));
    CPointList all = List({0, 1, 2, 3});
    canvas->AddMarkers(&all);
    CPointList suggestions;
    suggestions.Append(&suggested[0]);
    suggestions.Append(&suggested[1]);
    canvas->SetSuggestions(&suggestions);
    for (CCalibratingPoint* m : canvas->GetPointMarkers())
        paint(m->GetBoundingBox().Inflate(1));
    for (CCalibratingPoint* m : canvas->GetSuggestionMarkers())
        paint(m->GetBoundingBox().Inflate(1));
    wxImage image = shot.ConvertToImage();
    ASSERT_TRUE(KeepForPeople(image, "snapshot_canvas.png"));
    // Pixels outside what the canvas draws must match the picture.
    ViewCheck check = CompareShown(*canvas, image, wxRect(0, 0, 400, 300), picture);
    EXPECT_TRUE(check.Good()) << "markers added: " << check;
    // The label of point 1 sits up and right of its marker, in red.
    EXPECT_TRUE(DrawnInRed(image, picture, wxPoint(0, 0), wxRect(63, 70, 17, 24)));
    // A marker taken off leaves the picture behind.
    wxRect gone = canvas->GetPointMarkers()[1]->GetBoundingBox().Inflate(1);
    // The box was read before removal, while the marker still existed.
    CPointList second = List({1});
    canvas->RemoveMarkers(&second);
    paint(gone);
    check = CompareShown(*canvas, shot.ConvertToImage(), wxRect(0, 0, 400, 300), picture);
    EXPECT_TRUE(check.Good()) << "marker removed: " << check;
    // Scrolled, and repainted in two halves.
    canvas->SetOrigin(60, 40);
    // After the origin moves to (60, 40), 400 - 60 by 300 - 40 = 340 x 260 pixels of the picture
    // remain to show, and only that part is compared.
    paint(wxRect(0, 0, 400, 150));
    paint(wxRect(0, 150, 400, 150));
    check = CompareShown(*canvas, shot.ConvertToImage().GetSubImage(wxRect(0, 0, 340, 260)),
                         wxRect(0, 0, 340, 260), picture);
    EXPECT_TRUE(check.Good()) << "scrolled: " << check;
}

}  // namespace
