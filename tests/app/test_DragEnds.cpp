// Drags that do not end with their own release, in the real main window: a
// key typed while a marker is held, a second press that comes as a double
// click, a message box that takes the release, the mouse capture lost, a
// second press, a view built again. Each is checked on the markers drawn,
// the file Save As writes and the markers once the views are built again.
// Two roads go through the X server.
#include "GestureWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

class DragEnds : public CGestureWindowTest {};

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+D while a point marker or a suggestion
// marker is held, typed through the X server (the key lets the marker go on
// its point) or reaching the frame as the command alone (the release then
// drops the marker); in full and regional view, on both cameras.
TEST_F(DragEnds, KeysTypedWhileAMarkerIsHeld)
{
    const struct {
        const char* name;
        int command;
        std::vector<std::string> modifiers;
        const char* key;
    } keys[] = {
        {"Ctrl+Z", CFrame_Quillmap::ID_UNDO, {"Control_L"}, "z"},
        {"Ctrl+Y", CFrame_Quillmap::ID_REDO, {"Control_L"}, "y"},
        {"Ctrl+Shift+D", CFrame_Quillmap::ID_DELETE_ALL_POINTS, {"Control_L", "Shift_L"}, "d"},
    };
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            OpenWith(full);
            ASSERT_FALSE(HasFatalFailure());
            SaveAs("keys.clf");
            for (const auto& key : keys) {
                for (bool suggestion : {false, true}) {
                    for (bool typed : {true, false}) {
                        const std::string what = ViewName(full, camera) + ", " + key.name +
                                                 (typed ? " typed" : " as the command") + " with a " +
                                                 (suggestion ? "suggestion" : "point") + " marker held";
                        SCOPED_TRACE(what);
                        StartAgain(camera);
                        ASSERT_FALSE(HasFatalFailure());
                        // The edit the key undoes or redoes: pair 2 moved down.
                        PointRecord* second = ListOf(camera)->Item(1);
                        DragTo(camera, kPairs[1], kPairs[1] + wxPoint(0, 60));
                        ASSERT_EQ(wxPoint(second->x, second->y), kPairs[1] + wxPoint(0, 60));
                        if (key.command == CFrame_Quillmap::ID_REDO)
                            Command(CFrame_Quillmap::ID_UNDO);
                        ASSERT_FALSE(CanvasOf(camera)->GetSuggestionMarkers().empty());
                        const PointRecord* first = ListOf(camera)->Item(0);
                        const CCalibratingPoint* held = suggestion
                                                            ? CanvasOf(camera)->GetSuggestionMarkers()[0]
                                                            : MarkerOf(camera, first);
                        const wxPoint home = Drawn(held);
                        if (typed) {
                            ASSERT_TRUE(ServerHasWindowNamed(frame->GetTitle().ToStdString(), true));
                        }
                        // Every point but pairs 1 and 2 on this view, which stay.
                        auto others = [&] {
                            std::vector<wxPoint> out;
                            for (int c : {0, 1}) {
                                for (const PointRecord* p : *ListOf(c)) {
                                    if (c != camera || (p != first && p != second))
                                        out.push_back(wxPoint(p->x, p->y));
                                }
                            }
                            return out;
                        };
                        const std::vector<wxPoint> unmoved = others();
                        Hold(camera, held, wxPoint(40, 35));
                        ASSERT_FALSE(HasFatalFailure());
                        const size_t undo = frame->GetCtrl()->GetUndoCount();
                        const size_t redo = frame->GetCtrl()->GetRedoCount();
                        if (typed) {
                            ASSERT_TRUE(PressKeyOnScreen(key.modifiers, key.key));
                            ASSERT_TRUE(PumpUntil([&] {
                                return frame->GetCtrl()->GetUndoCount() != undo ||
                                       frame->GetCtrl()->GetRedoCount() != redo;
                            })) << "the key did nothing";
                        } else {
                            Command(key.command);
                        }
                        const wxPoint release = home + wxPoint(70, 60);
                        Mouse(camera, wxEVT_MOTION, release, true);
                        Mouse(camera, wxEVT_LEFT_UP, release, false);
                        PumpEvents();
                        EXPECT_FALSE(Tool(camera)->GetBusy());
                        if (key.command == CFrame_Quillmap::ID_DELETE_ALL_POINTS) {
                            ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 0u);
                        } else {
                            ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 3u) << "a pair was added";
                            const wxPoint moved = key.command == CFrame_Quillmap::ID_UNDO
                                                      ? kPairs[1]
                                                      : kPairs[1] + wxPoint(0, 60);
                            EXPECT_EQ(wxPoint(second->x, second->y), moved);
                            // A held suggestion went with the suggestions the
                            // change made anew; a point marker is dropped
                            // only when the key did not end its drag.
                            if (!suggestion) {
                                EXPECT_EQ(wxPoint(first->x, first->y), typed ? home : release);
                            }
                            EXPECT_EQ(others(), unmoved) << "a point that was not held moved";
                        }
                        ExpectAllOnTheirPoints(what);
                        ExpectDrawnAsSaved(what);
                        ASSERT_FALSE(HasFatalFailure());
                    }
                }
            }
        }
    }
}

// A marker pressed again within the double-click time, after the click that
// added it or after a drop onto its place: the second press comes as a
// double click alone, and it drags; no pair is added.
TEST_F(DragEnds, APressAgainAtOnceDragsTheMarker)
{
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(ViewName(full, camera));
            OpenWith(full);
            ASSERT_FALSE(HasFatalFailure());
            SaveAs("again.clf");
            const struct {
                const char* name;
                bool dropFirst;
                wxPoint at, to;
            } cases[] = {
                {"after the click that added it", false, {450, 450}, {500, 520}},
                {"after a drop onto its place", true, {400, 260}, {330, 300}},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                if (c.dropFirst) {
                    AddAt(camera, 150, 150);
                    DragTo(camera, wxPoint(150, 150) - Offset(camera), c.at - Offset(camera));
                } else {
                    AddAt(camera, c.at.x - Offset(camera).x, c.at.y - Offset(camera).y);
                }
                const PointRecord* point = ListOf(camera)->Item(ListOf(camera)->GetCount() - 1);
                ASSERT_EQ(wxPoint(point->x, point->y), c.at);
                const size_t pairs = frame->GetCtrl()->GetPointCount();
                Mouse(camera, wxEVT_LEFT_DCLICK, c.at, true);
                EXPECT_TRUE(Tool(camera)->GetBusy()) << "the second press took no marker";
                Mouse(camera, wxEVT_MOTION, c.to, true);
                Mouse(camera, wxEVT_LEFT_UP, c.to, false);
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "a pair was added";
                EXPECT_EQ(wxPoint(point->x, point->y), c.to);
                ExpectAllOnTheirPoints(c.name);
                const std::vector<Points> saved = ExpectDrawnAsSaved(c.name);
                EXPECT_EQ(saved[camera].size(), pairs);
            }
        }
    }
}

// A drag whose release never comes: a message box opens while the marker is
// held (the program's own posted one, or any other), the mouse capture is
// lost, or a second press comes. After it the marker stands on its point,
// nothing moved, and the tool is out of the drag.
TEST_F(DragEnds, ADragThatLosesItsReleaseChangesNothing)
{
    const struct {
        const char* name;
        // Given the held marker's camera and where it is drawn.
        std::function<void(int, const wxPoint&)> interrupt;
    } ways[] = {
        {"the program's own message opens",
         [this](int, const wxPoint&) {
             CRealMessageBoxes real;
             CModalCloser closer;
             ASSERT_TRUE(PumpUntil([&] { return !closer.Closed().empty(); })) << "no box opened";
             EXPECT_EQ(closer.Closed()[0], "Move Point");
         }},
        {"another box opens", [this](int, const wxPoint&) { OpenABox(); }},
        {"the mouse capture is lost",
         [this](int camera, const wxPoint&) {
             SendToCanvas(camera, wxMouseCaptureLostEvent(CanvasOf(camera)->GetId()));
         }},
        {"a second press comes",
         [this](int camera, const wxPoint& at) { Mouse(camera, wxEVT_LEFT_DOWN, at, true); }},
    };
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(ViewName(full, camera));
            OpenWith(full);
            ASSERT_FALSE(HasFatalFailure());
            SaveAs("lost.clf");
            StartAgain(camera);
            for (const auto& way : ways) {
                SCOPED_TRACE(way.name);
                const PointRecord* first = ListOf(camera)->Item(0);
                const PointRecord* second = ListOf(camera)->Item(1);
                const wxPoint home(first->x, first->y);
                const wxPoint onSecond(second->x + 3, second->y - 2);
                if (std::string(way.name) == "the program's own message opens") {
                    // Dropped onto pair 2: the refusal's message is posted,
                    // and the marker is held again before it opens.
                    CMessageBoxStandIn none;
                    Mouse(camera, wxEVT_LEFT_DOWN, home, true);
                    Mouse(camera, wxEVT_MOTION, onSecond, true);
                    Mouse(camera, wxEVT_LEFT_UP, onSecond, false);
                    ASSERT_EQ(wxPoint(first->x, first->y), home);
                }
                Hold(camera, MarkerOf(camera, first), wxPoint(40, 35));
                ASSERT_FALSE(HasFatalFailure());
                way.interrupt(camera, Drawn(MarkerOf(camera, first)));
                ASSERT_FALSE(HasFatalFailure());
                ExpectOutOfTheDrag(camera, first, home, way.name);
                ASSERT_FALSE(HasFatalFailure());
                // Back where it was for the next way.
                DragTo(camera, wxPoint(first->x, first->y) - Offset(camera), home - Offset(camera));
                ASSERT_EQ(wxPoint(first->x, first->y), home);
            }
        }
    }
}

// A view built again while a marker is held (a flip, a mirror, a turn, a new
// snapshot arriving): the release reaches a new canvas that never saw the
// press; no pair is added, no point moves, every marker is on its point.
TEST_F(DragEnds, AViewBuiltAgainWhileAMarkerIsHeldChangesNothing)
{
    const char* const ways[] = {"flip", "mirror", "turn", "snapshot"};
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(ViewName(full, camera));
            OpenWith(full);
            ASSERT_FALSE(HasFatalFailure());
            StartAgain(camera);
            const auto before = Features(Save("rebuilt.clf"));
            for (const std::string way : ways) {
                SCOPED_TRACE(way);
                if (way == "snapshot") {
                    AskForASnapshot();
                    ASSERT_FALSE(HasFatalFailure());
                }
                const PointRecord* first = ListOf(camera)->Item(0);
                const size_t undo = frame->GetCtrl()->GetUndoCount();
                Hold(camera, MarkerOf(camera, first), wxPoint(40, 35));
                ASSERT_FALSE(HasFatalFailure());
                const wxPoint release = Drawn(MarkerOf(camera, first)) + wxPoint(20, 10);
                const std::string view = camera == 0 ? "Controller" : "Auxiliary";
                if (way == "flip" || way == "mirror")
                    Toggle(("rcCheckBox_" + view + (way == "flip" ? "Flip" : "Mirror")).c_str());
                else if (way == "turn")
                    Radio(("rcRadioBtn_" + view + "90Degree").c_str());
                else
                    DeliverSnapshot(SceneAt(CameraPicture(1).GetSize()));
                ASSERT_FALSE(HasFatalFailure());
                Mouse(camera, wxEVT_MOTION, release, true);
                Mouse(camera, wxEVT_LEFT_UP, release, false);
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 3u) << "the release added a pair";
                EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), undo) << "the release moved a point";
                EXPECT_FALSE(Tool(camera)->GetBusy());
                ExpectAllOnTheirPoints(way);
                ExpectSameFeatures(before, Features(ExpectDrawnAsSaved(way)), way);
            }
        }
    }
}

// The window closed while a marker is held: the points go with the window,
// the drag ends without reading them, and the mouse is given back.
TEST_F(DragEnds, TheWindowClosedWhileAMarkerIsHeld)
{
    OpenWith(true);
    ASSERT_FALSE(HasFatalFailure());
    StartAgain(0);
    Hold(0, MarkerOf(0, ListOf(0)->Item(0)), wxPoint(40, 35));
    ASSERT_FALSE(HasFatalFailure());
    CloseFrame();
    EXPECT_FALSE(frame);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
}

// Through the X server, the gesture: full view, three pairs clicked,
// pair 2 dragged down, pair 1 pressed and moved, Ctrl+Z typed with the
// button down (it undoes pair 2's move), the pointer moved on and released.
// The screen shows every marker where Save As writes its point, and a press
// where pair 2 is takes its marker.
TEST_F(DragEnds, ThroughTheXServerCtrlZWithAMarkerHeldLeavesEveryMarkerOnItsPoint)
{
    ThreePairsClickedInFullView(0);
    ASSERT_FALSE(HasFatalFailure());
    CSnapshotCanvas* canvas = CanvasOf(0);
    CSnapshotCursorTool* tool = canvas->GetCursorTool();
    // A drag as a hand makes it: each step drawn before the next.
    auto drag = [&](const PointRecord* point, const std::vector<wxPoint>& steps, bool release) {
        const CCalibratingPoint* marker = MarkerOf(0, point);
        PointerTo(0, Drawn(marker));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ButtonOnScreen(1, true));
        ASSERT_TRUE(PumpUntil([&] { return tool->IsDragging(marker); })) << "the press took no marker";
        for (const wxPoint& step : steps) {
            ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(step)));
            ASSERT_TRUE(PumpUntil([&] { return Drawn(marker) == step; }));
        }
        if (release) {
            ASSERT_TRUE(ButtonOnScreen(1, false));
            ASSERT_TRUE(PumpUntil([&] { return !tool->GetBusy(); }));
        }
    };
    const PointRecord* first = ListOf(0)->Item(0);
    const PointRecord* second = ListOf(0)->Item(1);
    drag(second, {{350, 200}, {350, 230}}, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(wxPoint(second->x, second->y), wxPoint(350, 230));
    ASSERT_TRUE(ServerHasWindowNamed(frame->GetTitle().ToStdString(), true));
    drag(first, {{170, 165}, {190, 185}}, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PressKeyOnScreen({"Control_L"}, "z"));
    ASSERT_TRUE(PumpUntil([&] { return wxPoint(second->x, second->y) == kPairs[1]; }))
        << "Ctrl+Z undid nothing";
    CEventsSeen seen(canvas);
    ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(wxPoint(220, 210))));
    ASSERT_TRUE(ButtonOnScreen(1, false));
    ASSERT_TRUE(PumpUntil([&] { return seen.Count(wxEVT_LEFT_UP) > 0; })) << "the release never came";
    ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 3u);
    EXPECT_FALSE(tool->GetBusy());

    std::vector<wxPoint> points;
    for (const PointRecord* p : *ListOf(0))
        points.push_back(wxPoint(p->x, p->y));
    std::sort(points.begin(), points.end(),
              [](const wxPoint& a, const wxPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<wxPoint> shown;
    PumpUntil([&] {
        shown = MarkersOnScreen(0);
        return shown == points;
    });
    EXPECT_EQ(shown, points) << "the screen shows a marker where no point is";
    SaveAsByShortcut("ctrl-z.clf");
    ExpectMarkersOnFeatures(FilePoints(lastSaved), "after Ctrl+Z");
    // Pair 2's marker is where its point is.
    const CCalibratingPoint* marker = MarkerOf(0, second);
    PointerTo(0, kPairs[1]);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ButtonOnScreen(1, true));
    EXPECT_TRUE(PumpUntil([&] { return tool->IsDragging(marker); })) << "no marker where pair 2 is";
    ASSERT_TRUE(ButtonOnScreen(1, false));
    ASSERT_TRUE(PumpUntil([&] { return !tool->GetBusy(); }));
    EXPECT_EQ(wxPoint(second->x, second->y), kPairs[1]);
}

// Through the X server: a click adds a pair, and 150 ms later the same place
// is pressed again (the toolkit gives that press as a double click alone) and
// dragged. The marker moves and Save As writes no pair more.
TEST_F(DragEnds, ThroughTheXServerAPressAgainOnANewMarkerDragsIt)
{
    Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
    ASSERT_FALSE(HasFatalFailure());
    WaitForThePointer();
    ASSERT_FALSE(HasFatalFailure());
    SwitchByClick(true);
    CSnapshotCanvas* canvas = CanvasOf(0);
    CSnapshotCursorTool* tool = canvas->GetCursorTool();
    // On a loaded machine the two presses can reach the server further apart
    // than the double-click time; that press is a plain one, and the next try
    // clicks a new spot.
    const PointRecord* point = nullptr;
    for (int attempt = 0; attempt < 5 && point == nullptr; ++attempt) {
        const wxPoint at(450 - 70 * attempt, 450);
        const size_t pairs = frame->GetCtrl()->GetPointCount();
        PointerTo(0, at);
        ASSERT_FALSE(HasFatalFailure());
        CEventsSeen seen(canvas);
        ASSERT_TRUE(ClickOnScreen(canvas->ClientToScreen(at)));
        wxMilliSleep(150);
        ASSERT_TRUE(ButtonOnScreen(1, true));
        ASSERT_TRUE(PumpUntil([&] {
            return frame->GetCtrl()->GetPointCount() == pairs + 1 &&
                   (seen.Count(wxEVT_LEFT_DCLICK) > 0 || seen.Count(wxEVT_LEFT_DOWN) > 1);
        })) << "the click added "
            << frame->GetCtrl()->GetPointCount() - pairs << " pairs";
        if (seen.Count(wxEVT_LEFT_DCLICK) == 0) {
            ASSERT_TRUE(ButtonOnScreen(1, false));
            ASSERT_TRUE(PumpUntil([&] { return seen.Count(wxEVT_LEFT_UP) > 1; }));
            continue;
        }
        point = ListOf(0)->Item(pairs);
        ASSERT_EQ(wxPoint(point->x, point->y), at);
    }
    ASSERT_NE(point, nullptr) << "no second press came as a double click";
    const size_t pairs = frame->GetCtrl()->GetPointCount();
    const wxPoint to = wxPoint(point->x, point->y) + wxPoint(50, 70);
    ASSERT_TRUE(PumpUntil([&] { return tool->IsDragging(MarkerOf(0, point)); }))
        << "the second press took no marker";
    for (const wxPoint& step : {to - wxPoint(25, 35), to}) {
        ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(step)));
        ASSERT_TRUE(PumpUntil([&] { return Drawn(MarkerOf(0, point)) == step; }));
    }
    ASSERT_TRUE(ButtonOnScreen(1, false));
    ASSERT_TRUE(PumpUntil(
        [&] { return wxPoint(point->x, point->y) == to || frame->GetCtrl()->GetPointCount() != pairs; }));
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "the release added a pair";
    EXPECT_EQ(wxPoint(point->x, point->y), to);
    SaveAsByShortcut("again.clf");
    const std::vector<Points> saved = FilePoints(lastSaved);
    EXPECT_EQ(saved[0].size(), pairs);
    EXPECT_EQ(saved[1].size(), pairs);
    ExpectMarkersOnFeatures(saved, "after the second press");
}

}  // namespace
