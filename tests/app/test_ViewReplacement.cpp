// A view replaced while one of its own handlers runs the event loop: the
// boxes a click or a drop on the auxiliary view opens (256 pairs, a point on
// another, no place for the partner, a drop on another marker, a suggestion
// that cannot be paired) and the marker's menu, each answered as a user
// answers it after a new panorama, a view switch, Mirror or the window's
// close came in meanwhile, or a new panorama and then the close, or Mirror
// and then a click the toolkit still delivers to the hidden view. Nothing
// freed is read, the work is as it was (its points, undo and redo, the file
// Save As writes) and the new view takes the next click.
#include "GestureWindowTest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Loop { TooManyPairs, Overlap, NoPartner, DropOnAMarker, SuggestionWithoutPartner, MarkerMenu };

struct LoopCase {
    const char* name;
    Loop loop;
    // The title of the box, or empty for the menu.
    const char* title;
    // The loop runs inside the view's own handler (a click, a right click),
    // not in one of the frame's that a drop posted: the view is kept hidden.
    bool inTheViewsHandler;
};

const LoopCase kLoops[] = {
    {"TooManyPairs", Loop::TooManyPairs, "Add Point", true},
    {"Overlap", Loop::Overlap, "Add Point", true},
    {"NoPartner", Loop::NoPartner, "Add Point", true},
    {"DropOnAMarker", Loop::DropOnAMarker, "Move Point", false},
    {"SuggestionWithoutPartner", Loop::SuggestionWithoutPartner, "Add Point", false},
    {"MarkerMenu", Loop::MarkerMenu, "", true},
};

// A row's steps go in turn inside the one loop. A row that closes the
// window ends it; the next row opens it again.
const char* const kReplacements[] = {"a new panorama",
                                     "a view switch",
                                     "Mirror",
                                     "Mirror, then a click for the hidden view",
                                     "the window closed",
                                     "a new panorama, then the window closed"};
const char* const kThen = ", then ";

std::string FirstStep(const std::string& how)
{
    return how.substr(0, how.find(kThen));
}

bool Closes(const std::string& how)
{
    const std::string last = "the window closed";
    return how.size() >= last.size() && how.compare(how.size() - last.size(), last.size(), last) == 0;
}

// The auxiliary view: the view.
const int kView = 1;

// Answers the real marker menu as a user does, from inside its loop: once
// the menu is on the screen and the step says it is done, Down and Return
// choose "&Delete".
class CMenuAnswerer : public wxTimer {
public:
    explicit CMenuAnswerer(std::function<bool()> whileUp) : whileUp(std::move(whileUp)) { Start(20); }
    bool up = false;
    bool answered = false;

protected:
    void Notify() override
    {
        if (!up || answered || !whileUp())
            return;
        answered = PressKeyOnScreen({}, "Down") && PressKeyOnScreen({}, "Return");
    }

private:
    std::function<bool()> whileUp;
};

class ViewReplacement : public CGestureWindowTest, public testing::WithParamInterface<LoopCase> {
protected:
    void Toggled(const char* box) { Toggle(box); }
    // The work as it stands, the undo and redo it keeps, and the file it saves.
    struct State {
        std::vector<Points> work;
        size_t undo, redo;
        std::string file;
    };
    State Now(const std::string& name)
    {
        return State{Work(), frame->GetCtrl()->GetUndoCount(), frame->GetCtrl()->GetRedoCount(),
                     SaveAs(name)};
    }
    const CCalibratingPoint* Marker(size_t index) { return MarkerOf(kView, ListOf(kView)->Item(index)); }
    // The loop's situation, made once: nothing in a row changes the work.
    void SetUpLoop(Loop loop)
    {
        if (loop == Loop::TooManyPairs) {
            // A grid the view shows, clear of its bottom-right corner.
            for (int k = 0; k < QUILLMAP_MAX_POINT_PAIRS; ++k) {
                const int x = 20 + 30 * (k % 16), y = 20 + 30 * (k / 16);
                frame->GetCtrl()->GetModel()->AddPointPair(x, y, x, y);
            }
            frame->UpdateUi();
            return;
        }
        StartAgain(0);
        ASSERT_FALSE(HasFatalFailure());
        if (loop == Loop::NoPartner || loop == Loop::SuggestionWithoutPartner) {
            // Pair 1's auxiliary point elsewhere: a point put where it was
            // has its partner's place taken on the controller view.
            DragTo(kView, Drawn(Marker(0)), wxPoint(450, 450));
            ASSERT_EQ(PointAt(kView, 0), wxPoint(450, 450));
        }
    }
    // The gesture on the auxiliary view that opens the loop.
    void Gesture(Loop loop)
    {
        const wxPoint first(kPairs[0].x, kPairs[0].y);
        switch (loop) {
        case Loop::TooManyPairs:
            AtOnce(FreeSpotNear(kView, wxPoint(Side(kView) - 40, Side(kView) - 40)));
            break;
        case Loop::Overlap:
            // Beside pair 1's marker, within twice its half size.
            AtOnce(Drawn(Marker(0)) + wxPoint(frame->GetCtrl()->GetMarkerHalfWidth() + 4, 0));
            break;
        case Loop::NoPartner:
            AtOnce(first);
            break;
        case Loop::DropOnAMarker:
            DragTo(kView, Drawn(Marker(0)), Drawn(Marker(1)) + wxPoint(3, -2));
            break;
        case Loop::SuggestionWithoutPartner: {
            const CCalibratingPoint* suggestion = FreeSuggestion();
            ASSERT_NE(suggestion, nullptr) << "no suggestion apart from the points";
            DragTo(kView, Drawn(suggestion), first);
            break;
        }
        case Loop::MarkerMenu: {
            const wxPoint at = Drawn(Marker(2));
            SendMouse(CanvasOf(kView), wxEVT_RIGHT_DOWN, at, false);
            SendMouse(CanvasOf(kView), wxEVT_RIGHT_UP, at, false);
            break;
        }
        }
    }
    void AtOnce(const wxPoint& at)
    {
        SendMouse(CanvasOf(kView), wxEVT_LEFT_DOWN, at, true);
        SendMouse(CanvasOf(kView), wxEVT_LEFT_UP, at, false);
    }
    // A suggestion marker no point marker covers.
    const CCalibratingPoint* FreeSuggestion()
    {
        const int reach = 2 * frame->GetCtrl()->GetMarkerHalfWidth() + 2;
        for (const CCalibratingPoint* s : CanvasOf(kView)->GetSuggestionMarkers()) {
            bool free = wxRect(CanvasOf(kView)->GetSize()).Contains(Drawn(s));
            for (const CCalibratingPoint* m : CanvasOf(kView)->GetPointMarkers()) {
                const wxPoint d = Drawn(s) - Drawn(m);
                free = free && (std::abs(d.x) > reach || std::abs(d.y) > reach);
            }
            if (free)
                return s;
        }
        return nullptr;
    }
    // The window with the loop's situation and a panorama from a spot.
    void Ready(Loop loop)
    {
        OpenWith(true);
        ASSERT_FALSE(HasFatalFailure());
        // The same spot each time.
        GetSnapshotByPick(SceneAt(CameraPicture(kView).GetSize()));
        ASSERT_FALSE(HasFatalFailure());
        SetUpLoop(loop);
        ASSERT_FALSE(HasFatalFailure());
        // Positions shown are made from the saved ones once a view is built again.
        Switch(false);
        Switch(true);
    }
    // Started from inside the loop; true once it has taken effect there.
    std::function<bool()> Replace(const std::string& how)
    {
        const size_t then = how.find(kThen);
        if (then != std::string::npos) {
            std::function<bool()> first = Replace(how.substr(0, then));
            std::function<bool()> rest = Replace(how.substr(then + std::string(kThen).size()));
            auto firstDone = std::make_shared<bool>(false);
            return [first, rest, firstDone]() {
                if (!*firstDone)
                    *firstDone = first();
                return *firstDone && rest();
            };
        }
        auto started = std::make_shared<bool>(false);
        if (how == "a click for the hidden view") {
            // Queued before the view went: the toolkit hands it to the
            // hidden window, at a spot where a click adds a pair. A view
            // deleted at once hears nothing.
            wxWeakRef<CSnapshotCanvas> hidden = CanvasOf(kView);
            const wxPoint at = FreeSpotNear(kView, wxPoint(Side(kView) - 40, Side(kView) - 40));
            return [this, hidden, at, started]() {
                if (!frame || *started)
                    return true;
                *started = true;
                if (!hidden) {
                    EXPECT_FALSE(GetParam().inTheViewsHandler) << "the view went under its handler";
                    return true;
                }
                if (hidden.get() == CanvasOf(kView)) {
                    ADD_FAILURE() << "the view was not replaced";
                    return true;
                }
                EXPECT_FALSE(hidden->IsShown());
                const size_t pairs = frame->GetCtrl()->GetPointCount();
                {
                    // A box it opened would wait inside this step for good.
                    CModalRefusal refusal;
                    SendMouse(hidden, wxEVT_LEFT_DOWN, at, true);
                    SendMouse(hidden, wxEVT_LEFT_UP, at, false);
                    EXPECT_EQ(refusal.Count(), 0) << "the hidden view opened a box";
                }
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "the hidden view added a pair";
                return true;
            };
        }
        return [this, how, started]() {
            if (!frame)
                return true;
            if (!*started) {
                *started = true;
                if (how == "a new panorama")
                    PostSnapshot();
                else if (how == "a view switch")
                    Button("rcBmpButton_SwitchSnapshotView");
                else if (how == "Mirror")
                    Toggled("rcCheckBox_AuxiliaryMirror");
                else
                    frame->Close();
            }
            if (how == "a new panorama")
                return !frame->IsSnapshotRequested();
            if (how == "the window closed")
                return !frame->IsShown() && !wxTheApp->IsScheduledForDestruction(frame.get());
            return true;
        };
    }
    void PostSnapshot()
    {
        // The result points into the bytes until the frame has taken it.
        pictureBytes = EncodePicture(SceneAt(CameraPicture(kView).GetSize()));
        auto* result = new SnapshotResult{0, pictureBytes.data(), static_cast<uint32_t>(pictureBytes.size())};
        EXPECT_TRUE(PostEventWithData(frame.get(), EVT_SNAPSHOT, result));
    }
    // The gesture, the loop it opens answered after the replacement came in.
    void Answered(const LoopCase& loop, const std::string& how)
    {
        CRealMessageBoxes real;
        CModalCloser closer(Replace(how));
        if (loop.loop != Loop::MarkerMenu) {
            Gesture(loop.loop);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(PumpUntil([&] { return !closer.Closed().empty(); })) << "no box opened";
            ASSERT_EQ(closer.Closed().size(), 1u);
            EXPECT_EQ(closer.Closed()[0], loop.title);
            return;
        }
        CMenuAnswerer answerer(Replace(how));
        auto real_popup = CSnapshotCursorTool::SetPopupFunction({});
        CSnapshotCursorTool::SetPopupFunction([&](wxWindow* window, wxMenu& menu) {
            menu.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
                answerer.up = true;
                e.Skip();
            });
            return real_popup(window, menu);
        });
        Gesture(loop.loop);
        CSnapshotCursorTool::SetPopupFunction(real_popup);
        EXPECT_TRUE(answerer.up) << "the menu never came";
        EXPECT_TRUE(answerer.answered) << "the menu was not answered";
        EXPECT_TRUE(closer.Closed().empty());
    }

    std::vector<uint8_t> pictureBytes;
};

TEST_P(ViewReplacement, TheLoopAnsweredAfterTheViewWasReplacedChangesNothing)
{
    const LoopCase& loop = GetParam();
    bool closed = true;
    for (const std::string how : kReplacements) {
        SCOPED_TRACE(how);
        if (closed) {
            Ready(loop.loop);
            ASSERT_FALSE(HasFatalFailure());
            closed = false;
        }
        const State before = Now("before.clf");
        if (FirstStep(how) == "a new panorama") {
            AskForASnapshot();
            ASSERT_FALSE(HasFatalFailure());
        }
        // Weak: a canvas deleted at once can leave its address to the new one.
        wxWeakRef<CSnapshotCanvas> old = CanvasOf(kView);
        Answered(loop, how);
        ASSERT_FALSE(HasFatalFailure());
        if (Closes(how)) {
            EXPECT_TRUE(PumpUntil([&] { return !frame; })) << "the window stayed";
            EXPECT_EQ(wxWindow::GetCapture(), nullptr);
            EXPECT_EQ(ReadAll(lastSaved), before.file);
            closed = true;
            continue;
        }
        EXPECT_TRUE(!old || old.get() != CanvasOf(kView)) << "the view was not built again";
        if (FirstStep(how) == "a view switch")
            Switch(true);
        else if (FirstStep(how) == "Mirror")
            Toggled("rcCheckBox_AuxiliaryMirror");
        PumpEvents();
        EXPECT_EQ(Work(), before.work) << "the points changed";
        EXPECT_EQ(frame->GetCtrl()->GetUndoCount(), before.undo);
        EXPECT_EQ(frame->GetCtrl()->GetRedoCount(), before.redo);
        ExpectAllOnTheirPoints(how);
        EXPECT_EQ(SaveAs("after.clf"), before.file) << "the file changed";
        // The new view takes the next click.
        const wxPoint free = FreeSpotNear(kView, wxPoint(Side(kView) - 40, Side(kView) - 40));
        if (loop.loop == Loop::TooManyPairs) {
            CRealMessageBoxes real;
            CModalCloser closer;
            AtOnce(free);
            ASSERT_TRUE(PumpUntil([&] { return !closer.Closed().empty(); })) << "the click showed no box";
            EXPECT_EQ(frame->GetCtrl()->GetPointCount(), size_t(QUILLMAP_MAX_POINT_PAIRS));
        } else {
            AddAt(kView, free.x, free.y);
            ASSERT_FALSE(HasFatalFailure());
            Command(CFrame_Quillmap::ID_UNDO);
            EXPECT_EQ(Work(), before.work);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLoop, ViewReplacement, testing::ValuesIn(kLoops),
                         [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

}  // namespace
