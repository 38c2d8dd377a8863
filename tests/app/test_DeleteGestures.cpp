// Gestures that are not drags, in the real main window: a marker pressed in
// Delete points mode while a key acts (undo, redo, delete all), a view is
// built again, a box opens or the mode changes; a press on the bare picture
// or while a snapshot spot is picked, interrupted; the marker menu's Delete
// after its pair went away; and lists that do not pair up. Each release must
// do nothing; each outcome is checked on the markers drawn on both views, on
// the file Save As writes, on what an upload would send and on the undo and
// redo that follow. Two roads go through the X server.
#include "GestureWindowTest.h"
#include "PointTableGenerator.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/menu.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A key as the user types it, the command it gives, and the command that
// takes it back.
struct Key {
    const char* name;
    std::vector<std::string> modifiers;
    const char* key;
    int command;
    int inverse;
};

const Key kUndo{"Ctrl+Z", {"Control_L"}, "z", CFrame_Quillmap::ID_UNDO, CFrame_Quillmap::ID_REDO};
const Key kRedo{"Ctrl+Y", {"Control_L"}, "y", CFrame_Quillmap::ID_REDO, CFrame_Quillmap::ID_UNDO};
const Key kDeleteAll{"Ctrl+Shift+D",
                     {"Control_L", "Shift_L"},
                     "d",
                     CFrame_Quillmap::ID_DELETE_ALL_POINTS,
                     CFrame_Quillmap::ID_UNDO};

class DeleteGestures : public CGestureWindowTest {
protected:
    void ExpectPairsUp(const std::string& what)
    {
        EXPECT_TRUE(frame->GetCtrl()->GetModel()->PairsUp()) << what;
        EXPECT_EQ(CanvasOf(0)->GetPointMarkers().size(), CanvasOf(1)->GetPointMarkers().size()) << what;
    }
    void DeleteMode() { Button("rcBmpButton_DeletePoint"); }
    void AddMode() { Button("rcBmpButton_AddPoint"); }
    // The three pairs again, in Delete points mode.
    void ThreePairsToDelete(int camera)
    {
        AddMode();
        StartAgain(camera);
        DeleteMode();
    }
    // A click on a pair's marker in Delete points mode deletes the pair.
    void DeleteByClick(int camera, size_t index)
    {
        const size_t pairs = frame->GetCtrl()->GetPointCount();
        const wxPoint at = Drawn(MarkerOf(camera, ListOf(camera)->Item(index)));
        Mouse(camera, wxEVT_LEFT_DOWN, at, true);
        Mouse(camera, wxEVT_LEFT_UP, at, false);
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), pairs - 1) << "the click deleted nothing";
    }
    // Pressed where it is drawn, and held.
    wxPoint Press(int camera, const CCalibratingPoint* marker)
    {
        const wxPoint at = Drawn(marker);
        Mouse(camera, wxEVT_LEFT_DOWN, at, true);
        EXPECT_TRUE(Tool(camera)->IsPressed(marker)) << "the press took no marker";
        return at;
    }
    // The window takes the keyboard, as a window manager gives it on a
    // click. Before the press: taking it while the button is down is a focus
    // change, which ends the gesture by itself.
    void TakeTheKeyboard() { ASSERT_TRUE(ServerHasWindowNamed(frame->GetTitle().ToStdString(), true)); }
    // Typed through the X server to the window, which has the keyboard; true
    // once the command it gives has acted.
    bool Type(const Key& key)
    {
        const size_t undo = frame->GetCtrl()->GetUndoCount();
        const size_t redo = frame->GetCtrl()->GetRedoCount();
        return PressKeyOnScreen(key.modifiers, key.key) && PumpUntil([&] {
                   return frame->GetCtrl()->GetUndoCount() != undo ||
                          frame->GetCtrl()->GetRedoCount() != redo;
               });
    }
    // A key with no command of its own, typed to the view that has the
    // focus since the press.
    bool TypeQuietKey(int camera)
    {
        CEventsSeen seen(CanvasOf(camera));
        return PressKeyOnScreen({}, "Escape") && PumpUntil([&] { return seen.Count(wxEVT_KEY_DOWN) > 0; });
    }
    // What an upload would send: the table's pairs on the camera pictures.
    void ExpectUploadSends(const std::vector<Points>& saved, const std::string& what)
    {
        std::unique_ptr<PointTableJob> job(frame->MakePointTableJob());
        ASSERT_TRUE(job) << what;
        ASSERT_TRUE(MapJobPointsToCameras(job.get())) << what;
        std::vector<Points> sent(2);
        for (const PointPairCopy& pair : job->pairs) {
            sent[0].emplace_back(pair.controller.x, pair.controller.y);
            sent[1].emplace_back(pair.auxiliary.x, pair.auxiliary.y);
        }
        EXPECT_EQ(sent, saved) << what << ": the table pairs other points than the file";
    }
    // A marker pressed in Delete points mode while a key acts; the release
    // then lands on the same marker, on another one, on the bare picture or
    // beside the picture. Typed, the key ends the press; as the command
    // alone (the pressed pair goes), the marker going away ends it.
    void KeysActWhileAMarkerIsPressed(bool full, int camera)
    {
        const struct {
            const char* name;
            int deleteAndUndo;  // a pair deleted by a click and brought back first, or -1
            size_t pressed;
            const Key& key;
            bool typed;
        } cases[] = {
            {"Ctrl+Y deletes the pressed pair again", 1, 1, kRedo, true},
            {"Ctrl+Y deletes another pair again", 2, 0, kRedo, true},
            {"Ctrl+Z takes back the pressed pair", -1, 2, kUndo, true},
            {"Ctrl+Z takes back another pair", -1, 0, kUndo, true},
            {"Ctrl+Shift+D deletes every pair", -1, 1, kDeleteAll, true},
            {"redo of the pressed pair's delete, as the command alone", 1, 1, kRedo, false},
            {"undo of the pressed pair's add, as the command alone", -1, 2, kUndo, false},
        };
        const char* const releases[] = {"on the same marker", "on another marker", "on the bare picture",
                                        "beside the picture"};
        OpenWith(full);
        ASSERT_FALSE(HasFatalFailure());
        SaveAs("keys.clf");
        for (const auto& c : cases) {
            for (const std::string release : releases) {
                const std::string what = ViewName(full, camera) + ", " + c.name + ", released " + release;
                SCOPED_TRACE(what);
                ThreePairsToDelete(camera);
                ASSERT_FALSE(HasFatalFailure());
                if (c.deleteAndUndo >= 0) {
                    DeleteByClick(camera, static_cast<size_t>(c.deleteAndUndo));
                    ASSERT_FALSE(HasFatalFailure());
                    Command(CFrame_Quillmap::ID_UNDO);
                    ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 3u);
                }
                const std::vector<Points> before = Work();
                const PointRecord* pressedPoint = ListOf(camera)->Item(c.pressed);
                if (c.typed) {
                    TakeTheKeyboard();
                    ASSERT_FALSE(HasFatalFailure());
                }
                const wxPoint pressedAt = Press(camera, MarkerOf(camera, pressedPoint));
                ASSERT_FALSE(HasFatalFailure());
                if (c.typed)
                    ASSERT_TRUE(Type(c.key)) << "the key did nothing";
                else
                    Command(c.key.command);
                const std::vector<Points> after = Work();
                const size_t undo = frame->GetCtrl()->GetUndoCount();
                const size_t redo = frame->GetCtrl()->GetRedoCount();
                ASSERT_NE(after, before) << "the key changed nothing";
                EXPECT_FALSE(Tool(camera)->InGesture()) << "the press outlived the key or its marker";

                wxPoint at = pressedAt;
                if (release == "on another marker") {
                    // The first marker left that is not the pressed one, or
                    // where pair 1 stood when none is left.
                    at = wxPoint(before[camera][0].first, before[camera][0].second);
                    for (const CCalibratingPoint* m : CanvasOf(camera)->GetPointMarkers()) {
                        if (m->GetPoint() != pressedPoint) {
                            at = Drawn(m);
                            break;
                        }
                    }
                } else if (release == "on the bare picture") {
                    at = FreeSpotNear(camera, pressedAt + wxPoint(90, 70));
                } else if (release == "beside the picture") {
                    at = Offset(camera) + wxPoint(-12, 60);
                }
                Mouse(camera, wxEVT_MOTION, at, true);
                Mouse(camera, wxEVT_LEFT_UP, at, false);
                PumpEvents();

                EXPECT_EQ(Work(), after) << "the release changed the points";
                EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), undo) << "the release left an undo step";
                EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), redo) << "the release emptied the redo list";
                EXPECT_FALSE(Tool(camera)->InGesture());
                EXPECT_FALSE(CanvasOf(camera)->HasCapture());
                ExpectPairsUp(what);
                ExpectAllOnTheirPoints(what);
                const std::vector<Points> saved = ExpectDrawnAsSaved(what);
                EXPECT_EQ(saved[0].size(), after[0].size());
                EXPECT_EQ(saved[1].size(), after[1].size());
                ExpectUploadSends(saved, what);
                // Back and forth through exactly the key's edit.
                Command(c.key.inverse);
                EXPECT_EQ(Work(), before) << "taking the key back";
                Command(c.key.command);
                EXPECT_EQ(Work(), after) << "giving the key again";
                ExpectPairsUp(what);
                ExpectAllOnTheirPoints(what);
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }

    // Through the X server, with the Delete points button clicked: pair 2
    // deleted by a click and brought back with Ctrl+Z; its marker pressed and
    // held while Ctrl+Y deletes it again; released on pair 1; Save As. The
    // file holds pairs 1 and 3, where both views draw them.
    void ThroughTheXServerRedoWhilePressed(int camera)
    {
        ThreePairsClickedToDelete(camera);
        ASSERT_FALSE(HasFatalFailure());
        CSnapshotCanvas* canvas = CanvasOf(camera);
        PointerTo(camera, kPairs[1]);
        ASSERT_FALSE(HasFatalFailure());
        TakeTheKeyboard();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ClickOnScreen(canvas->ClientToScreen(kPairs[1])));
        ASSERT_TRUE(PumpUntil([&] { return frame->GetCtrl()->GetPointCount() == 2; }))
            << "the click deleted nothing";
        ASSERT_TRUE(Type(kUndo));
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 3u);
        const CCalibratingPoint* second = MarkerOf(camera, ListOf(camera)->Item(1));
        ASSERT_NE(second, nullptr);
        PressOnScreen(camera, second, kPairs[1] + wxPoint(2, 1));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Type(kRedo));
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 2u);
        ReleaseOnScreen(camera, kPairs[0] + wxPoint(1, 2));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 2u) << "the release deleted a pair";
        ExpectPairsUp("after the release");
        const std::vector<Points> expected = {{{kPairs[0].x, kPairs[0].y}, {kPairs[2].x, kPairs[2].y}},
                                              {{kPairs[0].x, kPairs[0].y}, {kPairs[2].x, kPairs[2].y}}};
        EXPECT_EQ(Work(), expected);
        ExpectOnScreenAndSaved("redo.clf", 2);
    }

    // Through the X server: pair 3's marker pressed and held while Ctrl+Z
    // takes back its add, released on pair 1, then Ctrl+Y and Save As: the
    // three pairs.
    void ThroughTheXServerUndoWhilePressed(int camera)
    {
        ThreePairsClickedToDelete(camera);
        ASSERT_FALSE(HasFatalFailure());
        const CCalibratingPoint* third = MarkerOf(camera, ListOf(camera)->Item(2));
        PressOnScreen(camera, third, kPairs[2]);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Type(kUndo));
        ASSERT_EQ(frame->GetCtrl()->GetPointCount(), 2u);
        ReleaseOnScreen(camera, kPairs[0]);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 2u) << "the release deleted a pair";
        EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), 1u) << "the release emptied the redo list";
        ASSERT_TRUE(Type(kRedo)) << "Ctrl+Y brought nothing back";
        EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 3u);
        ExpectPairsUp("after Ctrl+Y");
        ExpectOnScreenAndSaved("undo.clf", 3);
    }

    // Through the X server: the three pairs clicked on the camera's view in
    // full view, then the Delete points button.
    void ThreePairsClickedToDelete(int camera)
    {
        ThreePairsClickedInFullView(camera);
        ASSERT_FALSE(HasFatalFailure());
        ClickDeletePoints();
    }
    // Through the X server: the button pressed on the marker where the view
    // shows the pointer, with the keyboard taken first, and held.
    void PressOnScreen(int camera, const CCalibratingPoint* marker, const wxPoint& at)
    {
        PointerTo(camera, at);
        ASSERT_FALSE(HasFatalFailure());
        TakeTheKeyboard();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(ButtonOnScreen(1, true));
        ASSERT_TRUE(PumpUntil([&] { return Tool(camera)->IsPressed(marker); })) << "the press took no marker";
    }
    // The pointer moved on and the button let go there, once the view has
    // seen the release.
    void ReleaseOnScreen(int camera, const wxPoint& at)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        CEventsSeen seen(canvas);
        ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(at)));
        ASSERT_TRUE(ButtonOnScreen(1, false));
        ASSERT_TRUE(PumpUntil([&] { return seen.Count(wxEVT_LEFT_UP) > 0; })) << "the release never came";
        PumpEvents();
    }
    void ClickDeletePoints()
    {
        ClickButton("rcBmpButton_DeletePoint");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(PumpUntil([&] { return frame->GetEditMode() == EDIT_MODE_DELETE; }))
            << "the Delete points button did not take the click";
    }

    // Both views show a marker where each point is, found by its pixels, and
    // Save As by its shortcut writes those points on their features.
    void ExpectOnScreenAndSaved(const std::string& name, size_t pairs)
    {
        for (int camera : {0, 1}) {
            std::vector<wxPoint> points;
            for (const PointRecord* p : *ListOf(camera))
                points.push_back(wxPoint(p->x, p->y));
            std::sort(points.begin(), points.end(),
                      [](const wxPoint& a, const wxPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
            std::vector<wxPoint> shown;
            PumpUntil([&] {
                shown = MarkersOnScreen(camera);
                return shown == points;
            });
            EXPECT_EQ(shown, points) << "camera " << camera << ": the screen shows other markers";
        }
        SaveAsByShortcut(name);
        const std::vector<Points> saved = FilePoints(lastSaved);
        EXPECT_EQ(saved[0].size(), pairs);
        EXPECT_EQ(saved[1].size(), pairs);
        ExpectMarkersOnFeatures(saved, name);
    }
};

TEST_F(DeleteGestures, KeysWhileAMarkerIsPressedFullViewController)
{
    KeysActWhileAMarkerIsPressed(true, 0);
}

TEST_F(DeleteGestures, KeysWhileAMarkerIsPressedFullViewAuxiliary)
{
    KeysActWhileAMarkerIsPressed(true, 1);
}

TEST_F(DeleteGestures, KeysWhileAMarkerIsPressedRegionalViewController)
{
    KeysActWhileAMarkerIsPressed(false, 0);
}

TEST_F(DeleteGestures, KeysWhileAMarkerIsPressedRegionalViewAuxiliary)
{
    KeysActWhileAMarkerIsPressed(false, 1);
}

// A marker pressed in Delete points mode, then the view built again (Flip,
// Mirror, a turn, the view switch, a new snapshot), a box, Add points, the
// mouse capture or the focus lost, a second press, or the button let go
// where the view did not see it: the release, on that marker's place,
// deletes nothing.
TEST_F(DeleteGestures, AnInterruptedPressDeletesNothing)
{
    const char* const ways[] = {
        "flip",         "mirror",     "turn",         "view switch",        "box", "snapshot", "Add points",
        "capture lost", "focus lost", "second press", "button up elsewhere"};
    for (bool full : {true, false}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(ViewName(full, camera));
            OpenWith(full);
            ASSERT_FALSE(HasFatalFailure());
            SaveAs("interrupted.clf");
            for (const std::string way : ways) {
                SCOPED_TRACE(way);
                ThreePairsToDelete(camera);
                ASSERT_FALSE(HasFatalFailure());
                if (way == "snapshot") {
                    AskForASnapshot();
                    ASSERT_FALSE(HasFatalFailure());
                }
                const PointRecord* first = ListOf(camera)->Item(0);
                const std::vector<Points> before = Work();
                const size_t undo = frame->GetCtrl()->GetUndoCount();
                const size_t redo = frame->GetCtrl()->GetRedoCount();
                Press(camera, MarkerOf(camera, first));
                ASSERT_FALSE(HasFatalFailure());
                const std::string view = camera == 0 ? "Controller" : "Auxiliary";
                if (way == "flip" || way == "mirror")
                    Toggle(("rcCheckBox_" + view + (way == "flip" ? "Flip" : "Mirror")).c_str());
                else if (way == "turn")
                    Radio(("rcRadioBtn_" + view + "180Degree").c_str());
                else if (way == "view switch")
                    Switch(!full);
                else if (way == "box")
                    OpenABox();
                else if (way == "snapshot")
                    DeliverSnapshot(SceneAt(CameraPicture(1).GetSize()));
                else if (way == "Add points")
                    AddMode();
                else if (way == "capture lost")
                    SendToCanvas(camera, wxMouseCaptureLostEvent(CanvasOf(camera)->GetId()));
                else if (way == "focus lost")
                    SendToCanvas(camera, wxFocusEvent(wxEVT_KILL_FOCUS, CanvasOf(camera)->GetId()));
                else if (way == "second press")
                    Mouse(camera, wxEVT_LEFT_DOWN, Drawn(MarkerOf(camera, ListOf(camera)->Item(1))), true);
                else
                    Mouse(camera, wxEVT_MOTION, Drawn(MarkerOf(camera, first)) + wxPoint(5, 5), false);
                ASSERT_FALSE(HasFatalFailure());
                // Where the pressed pair's marker is drawn now.
                const wxPoint at = Drawn(MarkerOf(camera, first));
                Mouse(camera, wxEVT_MOTION, at, true);
                Mouse(camera, wxEVT_LEFT_UP, at, false);
                PumpEvents();
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 3u) << "the release deleted a pair";
                EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), undo) << "the release left an undo step";
                EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), redo);
                EXPECT_FALSE(Tool(camera)->InGesture());
                ExpectPairsUp(way);
                ExpectAllOnTheirPoints(way);
                if (way != "flip" && way != "mirror" && way != "turn" && way != "view switch" &&
                    way != "snapshot") {
                    EXPECT_EQ(Work(), before);
                }
                if (way == "view switch")
                    Switch(full);
                if (way == "turn")
                    Radio(("rcRadioBtn_" + view + "ZeroDegree").c_str());
                ASSERT_FALSE(HasFatalFailure());
                ExpectDrawnAsSaved(way);
            }
        }
    }
}

// A press on the bare picture in Add points mode, or on the auxiliary view
// while a snapshot spot is picked, then a key typed (one with no command,
// or Ctrl+Z) or a box: the release at the press adds nothing and picks
// nothing.
TEST_F(DeleteGestures, AnInterruptedPressOnThePictureAddsAndPicksNothing)
{
    const char* const ways[] = {"Escape", "Ctrl+Z", "box"};
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full view" : "regional view");
        OpenWith(full);
        ASSERT_FALSE(HasFatalFailure());
        for (const std::string way : ways) {
            SCOPED_TRACE(way);
            for (bool picking : {false, true}) {
                SCOPED_TRACE(picking ? "picking a snapshot spot" : "Add points");
                if (picking && way == "Ctrl+Z")
                    continue;  // edits are off while a spot is picked
                AddMode();
                StartAgain(0);
                ASSERT_FALSE(HasFatalFailure());
                if (picking) {
                    TakesPicturesAtASpot();
                    Button("rcButton_GetSnapshot");
                    ASSERT_TRUE(frame->IsPickingSnapshotPoint());
                }
                const int camera = picking ? 1 : 0;
                const wxPoint at = FreeSpotNear(camera, Offset(camera) + wxPoint(300, 420));
                if (way != "box") {
                    TakeTheKeyboard();
                    ASSERT_FALSE(HasFatalFailure());
                }
                Mouse(camera, wxEVT_LEFT_DOWN, at, true);
                EXPECT_TRUE(Tool(camera)->InGesture());
                if (way == "Escape")
                    ASSERT_TRUE(TypeQuietKey(camera))
                        << "the key went elsewhere; the focus is on "
                        << (wxWindow::FindFocus() == CanvasOf(0)   ? "the controller view"
                            : wxWindow::FindFocus() == CanvasOf(1) ? "the auxiliary view"
                                                                   : "another window");
                else if (way == "Ctrl+Z")
                    ASSERT_TRUE(Type(kUndo));
                else
                    OpenABox();
                ASSERT_FALSE(HasFatalFailure());
                const size_t pairs = frame->GetCtrl()->GetPointCount();
                const size_t undo = frame->GetCtrl()->GetUndoCount();
                Mouse(camera, wxEVT_LEFT_UP, at, false);
                PumpEvents();
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "the release added a pair";
                EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), undo);
                EXPECT_FALSE(frame->IsSnapshotRequested()) << "the release picked a spot";
                EXPECT_FALSE(Tool(camera)->InGesture());
                EXPECT_FALSE(CanvasOf(camera)->HasCapture());
                ExpectPairsUp(way);
                if (picking) {
                    Button("rcButton_GetSnapshot");
                    ASSERT_FALSE(frame->IsPickingSnapshotPoint());
                }
            }
        }
    }
}

// The marker menu's Delete after the marker's pair went away while the menu
// was up (its add undone, or its delete undone: the pair is back under a new
// marker), or after its view was built again (a new snapshot came in):
// nothing is deleted, nothing freed is read, the redo list keeps what it
// had, and the work's state is as it was before the Delete.
TEST_F(DeleteGestures, TheMenuDeleteOfAMarkerThatWentAwayDeletesNothing)
{
    OpenWith(true);
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string way : {"its add undone", "its delete undone", "a new snapshot"}) {
        for (int camera : {0, 1}) {
            SCOPED_TRACE(way + (camera == 0 ? ", controller" : ", auxiliary"));
            AddMode();
            StartAgain(camera);
            ASSERT_FALSE(HasFatalFailure());
            SaveAs("menu.clf");
            if (way == "a new snapshot") {
                AskForASnapshot();
                ASSERT_FALSE(HasFatalFailure());
            }
            const wxPoint at = Drawn(MarkerOf(camera, ListOf(camera)->Item(2)));
            std::vector<Points> before;
            size_t redo = 0;
            bool unsaved = false;
            bool shown = false;
            auto previous = CSnapshotCursorTool::SetPopupFunction([&](wxWindow*, wxMenu&) {
                shown = true;
                if (way == "its add undone") {
                    Command(CFrame_Quillmap::ID_UNDO);
                } else if (way == "its delete undone") {
                    CPointList pair;
                    pair.Append(ListOf(camera)->Item(2));
                    frame->DeletePoints(CanvasOf(camera)->GetPanel(), &pair);
                    Command(CFrame_Quillmap::ID_UNDO);
                    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 3u) << "the pair did not come back";
                } else
                    DeliverSnapshot(SceneAt(CameraPicture(1).GetSize()));
                before = Work();
                redo = frame->GetCtrl()->GetRedoCount();
                unsaved = frame->HasUnsavedChanges();
                return 0;  // "&Delete"
            });
            SendMouse(CanvasOf(camera), wxEVT_RIGHT_DOWN, at - Offset(camera), false);
            SendMouse(CanvasOf(camera), wxEVT_RIGHT_UP, at - Offset(camera), false);
            CSnapshotCursorTool::SetPopupFunction(previous);
            ASSERT_TRUE(shown) << "the menu never came";
            EXPECT_EQ(Work(), before) << "the Delete deleted a pair";
            EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), redo) << "the Delete emptied the redo list";
            EXPECT_EQ(frame->HasUnsavedChanges(), unsaved);
            ExpectPairsUp("after the Delete");
            ExpectAllOnTheirPoints("after the Delete");
            if (way == "its add undone") {
                Command(CFrame_Quillmap::ID_REDO);
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), 3u) << "Ctrl+Y brought nothing back";
            }
            ExpectDrawnAsSaved(way);
        }
    }
}

// The frame's point edits, asked for by a view whose marker outlived its
// point's place in the model (a withdrawn pair, a suggestion made anew, a
// drop on the point's own pixel): nothing changes, the redo list stays, and
// the work counts as saved as before.
TEST_F(DeleteGestures, TheFrameEditsNoPointThatLeftTheModel)
{
    OpenWith(true);
    ASSERT_FALSE(HasFatalFailure());
    AddMode();
    StartAgain(0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(CanvasOf(0)->GetSuggestionMarkers().empty());
    PointRecord* suggestion = CanvasOf(0)->GetSuggestionMarkers()[0]->GetPoint();
    PointRecord* c3 = ListOf(0)->Item(2);
    PointRecord* a3 = ListOf(1)->Item(2);
    Command(CFrame_Quillmap::ID_UNDO);
    const CQuillmapModel* model = frame->GetCtrl()->GetModel();
    ASSERT_FALSE(model->HoldsPoint(c3));
    ASSERT_FALSE(model->HoldsSuggestion(suggestion)) << "the suggestions were not made anew";
    SaveAs("stale.clf");
    PointRecord* c1 = ListOf(0)->Item(0);
    wxWindow* controller = frame->GetControllerPanel();
    wxWindow* auxiliary = frame->GetAuxiliaryPanel();
    const struct {
        const char* name;
        std::function<void()> edit;
    } cases[] = {
        {"a move of a withdrawn point", [&] { frame->MovePoint(controller, c3, 300, 300); }},
        {"a move onto the point's own pixel", [&] { frame->MovePoint(controller, c1, c1->x, c1->y); }},
        {"a delete of a withdrawn point from the controller view",
         [&] {
             CPointList list;
             list.Append(c3);
             frame->DeletePoints(controller, &list);
         }},
        {"a delete of a withdrawn point from the auxiliary view",
         [&] {
             CPointList list;
             list.Append(a3);
             frame->DeletePoints(auxiliary, &list);
         }},
        {"a conversion of a suggestion made anew",
         [&] { EXPECT_EQ(frame->ConvertSuggestion(controller, suggestion, 420, 380), ADD_POINT_GONE); }},
    };
    const std::vector<Points> before = Work();
    const wxString title = frame->GetTitle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        PumpEvents();
        EXPECT_EQ(Work(), before);
        EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), 2u);
        EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), 1u);
        EXPECT_FALSE(frame->HasUnsavedChanges());
        EXPECT_EQ(frame->GetTitle(), title);
        ExpectPairsUp(c.name);
    }
    Command(CFrame_Quillmap::ID_REDO);
    EXPECT_EQ(ListOf(0)->Item(2), c3);
    EXPECT_EQ(ListOf(1)->Item(2), a3);
}

// Lists that do not pair up (made here by hand: no edit makes them) are
// refused by Save As and Upload with a message that says so, whichever is
// the shorter; no file is written and no table is made.
TEST_F(DeleteGestures, ListsThatDoNotPairUpAreNeitherSavedNorUploaded)
{
    OpenWith(true);
    ASSERT_FALSE(HasFatalFailure());
    AddMode();
    for (const wxPoint& p :
         {wxPoint(150, 150), wxPoint(350, 170), wxPoint(250, 370), wxPoint(450, 300), wxPoint(300, 500)})
        AddAt(0, p.x, p.y);
    const std::string good = SaveAs("good.clf");
    const wxString goodPath = lastSaved;
    CQuillmapModel* model = frame->GetCtrl()->GetModel();
    for (int shorter : {1, 0}) {
        SCOPED_TRACE(shorter == 0 ? "the controller list shorter" : "the auxiliary list shorter");
        CPointList* list = ListOf(shorter);
        PointRecord* taken = list->Item(1);
        ASSERT_TRUE(list->DeleteObject(taken));
        CQuillmapModel::RenumberPoints(list);
        ASSERT_FALSE(model->PairsUp());
        const std::string counts = shorter == 0
                                       ? "The controller camera has 4 points and the auxiliary camera 5"
                                       : "The controller camera has 5 points and the auxiliary camera 4";
        {
            CMessageBoxStandIn boxes;
            const wxString path = folder + "unpaired.clf";
            CFileDialogDriver driver(path);
            Command(CFrame_Quillmap::ID_SAVE_AS);
            EXPECT_TRUE(driver.Answered());
            ASSERT_EQ(boxes.Calls().size(), 1u);
            EXPECT_EQ(boxes.Calls()[0].caption, "Save");
            EXPECT_NE(boxes.Calls()[0].message.Find("Cannot save the file"), wxNOT_FOUND);
            EXPECT_NE(boxes.Calls()[0].message.Find(counts), wxNOT_FOUND) << boxes.Calls()[0].message;
            EXPECT_FALSE(wxFileName::FileExists(path));
            EXPECT_EQ(ReadAll(goodPath), good);
        }
        {
            CMessageBoxStandIn boxes;
            CModalRefusal noPasswordDialog;
            Command(CFrame_Quillmap::ID_UPLOAD);
            ASSERT_EQ(boxes.Calls().size(), 1u);
            EXPECT_EQ(boxes.Calls()[0].caption, "Upload Point Table");
            EXPECT_NE(boxes.Calls()[0].message.Find(counts), wxNOT_FOUND) << boxes.Calls()[0].message;
            EXPECT_EQ(noPasswordDialog.Count(), 0);
            EXPECT_FALSE(frame->IsUploadRunning()) << "an upload started";
            EXPECT_EQ(frame->MakePointTableJob(), nullptr) << "a table job was made";
        }
        // Back as it was: the lists pair up and save again.
        list->Insert(1, taken);
        CQuillmapModel::RenumberPoints(list);
        ASSERT_TRUE(model->PairsUp());
    }
    EXPECT_EQ(SaveAs("again.clf"), good);
}

TEST_F(DeleteGestures, ThroughTheXServerCtrlYWithAMarkerPressedOnTheController)
{
    ThroughTheXServerRedoWhilePressed(0);
}

TEST_F(DeleteGestures, ThroughTheXServerCtrlYWithAMarkerPressedOnTheAuxiliary)
{
    ThroughTheXServerRedoWhilePressed(1);
}

TEST_F(DeleteGestures, ThroughTheXServerCtrlZWithAMarkerPressedKeepsTheRedo)
{
    ThroughTheXServerUndoWhilePressed(0);
}

}  // namespace
