// Pans of the bare picture that other mouse events meet while the button is
// down (a wheel notch, a right or a middle click, the pointer leaving the
// view), in the real main window. In regional view the release that follows
// adds, deletes and picks nothing, with or without a last motion before it;
// in full view it does what it does without them. A pan that a key ends
// leaves the next click a click. Each outcome is checked on the markers
// drawn on both views, the file Save writes and the transfers asked of the
// cameras. Two roads go through the X server.
#include "GestureWindowTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Transfers asked of the cameras (snapshots, panoramas); none goes further.
int transfers = 0;

int32_t CountedInitEx(TasquinAgent*, TasquinToken*, TasquinCallback, void*, const TasquinHttpRequest*,
                      TasquinTransfer*, int32_t)
{
    ++transfers;
    return 0;
}

const char* const kWays[] = {"a wheel notch up",         "a wheel notch down",      "a wheel notch left",
                             "a wheel notch right",      "a right click",           "a middle click",
                             "the pointer out and back", "the pointer out for good"};

class PanGestures : public CGestureWindowTest {
protected:
    static void SetUpTestSuite()
    {
        static TasquinApi api = [] {
            TasquinApi counted = TasquinLibraryApi();
            counted.InitEx = CountedInitEx;
            return counted;
        }();
        SetTasquinApiForTesting(&api);
    }

    // What a release can do on this camera's view: add, delete, and on the
    // auxiliary view pick a spot.
    static std::vector<std::string> ModesOf(int camera)
    {
        std::vector<std::string> modes = {"Add points", "Delete points"};
        if (camera == 1)
            modes.push_back("picking a spot");
        return modes;
    }
    void DeleteMode() { Button("rcBmpButton_DeletePoint"); }
    void AddMode() { Button("rcBmpButton_AddPoint"); }

    const PointRecord* hidden[2] = {};
    void SetMode(const std::string& mode)
    {
        if (frame->IsPickingSnapshotPoint())
            Button("rcButton_GetSnapshot");
        ASSERT_FALSE(frame->IsPickingSnapshotPoint());
        if (mode == "Delete points") {
            DeleteMode();
            return;
        }
        AddMode();
        if (mode == "picking a spot") {
            TakesPicturesAtASpot();
            Button("rcButton_GetSnapshot");
            ASSERT_TRUE(frame->IsPickingSnapshotPoint());
        }
    }
    // A mouse event at a window position of the view, with the left button
    // down or up; more sets what else it carries.
    void Send(int camera, wxEventType type, const wxPoint& window, bool leftDown,
              const std::function<void(wxMouseEvent&)>& more = {})
    {
        wxMouseEvent event(type);
        event.SetPosition(window);
        event.m_leftDown = leftDown;
        if (more)
            more(event);
        SendToCanvas(camera, std::move(event));
    }
    // A window position of the view over the other camera's view: off the
    // part of the picture this view shows.
    wxPoint OverTheOtherView(int camera)
    {
        return CanvasOf(camera)->ScreenToClient(CanvasOf(1 - camera)->ClientToScreen(wxPoint(120, 140)));
    }
    // A step of the pointer that pans the view, where the picture leaves room.
    wxPoint PanStep(int camera)
    {
        const wxSize room = CanvasOf(camera)->GetSize() - CanvasOf(camera)->GetPanel()->GetClientSize();
        const wxPoint origin = Offset(camera);
        return wxPoint(origin.x + 90 < room.x ? -40 : 40, origin.y + 90 < room.y ? -30 : 30);
    }
    // The events of one way, with the button down, at window position at;
    // where the release goes if nothing else moves the pointer.
    wxPoint Meet(int camera, const std::string& way, const wxPoint& at)
    {
        auto wheel = [](int axis, int rotation) {
            return [axis, rotation](wxMouseEvent& e) {
                e.m_wheelAxis = axis == 0 ? wxMOUSE_WHEEL_VERTICAL : wxMOUSE_WHEEL_HORIZONTAL;
                e.m_wheelRotation = rotation;
                e.m_wheelDelta = 120;
                e.m_linesPerAction = 3;
            };
        };
        if (way == "a wheel notch up")
            Send(camera, wxEVT_MOUSEWHEEL, at, true, wheel(0, 120));
        else if (way == "a wheel notch down")
            Send(camera, wxEVT_MOUSEWHEEL, at, true, wheel(0, -120));
        else if (way == "a wheel notch left")
            Send(camera, wxEVT_MOUSEWHEEL, at, true, wheel(1, -120));
        else if (way == "a wheel notch right")
            Send(camera, wxEVT_MOUSEWHEEL, at, true, wheel(1, 120));
        else if (way == "a right click") {
            Send(camera, wxEVT_RIGHT_DOWN, at, true, [](wxMouseEvent& e) { e.m_rightDown = true; });
            Send(camera, wxEVT_RIGHT_UP, at, true);
        } else if (way == "a middle click") {
            Send(camera, wxEVT_MIDDLE_DOWN, at, true, [](wxMouseEvent& e) { e.m_middleDown = true; });
            Send(camera, wxEVT_MIDDLE_UP, at, true);
        } else if (way == "the pointer out and back") {
            Send(camera, wxEVT_LEAVE_WINDOW, OverTheOtherView(camera), true);
            Send(camera, wxEVT_ENTER_WINDOW, at, true);
        } else {
            Send(camera, wxEVT_LEAVE_WINDOW, OverTheOtherView(camera), true);
            return OverTheOtherView(camera);
        }
        return at;
    }
    // Saved with the work's own name: the file's bytes.
    std::string Saved()
    {
        Command(CFrame_Quillmap::ID_SAVE);
        EXPECT_FALSE(frame->HasUnsavedChanges());
        return ReadAll(lastSaved);
    }
    // Nothing changed: the points, the undo and redo lists, the markers on
    // both views, the saved file and the cameras' transfers.
    struct State {
        std::vector<Points> work;
        size_t undo, redo;
        std::string file;
        int asked;
    };
    State Now()
    {
        return State{Work(), frame->GetCtrl()->GetUndoCount(), frame->GetCtrl()->GetRedoCount(), Saved(),
                     transfers};
    }
    void ExpectAsBefore(const State& before, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(Work(), before.work) << "the release changed the points";
        EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), before.undo);
        EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), before.redo);
        EXPECT_EQ(transfers, before.asked) << "a camera was asked for a picture";
        EXPECT_FALSE(frame->IsSnapshotRequested()) << "the release picked a spot";
        ExpectAllOnTheirPoints(what);
        EXPECT_EQ(Saved(), before.file) << "the file changed";
    }
    // A marker dragged to a window position where the view shows no
    // picture (the drop is kept on the canvas).
    void HideMarker(int camera, const PointRecord* point, const wxPoint& window)
    {
        DragTo(camera, Drawn(MarkerOf(camera, point)) - Offset(camera), window);
        hidden[camera] = point;
        ASSERT_FALSE(CanvasOf(camera)->ShowsPictureAt(HiddenMarker(camera))) << "the marker is in sight";
    }
    // In Delete points mode a release over a marker the view does not show
    // is no click on it: the window position, inside the marker's picture
    // but off the part of the picture the panel shows.
    wxPoint HiddenMarker(int camera)
    {
        const CCalibratingPoint* marker = MarkerOf(camera, hidden[camera]);
        const wxPoint at = Drawn(marker) - Offset(camera);
        const int reach = CanvasOf(camera)->GetMarkerPicture().GetWidth() / 2 - 1;
        const wxPoint beside = at + wxPoint(reach, 0);
        return CanvasOf(camera)->ShowsPictureAt(at) ? beside : at;
    }
    // Pair 1's marker, which Delete points mode presses.
    wxPoint PressedMarker(int camera)
    {
        const wxPoint at = Drawn(MarkerOf(camera, ListOf(camera)->Item(0))) - Offset(camera);
        EXPECT_TRUE(CanvasOf(camera)->ShowsPictureAt(at)) << "pair 1 is out of sight";
        return at;
    }
    void ExpectOutOfTheGesture(int camera)
    {
        EXPECT_FALSE(Tool(camera)->InGesture());
        EXPECT_FALSE(CanvasOf(camera)->HasCapture());
    }

    // Regional view: a pan of the bare picture, the way's events, a last
    // motion or none, the release.
    void PansMetWhileTheButtonIsDown(int camera)
    {
        OpenWith(false);
        ASSERT_FALSE(HasFatalFailure());
        StartAgain(0);
        ASSERT_FALSE(HasFatalFailure());
        // Pair 3's marker where the canvas reaches past its panel, out of sight.
        const wxSize panel = CanvasOf(camera)->GetPanel()->GetClientSize();
        HideMarker(camera, ListOf(camera)->Item(2), wxPoint(panel.x + 40, panel.y / 2));
        ASSERT_FALSE(HasFatalFailure());
        SaveAs("pans.clf");
        for (const std::string& mode : ModesOf(camera)) {
            SetMode(mode);
            ASSERT_FALSE(HasFatalFailure());
            for (const std::string way : kWays) {
                for (bool lastMotion : {false, true}) {
                    const std::string what = ViewName(false, camera) + ", " + mode + ", " + way +
                                             (lastMotion ? ", a last motion" : ", no last motion");
                    SCOPED_TRACE(what);
                    const bool deleting = mode == "Delete points";
                    // Pair 1 in sight, the hidden marker out of it.
                    if (deleting)
                        PanToShow(camera, wxPoint(0, 0));
                    ASSERT_FALSE(HasFatalFailure());
                    const State before = Now();
                    const wxPoint origin = Offset(camera);
                    wxPoint grab = FreeSpotNear(camera, origin + wxPoint(260, 220)) - origin;
                    wxPoint to = grab + PanStep(camera);
                    if (deleting) {
                        grab = PressedMarker(camera);
                        to = HiddenMarker(camera);
                    }
                    Send(camera, wxEVT_LEFT_DOWN, grab, true);
                    Send(camera, wxEVT_MOTION, to, true);
                    if (!deleting) {
                        ASSERT_NE(Offset(camera), origin) << "the drag did not pan";
                    }
                    wxPoint release = Meet(camera, way, to);
                    if (lastMotion) {
                        release += wxPoint(3, 2);
                        Send(camera, wxEVT_MOTION, release, true);
                    }
                    Send(camera, wxEVT_LEFT_UP, release, false);
                    PumpEvents();
                    ExpectOutOfTheGesture(camera);
                    ExpectAsBefore(before, what);
                    ASSERT_FALSE(HasFatalFailure());
                }
            }
        }
    }
};

TEST_F(PanGestures, RegionalViewControllerPansMetWhileTheButtonIsDownEditNothing)
{
    PansMetWhileTheButtonIsDown(0);
}

TEST_F(PanGestures, RegionalViewAuxiliaryPansMetWhileTheButtonIsDownEditOrPickNothing)
{
    PansMetWhileTheButtonIsDown(1);
}

// Full view: the same events between a press on the bare picture and its
// release change nothing. A drag there adds at the release in Add points
// mode, deletes nothing in Delete points mode; a click on the auxiliary view
// picks while a spot is picked. A release over the other view does nothing.
TEST_F(PanGestures, FullViewTheSameEventsChangeNothing)
{
    OpenWith(true);
    ASSERT_FALSE(HasFatalFailure());
    StartAgain(0);
    ASSERT_FALSE(HasFatalFailure());
    // Pair 3's marker on the picture's right edge of each view: half of it
    // lies past the picture.
    for (int camera : {0, 1}) {
        HideMarker(camera, ListOf(camera)->Item(2), wxPoint(Side(camera) + 50, kPairs[2].y));
        ASSERT_FALSE(HasFatalFailure());
    }
    SaveAs("full.clf");
    for (int camera : {0, 1}) {
        for (const std::string& mode : ModesOf(camera)) {
            SetMode(mode);
            ASSERT_FALSE(HasFatalFailure());
            for (const std::string way : kWays) {
                const std::string what = ViewName(true, camera) + ", " + mode + ", " + way;
                SCOPED_TRACE(what);
                const State before = Now();
                wxPoint grab = FreeSpotNear(camera, wxPoint(300, 260));
                // A pick is a click; the rest is a drag.
                wxPoint to = mode == "picking a spot" ? grab : FreeSpotNear(camera, grab + wxPoint(-40, 30));
                if (mode == "Delete points") {
                    grab = PressedMarker(camera);
                    to = HiddenMarker(camera);
                }
                Send(camera, wxEVT_LEFT_DOWN, grab, true);
                if (to != grab)
                    Send(camera, wxEVT_MOTION, to, true);
                EXPECT_EQ(Offset(camera), wxPoint(0, 0));
                const wxPoint release = Meet(camera, way, to);
                Send(camera, wxEVT_LEFT_UP, release, false);
                PumpEvents();
                ExpectOutOfTheGesture(camera);
                const bool acts = release == to;
                if (mode == "Add points" && acts) {
                    ASSERT_EQ(frame->GetCtrl()->GetPointCount(), before.work[0].size() + 1)
                        << "no pair added";
                    EXPECT_EQ(PointAt(camera, 3), to) << "the pair is not at the release";
                    EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), before.undo + 1);
                    EXPECT_EQ(transfers, before.asked);
                    ExpectAllOnTheirPoints(what);
                    const std::string file = Saved();
                    EXPECT_EQ(FilePoints(lastSaved)[camera].size(), 4u);
                    ExpectMarkersOnFeatures(FilePoints(lastSaved), what);
                    Command(CFrame_Quillmap::ID_UNDO);
                    EXPECT_EQ(Work(), before.work);
                    EXPECT_EQ(Saved(), before.file);
                } else if (mode == "picking a spot" && acts) {
                    EXPECT_TRUE(frame->IsSnapshotRequested()) << "the click picked nothing";
                    EXPECT_EQ(transfers, before.asked + 1) << "the camera was not asked once";
                    EXPECT_EQ(Work(), before.work);
                    DeliverSnapshot(SceneAt(CameraPicture(1).GetSize()));
                    ASSERT_FALSE(HasFatalFailure());
                    ExpectAllOnTheirPoints(what);
                    if (!frame->IsPickingSnapshotPoint())
                        SetMode(mode);
                } else {
                    ExpectAsBefore(before, what);
                }
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
}

// Delete points mode, regional view: a pan of the bare picture that a key
// ends, then a click on a marker without a motion between, on the same view
// or on the other: the click deletes the marker's pair.
TEST_F(PanGestures, AClickAfterAPanThatAKeyEndedDeletesItsPair)
{
    OpenWith(false);
    ASSERT_FALSE(HasFatalFailure());
    StartAgain(0);
    ASSERT_FALSE(HasFatalFailure());
    SaveAs("key.clf");
    DeleteMode();
    for (int panned : {0, 1}) {
        for (int clicked : {0, 1}) {
            for (int key : {int(WXK_ESCAPE), int('A'), int(WXK_TAB)}) {
                const std::string what = "panned on " + ViewName(false, panned) + ", clicked on " +
                                         ViewName(false, clicked) + ", key " + std::to_string(key);
                SCOPED_TRACE(what);
                const std::vector<Points> before = Work();
                const wxPoint origin = Offset(panned);
                const wxPoint grab = FreeSpotNear(panned, origin + wxPoint(260, 220)) - origin;
                Send(panned, wxEVT_LEFT_DOWN, grab, true);
                Send(panned, wxEVT_MOTION, grab + PanStep(panned), true);
                ASSERT_NE(Offset(panned), origin) << "the drag did not pan";
                wxKeyEvent typed(wxEVT_KEY_DOWN);
                typed.m_keyCode = key;
                SendToCanvas(panned, std::move(typed));
                EXPECT_FALSE(Tool(panned)->InGesture()) << "the key did not end the pan";
                // The pair whose marker the view shows nearest its top-left corner.
                const PointRecord* target = ListOf(clicked)->Item(0);
                const wxPoint at = Drawn(MarkerOf(clicked, target)) - Offset(clicked);
                ASSERT_TRUE(wxRect(CanvasOf(clicked)->GetPanel()->GetClientSize()).Contains(at))
                    << "the marker is out of sight";
                Send(clicked, wxEVT_LEFT_DOWN, at, true);
                Send(clicked, wxEVT_LEFT_UP, at, false);
                PumpEvents();
                ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 2u) << "the click deleted nothing";
                EXPECT_EQ(Work()[0], Points(before[0].begin() + 1, before[0].end()));
                ExpectAllOnTheirPoints(what);
                Saved();
                const std::vector<Points> saved = FilePoints(lastSaved);
                EXPECT_EQ(saved[0].size(), 2u);
                ExpectMarkersOnFeatures(saved, what);
                Command(CFrame_Quillmap::ID_UNDO);
                ASSERT_EQ(Work(), before);
                // Back to the top-left corner, where the pairs are in sight.
                PanToShow(panned, wxPoint(0, 0));
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
}

// Through the X server, regional view of 1920 pictures: the bare controller
// picture panned twice, each time with a wheel notch turned before the
// release; then one click on the picture and Save As by the keys. The file
// holds exactly the clicked pair.
class PanGesturesOnScreen : public PanGestures {
protected:
    void OpenRegional()
    {
        Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(frame->IsFullView());
        WaitForThePointer();
    }
    // Pressed on the bare picture, dragged, a wheel notch turned with the
    // button still down, released without a motion.
    void PanWithAWheelNotch(int camera, int wheelButton)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        const wxPoint origin = Offset(camera);
        const wxSize panel = canvas->GetPanel()->GetClientSize();
        const wxPoint grab = FreeSpotNear(camera, origin + wxPoint(panel.x / 2, panel.y / 2)) - origin;
        const wxPoint to = grab + PanStep(camera);
        PointerTo(camera, grab);
        ASSERT_FALSE(HasFatalFailure());
        CEventsSeen seen(canvas);
        ASSERT_TRUE(ButtonOnScreen(1, true));
        ASSERT_TRUE(PumpUntil([&] { return Tool(camera)->InGesture(); })) << "the press never came";
        ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(to)));
        ASSERT_TRUE(PumpUntil([&] { return Offset(camera) != origin; })) << "the drag did not pan";
        ASSERT_TRUE(SendWheelSteps(canvas->ClientToScreen(to), wheelButton, 1));
        ASSERT_TRUE(PumpUntil([&] { return seen.Count(wxEVT_MOUSEWHEEL) > 0; })) << "the wheel never came";
        ASSERT_TRUE(ButtonOnScreen(1, false));
        ASSERT_TRUE(PumpUntil([&] { return seen.Count(wxEVT_LEFT_UP) > 0; })) << "the release never came";
        PumpEvents();
        ExpectOutOfTheGesture(camera);
    }
};

TEST_F(PanGesturesOnScreen, TwoPansWithAWheelNotchThenAClickSaveOnlyTheClickedPair)
{
    OpenRegional();
    ASSERT_FALSE(HasFatalFailure());
    for (int wheelButton : {5, 6}) {
        SCOPED_TRACE("wheel button " + std::to_string(wheelButton));
        PanWithAWheelNotch(0, wheelButton);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 0u) << "the release added a pair";
    }
    const wxPoint click = FreeSpotNear(0, Offset(0) + wxPoint(200, 180)) - Offset(0);
    const wxPoint scene = SceneShown(0, click + Offset(0));
    ClickToAdd(0, click);
    ASSERT_FALSE(HasFatalFailure());
    SaveAsByShortcut("wheel.clf");
    const std::vector<Points> saved = FilePoints(lastSaved);
    ASSERT_EQ(saved[0].size(), 1u);
    ASSERT_EQ(saved[1].size(), 1u);
    ExpectSavedAt(saved, 0, 0, scene, "the clicked pair");
    ExpectMarkersOnFeatures(saved, "saved");
}

// The same pan on the auxiliary view while a spot is picked: the camera is
// asked for nothing. A click after it picks, and only that click asks.
TEST_F(PanGesturesOnScreen, APanWithAWheelNotchOnTheAuxiliaryViewPicksNothing)
{
    OpenRegional();
    ASSERT_FALSE(HasFatalFailure());
    TakesPicturesAtASpot();
    ClickButton("rcButton_GetSnapshot");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil([&] { return frame->IsPickingSnapshotPoint(); }))
        << "the button did not take the click";
    // Near the pick centre, where a pick is in the camera's range.
    PanToShow(1, wxPoint(Side(1) / 2, Side(1) / 2));
    ASSERT_FALSE(HasFatalFailure());
    const int asked = transfers;
    PanWithAWheelNotch(1, 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(frame->IsSnapshotRequested()) << "the release picked a spot";
    const wxSize panel = CanvasOf(1)->GetPanel()->GetClientSize();
    const wxPoint click = FreeSpotNear(1, Offset(1) + wxPoint(panel.x / 2, panel.y / 2)) - Offset(1);
    PointerTo(1, click);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ClickOnScreen(CanvasOf(1)->ClientToScreen(click)));
    ASSERT_TRUE(PumpUntil([&] { return frame->IsSnapshotRequested(); })) << "the click picked nothing";
    PumpEvents();
    EXPECT_EQ(transfers, asked + 1) << "the camera was asked for more than the click's picture";
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 0u);
}

}  // namespace
