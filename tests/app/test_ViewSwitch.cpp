// Switching between full and regional view in the real main window: no number
// of switches, in either direction, moves a point on its camera picture. Each
// case is checked on the files Save as writes and on the markers: points
// clicked in either view, moves undone and redone across switches, flips,
// mirrors and turns made in full view, the table made in full view, and the
// whole road driven through the X server with clicks and keys.
#include "ViewWindowTest.h"

#include "MappelWrapper.h"
#include "PictureOracle.h"
#include "PointTableGenerator.h"
#include "PointTransform.h"
#include "ViewPan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Camera pictures in panels where the full view's scale is not a whole number.
const struct ViewCase {
    int width, height, side;
} kCases[] = {{1920, 1920, 627}, {1000, 800, 600}, {1280, 960, 500}};

std::string Describe(const ViewCase& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " in a " + std::to_string(c.side) +
           " px panel";
}

class ViewSwitch : public CViewWindowTest {
protected:
    // A new window with this picture on both cameras, its panels side pixels
    // high.
    void OpenWindow(const ViewCase& c)
    {
        CViewWindowTest::OpenWindow(TexturedPicture(c.width, c.height), TexturedPicture(c.width, c.height));
        ResizePanelsTo(c.side);
    }
    // The body once for each case, in a new window of its own.
    void ForEachCase(const std::function<void(const ViewCase&)>& body)
    {
        for (const ViewCase& c : kCases) {
            SCOPED_TRACE(Describe(c));
            OpenWindow(c);
            if (HasFatalFailure())
                return;
            body(c);
        }
    }
};

// Pairs clicked in both views, then any number of round trips in either
// direction: every file holds the points of the first save to the pixel, the
// ones clicked in full view where the click fell on the camera picture; the
// title never gets its "*"; regional view shows the markers where the file
// puts the points.
TEST_F(ViewSwitch, SavedFilesKeepThePointsOfTheFirstSave)
{
    ForEachCase([&](const ViewCase& c) {
        const int s = c.side;
        const wxPoint regional[] = {{40, 50}, {s / 2 + 7, 61}, {93, s / 2 + 11}};
        const wxPoint full[] = {{s - 30, s - 25}, {s / 3 + 1, s * 2 / 3 + 3}, {s * 3 / 4 + 2, s / 5 + 1}};
        for (const wxPoint& p : regional)
            AddAt(0, p.x, p.y);
        Switch(true);
        for (const wxPoint& p : full)
            AddAt(0, p.x, p.y);
        AddAt(1, s / 2 + 20, s / 2 - 40);
        Switch(false);
        const std::string first = SaveAs("a.clf");
        const std::vector<Points> saved = FilePoints(lastSaved);
        ASSERT_EQ(saved[0].size(), 7u);
        const float fx = static_cast<float>(c.width) / static_cast<float>(s);
        const float fy = static_cast<float>(c.height) / static_cast<float>(s);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(saved[0][k], std::make_pair(regional[k].x, regional[k].y)) << "pair " << k + 1;
            EXPECT_EQ(saved[0][k + 3],
                      std::make_pair(ScaleCoordinate(full[k].x, fx), ScaleCoordinate(full[k].y, fy)))
                << "pair " << k + 4;
        }
        EXPECT_EQ(saved[1][6],
                  std::make_pair(ScaleCoordinate(s / 2 + 20, fx), ScaleCoordinate(s / 2 - 40, fy)));
        EXPECT_EQ(ShownPoints(), saved);

        const struct {
            std::vector<bool> switches;  // true: to full view
            const char* name;
        } rounds[] = {
            {{true}, "b-full.clf"},
            {{false}, "c-regional.clf"},
            {{true, false, true, false}, "d-regional.clf"},
            {{true}, "e-full.clf"},
            {{false, true, false, true, false, true}, "f-full.clf"},
            {{false}, "g-regional.clf"},
        };
        std::vector<Points> fullShown;
        for (const auto& round : rounds) {
            for (bool toFull : round.switches) {
                Switch(toFull);
                EXPECT_FALSE(frame->HasUnsavedChanges()) << round.name;
                EXPECT_FALSE(frame->GetTitle().StartsWith("*")) << round.name;
            }
            EXPECT_EQ(SaveAs(round.name), first) << round.name;
            // Every full view shows the markers on the same pixels.
            std::vector<Points> shown = ShownPoints();
            if (frame->IsFullView()) {
                if (fullShown.empty())
                    fullShown = shown;
                EXPECT_EQ(shown, fullShown) << round.name;
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(shown[0][k + 3], std::make_pair(full[k].x, full[k].y)) << round.name;
            } else {
                EXPECT_EQ(shown, saved) << round.name;
            }
        }
    });
}

// A move made in one view and undone in the other gives the file of before
// the move again; redo gives the file of after it.
TEST_F(ViewSwitch, UndoAndRedoAcrossSwitchesGiveTheFilesOfTheirState)
{
    ForEachCase([&](const ViewCase& c) {
        const int s = c.side;
        AddAt(0, 60, 70);
        AddAt(0, s - 80, s - 90);
        AddAt(1, s / 2, s / 3);
        for (bool moveInFull : {false, true}) {
            SCOPED_TRACE(moveInFull ? "moved in full view" : "moved in regional view");
            if (frame->IsFullView() != moveInFull)
                Switch(moveInFull);
            const std::string before = SaveAs("before.clf");
            wxPoint from = PointAt(0, 1);
            DragTo(0, from, from + wxPoint(-37, 23));
            ASSERT_EQ(PointAt(0, 1), from + wxPoint(-37, 23));
            const std::string after = SaveAs("after.clf");
            ASSERT_NE(after, before);
            Switch(!moveInFull);
            Command(CFrame_Quillmap::ID_UNDO);
            EXPECT_EQ(SaveAs("undone.clf"), before);
            Switch(moveInFull);
            EXPECT_EQ(PointAt(0, 1), from);
            Switch(!moveInFull);
            Command(CFrame_Quillmap::ID_REDO);
            EXPECT_EQ(SaveAs("redone.clf"), after);
            Switch(moveInFull);
            EXPECT_EQ(PointAt(0, 1), from + wxPoint(-37, 23));
            EXPECT_EQ(SaveAs("redone-again.clf"), after);
        }
    });
}

// Flips, mirrors and quarter turns made in full view, then back to regional
// view: every point and marker stands where the same changes made in
// regional view put it, and the changes undone in regional view give the
// first places back.
TEST_F(ViewSwitch, FlipsMirrorsAndTurnsInFullViewLandWhereRegionalViewPutsThem)
{
    const struct {
        const char* control;
        char kind;  // t: check box, r: radio button
    } changes[] = {
        {"rcCheckBox_ControllerFlip", 't'},     {"rcRadioBtn_Controller90Degree", 'r'},
        {"rcCheckBox_ControllerMirror", 't'},   {"rcCheckBox_AuxiliaryMirror", 't'},
        {"rcRadioBtn_Auxiliary270Degree", 'r'}, {"rcCheckBox_AuxiliaryFlip", 't'},
    };
    const char* undo[] = {"rcCheckBox_ControllerFlip",       "rcCheckBox_ControllerMirror",
                          "rcRadioBtn_ControllerZeroDegree", "rcCheckBox_AuxiliaryMirror",
                          "rcCheckBox_AuxiliaryFlip",        "rcRadioBtn_AuxiliaryZeroDegree"};
    ForEachCase([&](const ViewCase& c) {
        const int s = c.side;
        AddAt(0, 45, 52);
        AddAt(0, s - 61, s / 2 + 3);
        AddAt(1, s / 3, s - 44);
        Switch(true);
        AddAt(0, s / 2 + 1, s / 4 + 2);
        Switch(false);
        const std::vector<Points> start = ShownPoints();
        const std::string first = SaveAs("first.clf");

        Switch(true);
        for (const auto& change : changes) {
            if (change.kind == 't')
                Toggle(change.control);
            else
                Radio(change.control);
        }
        Switch(false);
        const std::vector<Points> changedInFull = ShownPoints();
        // Points stay on their picture content: the file does not change.
        EXPECT_EQ(SaveAs("changed.clf"), first);

        for (const char* control : undo) {
            if (std::strstr(control, "Degree"))
                Radio(control);
            else
                Toggle(control);
        }
        EXPECT_EQ(ShownPoints(), start);
        for (const auto& change : changes) {
            if (change.kind == 't')
                Toggle(change.control);
            else
                Radio(change.control);
        }
        EXPECT_EQ(ShownPoints(), changedInFull);
        EXPECT_EQ(SaveAs("changed-in-regional.clf"), first);
    });
}

// The table an upload would send, made in full view, is the one regional
// view makes, byte for byte.
TEST_F(ViewSwitch, TheTableMadeInFullViewIsTheTableMadeInRegionalView)
{
    StampClock previous = SetStampClock([] {
        StampTime t{};
        t.local.tm_year = 126;
        t.local.tm_mon = 11;
        t.local.tm_mday = 16;
        return t;
    });
    ForEachCase([&](const ViewCase& c) {
        CameraEntry* controller = frame->GetControllerCamera();
        controller->centerX = c.width / 2;
        controller->centerY = c.height / 2;
        controller->radius = std::min(c.width, c.height) / 2;
        CameraEntry* auxiliary = frame->GetAuxiliaryCamera();
        auxiliary->minPan = 0;
        auxiliary->maxPan = 360;
        auxiliary->minTilt = 0;
        auxiliary->maxTilt = 90;
        const int s = c.side;
        // Pairs near the picture's centre, where regional view shows them too.
        const wxPoint regional[] = {
            {s / 3, s / 3 + 5}, {s * 2 / 3 + 1, s / 3 - 3}, {s * 2 / 3 - 7, s * 2 / 3 + 2}};
        const wxPoint full[] = {{s / 3 + 9, s * 2 / 3 - 1}, {s / 2 + 3, s / 2 - 4}};
        // A click on this view-picture position of the controller's regional
        // view, once a pan from the panel's corner has brought it into sight.
        auto clickInSight = [&](const wxPoint& at) {
            const wxPoint shown = PanIntoSight(CanvasOf(0), at, wxPoint(4, 4));
            ASSERT_EQ(shown + frame->GetCtrl()->GetViewOffset(0), at) << "the view did not pan";
            AddAt(0, shown.x, shown.y);
        };
        // Each partner moved off its click by its own offset: pairs that all
        // map a point onto itself would give one table for any points.
        for (size_t k = 0; k < 3; ++k) {
            clickInSight(regional[k] + wxPoint((c.width - s) / 2, (c.height - s) / 2));
            ASSERT_FALSE(HasFatalFailure());
            wxPoint partner = PointAt(1, k);
            DragTo(1, partner,
                   partner + wxPoint(25 + 9 * static_cast<int>(k), -19 + 13 * static_cast<int>(k)));
        }
        Switch(true);
        for (size_t k = 0; k < 2; ++k) {
            AddAt(0, full[k].x, full[k].y);
            wxPoint partner = PointAt(1, k + 3);
            DragTo(1, partner,
                   partner + wxPoint(-17 + 11 * static_cast<int>(k), 21 - 8 * static_cast<int>(k)));
        }
        auto table = [this](const char* view) {
            std::unique_ptr<PointTableJob> job(frame->MakePointTableJob());
            EXPECT_NE(job, nullptr) << view;
            PointTableBuffer buffer{};
            std::string bytes;
            if (job) {
                EXPECT_GE(CPointTableGenerator::Generate(job.get(), &buffer), 0) << view;
                if (buffer.data != nullptr)
                    bytes.assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
            }
            free(buffer.data);
            return bytes;
        };
        const std::string inFull = table("full view");
        ASSERT_FALSE(inFull.empty());
        Switch(false);
        const std::string inRegional = table("regional view");
        EXPECT_TRUE(inRegional == inFull);
        Switch(true);
        EXPECT_TRUE(table("full view again") == inFull);
        Switch(false);
        EXPECT_TRUE(table("regional view again") == inFull);
        // The comparison sees a pair moved by a few pixels.
        wxPoint from = PointAt(0, 0) - frame->GetCtrl()->GetViewOffset(0);
        DragTo(0, from, from + wxPoint(3, -2));
        EXPECT_FALSE(table("a point moved") == inRegional);
    });
    SetStampClock(previous);
}

// --- the same road through the X server -------------------------------------

class ViewSwitchOnScreen : public ViewSwitch {};

TEST_F(ViewSwitchOnScreen, PairsMarkedInFullViewSaveTheSameFileThroughEverySwitch)
{
    const ViewCase c = kCases[2];
    OpenWindow(c);
    ASSERT_FALSE(HasFatalFailure());
    const int s = c.side;
    ASSERT_EQ(frame->GetEditMode(), EDIT_MODE_ADD);
    WaitForThePointer();
    ASSERT_FALSE(HasFatalFailure());
    SwitchByClick(true);
    const wxPoint clicks[] = {
        {57, 64}, {s - 70, 81}, {s / 2 + 9, s / 2 - 13}, {83, s - 60}, {s - 91, s - 77}};
    for (const wxPoint& p : clicks)
        ClickToAdd(0, p);
    SwitchByClick(false);
    const std::string first = SaveAsByShortcut("first.clf");
    ASSERT_FALSE(first.empty());
    const std::vector<Points> saved = FilePoints(lastSaved);
    ASSERT_EQ(saved[0].size(), 5u);
    const float fx = static_cast<float>(c.width) / static_cast<float>(s);
    const float fy = static_cast<float>(c.height) / static_cast<float>(s);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(saved[0][k],
                  std::make_pair(ScaleCoordinate(clicks[k].x, fx), ScaleCoordinate(clicks[k].y, fy)))
            << "pair " << k + 1;
    }
    EXPECT_EQ(ShownPoints(), saved);

    SwitchByClick(true);
    EXPECT_EQ(SaveAsByShortcut("in-full-view.clf"), first);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(PointAt(0, k), clicks[k]) << "pair " << k + 1;
    for (int trip = 0; trip < 3; ++trip) {
        SwitchByClick(false);
        SwitchByClick(true);
    }
    EXPECT_EQ(SaveAsByShortcut("after-three-trips-full.clf"), first);
    SwitchByClick(false);
    EXPECT_EQ(SaveAsByShortcut("after-three-trips-regional.clf"), first);
    EXPECT_EQ(ShownPoints(), saved);
    EXPECT_FALSE(frame->GetTitle().StartsWith("*"));
}

}  // namespace
