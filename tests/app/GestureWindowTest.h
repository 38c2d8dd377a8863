// The main window with scene pictures for the tests of gestures that do not
// end with their own release: three pairs clicked, markers held, pressed and
// let go, each outcome checked on the markers drawn, the file Save As writes
// and the markers once the views are built again.
#pragma once

#include "Dlg_Msg.h"
#include "ModalCloser.h"
#include "SceneWindowTest.h"
#include "SnapshotCursorTool.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/eventfilter.h>

#include <map>
#include <string>
#include <vector>

// Three pairs, in view positions, clicked in this order.
inline const wxPoint kPairs[] = {{150, 150}, {350, 170}, {250, 370}};

// Counts the events of each type that reach one window, whoever handles
// them: what the toolkit made of input through the X server.
class CEventsSeen : public wxEventFilter {
public:
    explicit CEventsSeen(wxWindow* target) : window(target) { wxEvtHandler::AddFilter(this); }
    ~CEventsSeen() override { wxEvtHandler::RemoveFilter(this); }
    int Count(wxEventType type) const
    {
        auto it = counts.find(type);
        return it == counts.end() ? 0 : it->second;
    }

protected:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventObject() == window)
            ++counts[event.GetEventType()];
        return Event_Skip;
    }

private:
    wxWindow* window;
    std::map<wxEventType, int> counts;
};

// The program's own message boxes instead of the fixture's stand-in.
struct CRealMessageBoxes {
    MessageBoxFunction previous = SetMessageBoxFunction(nullptr);
    ~CRealMessageBoxes() { SetMessageBoxFunction(previous); }
};

inline std::string ViewName(bool full, int camera)
{
    return std::string(full ? "full view, " : "regional view, ") + (camera == 0 ? "controller" : "auxiliary");
}

class CGestureWindowTest : public CSceneWindowTest {
protected:
    // Both cameras' current points, in pair order.
    std::vector<Points> Work()
    {
        std::vector<Points> out(2);
        for (int camera : {0, 1}) {
            for (const PointRecord* p : *ListOf(camera))
                out[camera].emplace_back(p->x, p->y);
        }
        return out;
    }
    // Full view of 1920 pictures, or regional view of 1000x760 ones that the
    // panels show in part.
    void OpenWith(bool full)
    {
        const wxSize picture = full ? wxSize(kScene, kScene) : wxSize(1000, 760);
        Open(picture, picture, wxSize(1300, 880));
        ASSERT_FALSE(HasFatalFailure());
        if (full)
            Switch(true);
    }
    // A fresh start in the window: no points, then the three pairs clicked.
    void StartAgain(int camera)
    {
        if (frame->GetCtrl()->GetPointCount() > 0)
            Command(CFrame_Quillmap::ID_DELETE_ALL_POINTS);
        for (const wxPoint& p : kPairs)
            AddAt(camera, p.x, p.y);
    }
    // Through the X server: full view of 1920 pictures, the three pairs
    // clicked on the camera's view.
    void ThreePairsClickedInFullView(int camera)
    {
        Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
        ASSERT_FALSE(HasFatalFailure());
        WaitForThePointer();
        ASSERT_FALSE(HasFatalFailure());
        SwitchByClick(true);
        for (const wxPoint& p : kPairs) {
            ClickToAdd(camera, p);
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    CSnapshotCursorTool* Tool(int camera) { return CanvasOf(camera)->GetCursorTool(); }
    wxPoint Offset(int camera) { return frame->GetCtrl()->GetViewOffset(camera); }
    void Mouse(int camera, wxEventType type, const wxPoint& at, bool leftDown)
    {
        SendMouse(CanvasOf(camera), type, at - Offset(camera), leftDown);
    }
    // Pressed where it is drawn and moved: the marker is held.
    void Hold(int camera, const CCalibratingPoint* marker, const wxPoint& by)
    {
        const wxPoint from = Drawn(marker);
        Mouse(camera, wxEVT_LEFT_DOWN, from, true);
        Mouse(camera, wxEVT_MOTION, from + by, true);
        ASSERT_TRUE(Tool(camera)->IsDragging(marker)) << "the press did not take the marker";
        ASSERT_EQ(Drawn(marker), from + by);
    }
    // What the toolkit sends the view when another window takes the pointer
    // or the keys.
    void SendToCanvas(int camera, wxEvent&& event)
    {
        event.SetEventObject(CanvasOf(camera));
        CanvasOf(camera)->GetEventHandler()->ProcessEvent(event);
    }
    // A box opened while the button is down, closed as a user closes it.
    void OpenABox()
    {
        CModalCloser closer;
        wxWindow* parent = frame.get();
        frame->CallAfter([parent] {
            wxDialog box(parent, wxID_ANY, "Another box");
            box.ShowModal();
        });
        ASSERT_TRUE(PumpUntil([&] { return !closer.Closed().empty(); })) << "no box opened";
    }

    // Every marker of both views, the suggested ones too, drawn on its point.
    void ExpectAllOnTheirPoints(const std::string& what)
    {
        SCOPED_TRACE(what);
        ShownPoints();
        for (int camera : {0, 1}) {
            for (const CCalibratingPoint* m : CanvasOf(camera)->GetSuggestionMarkers())
                EXPECT_EQ(Drawn(m), wxPoint(m->GetPoint()->x, m->GetPoint()->y))
                    << "a suggestion, camera " << camera;
        }
    }
    // Saved: the markers stand on what the file says, and again once the
    // views are built again.
    std::vector<Points> ExpectDrawnAsSaved(const std::string& what)
    {
        Command(CFrame_Quillmap::ID_SAVE);
        EXPECT_FALSE(frame->HasUnsavedChanges()) << what;
        const std::vector<Points> saved = FilePoints(lastSaved);
        ExpectMarkersOnFeatures(saved, what + ", as drawn");
        Rebuild("mirror");
        ExpectMarkersOnFeatures(saved, what + ", built again");
        return saved;
    }
    // The scene place of every saved point: what a flip, a turn or a new
    // picture of the same size leaves as it is.
    std::vector<std::vector<wxPoint>> Features(const std::vector<Points>& saved)
    {
        std::vector<std::vector<wxPoint>> out(2);
        for (int camera : {0, 1}) {
            for (const auto& p : saved[camera])
                out[camera].push_back(SceneSaved(camera, p));
        }
        return out;
    }
    void ExpectSameFeatures(const std::vector<std::vector<wxPoint>>& before,
                            const std::vector<std::vector<wxPoint>>& after, const std::string& what)
    {
        for (int camera : {0, 1}) {
            ASSERT_EQ(after[camera].size(), before[camera].size()) << what;
            for (size_t k = 0; k < before[camera].size(); ++k) {
                EXPECT_TRUE(
                    Near(after[camera][k], before[camera][k], ScenePerPixel(CameraPicture(camera).GetSize())))
                    << what << ": camera " << camera << ", pair " << k + 1 << " moved";
            }
        }
    }
    // The rest of an ended gesture does nothing, hover cursors change again
    // and the next press drags.
    void ExpectOutOfTheDrag(int camera, const PointRecord* point, const wxPoint& home,
                            const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(Tool(camera)->GetBusy());
        EXPECT_FALSE(CanvasOf(camera)->HasCapture());
        const size_t pairs = frame->GetCtrl()->GetPointCount();
        const wxPoint offset = Offset(camera);
        const wxPoint free = FreeSpotNear(camera, home + wxPoint(90, 70));
        Mouse(camera, wxEVT_MOTION, free, true);
        Mouse(camera, wxEVT_LEFT_UP, free, false);
        EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "the release added a pair";
        EXPECT_EQ(Offset(camera), offset) << "the rest of the gesture panned";
        EXPECT_EQ(wxPoint(point->x, point->y), home);
        ExpectAllOnTheirPoints(what);
        CanvasOf(camera)->SetCursor(wxNullCursor);
        Mouse(camera, wxEVT_MOTION, free, false);
        EXPECT_TRUE(CanvasOf(camera)->GetCursor().IsSameAs(Tool(camera)->GetPointCursor()))
            << "the hover cursor did not change";
        DragTo(camera, home - Offset(camera), free - Offset(camera));
        EXPECT_EQ(wxPoint(point->x, point->y), free) << "the next drag did not move the marker";
        ExpectDrawnAsSaved(what);
    }
};
