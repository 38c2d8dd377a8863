// Each view maps to its camera picture with the scale of the picture it shows
// now: in the real main window, views built again after a resize (Mirror,
// Flip, a turn, Get Snapshot), panels of different sides, pictures of other
// shapes, a full view as large as its picture, new pictures of other sizes
// and the last pixel of a picture. Every picture is cut from one textured
// scene whose colours tell each pixel's place in it, so a marker is checked
// on the feature under it and a click on the camera pixel it fell on, in the
// files Save as writes. A press released beside the picture adds nothing.
#include "SceneWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ViewScale = CSceneWindowTest;

// Full view, pairs marked, then the window made smaller or larger and both
// views built again: the old markers stand on their features, new clicks and
// drops are saved where they fell, and full and regional view save the same.
TEST_F(ViewScale, ViewsBuiltAgainAfterAResizeKeepEveryPoint)
{
    const struct {
        const char* name;
        wxSize start, end;
        const char* rebuild;
    } cases[] = {
        {"smaller, Mirror", {1500, 1100}, {1300, 880}, "mirror"},
        {"larger, Flip", {1300, 848}, {1500, 1100}, "flip"},
        {"smaller, a turn", {1500, 1100}, {1300, 848}, "turn"},
        {"larger, Get Snapshot", {1300, 880}, {1500, 1100}, "snapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(wxSize(kScene, kScene), wxSize(kScene, kScene), c.start);
        ASSERT_FALSE(HasFatalFailure());
        Switch(true);
        const int s = Side(0);
        const wxPoint clicks[] = {
            {s / 5, s / 4}, {s * 3 / 4, s / 3}, {s / 2, s / 2}, {s / 3, s * 4 / 5}, {s * 4 / 5, s * 5 / 6}};
        for (const wxPoint& p : clicks)
            AddAt(0, p.x, p.y);
        const std::vector<Points> before = Save("before.clf");
        ExpectMarkersOnFeatures(before, "as marked");

        ASSERT_TRUE(ResizeWindow(c.end));
        Rebuild(c.rebuild);
        ASSERT_FALSE(HasFatalFailure());
        const int t = Side(0);
        ASSERT_NE(t, s) << "the views were built at their old size";
        for (int camera : {0, 1})
            ASSERT_EQ(ViewPicture(camera).GetSize(), wxSize(PanelSide(camera), PanelSide(camera)));
        ExpectMarkersOnFeatures(before, "built again");
        EXPECT_EQ(Save("rebuilt.clf"), before);

        // New pairs on the rebuilt views, and a partner dragged.
        const wxPoint controllerClick(t * 2 / 3, t / 8);
        const wxPoint auxiliaryClick(Side(1) / 8, Side(1) * 2 / 3);
        const wxPoint controllerScene = SceneShown(0, controllerClick);
        const wxPoint auxiliaryScene = SceneShown(1, auxiliaryClick);
        AddAt(0, controllerClick.x, controllerClick.y);
        AddAt(1, auxiliaryClick.x, auxiliaryClick.y);
        const wxPoint drop(Side(1) - 31, Side(1) / 2 + 9);
        const wxPoint dropScene = SceneShown(1, drop);
        DragTo(1, PointAt(1, 0), drop);
        ASSERT_EQ(PointAt(1, 0), drop);
        const std::vector<Points> after = SaveInBothViews("after");
        ExpectSavedAt(after, 0, 5, controllerScene, "the controller click");
        ExpectSavedAt(after, 1, 6, auxiliaryScene, "the auxiliary click");
        ExpectSavedAt(after, 1, 0, dropScene, "the drop");
        ExpectMarkersOnFeatures(after, "after new pairs");
        for (size_t k = 1; k < 5; ++k)
            EXPECT_EQ(after[0][k], before[0][k]) << "pair " << k + 1;
    }
}

// Panels of different sides, from narrow windows: each camera's clicks, and
// a drop on the auxiliary view's last column, are saved at its own clicked
// pixels.
TEST_F(ViewScale, PanelsOfDifferentSidesSaveEachCamerasOwnPixels)
{
    const wxSize windows[] = {{1101, 1000}, {1100, 1000}, {774, 760}, {775, 760}};
    for (const wxSize& window : windows) {
        SCOPED_TRACE("window " + SizeText(window));
        Open(wxSize(kScene, kScene), wxSize(kScene, kScene), window);
        ASSERT_FALSE(HasFatalFailure());
        Switch(true);
        const int sides[2] = {Side(0), Side(1)};
        ASSERT_EQ(sides[0], PanelSide(0));
        ASSERT_EQ(sides[1], PanelSide(1));
        struct Click {
            int camera;
            wxPoint at;
            wxPoint scene;
        };
        std::vector<Click> clicks;
        for (int camera : {0, 1}) {
            const int v = sides[camera];
            const std::vector<wxPoint> spots =
                camera == 0 ? std::vector<wxPoint>{{v - 1, v / 2}, {v / 5, v - 1}, {v * 3 / 5 + 1, v / 6}}
                            : std::vector<wxPoint>{{v - 1, v / 5}, {v / 2, v - 1}, {v / 4 + 3, v / 2 + 5}};
            for (const wxPoint& at : spots)
                clicks.push_back(Click{camera, at, SceneShown(camera, at)});
        }
        for (const Click& click : clicks)
            AddAt(click.camera, click.at.x, click.at.y);
        // Dragged past the auxiliary view's right edge: it stops on the last column.
        const int v = sides[1];
        const wxPoint last(v - 1, v / 3);
        const wxPoint lastScene = SceneShown(1, last);
        DragTo(1, PointAt(1, 0), wxPoint(v + 40, v / 3));
        ASSERT_EQ(PointAt(1, 0), last);
        const std::vector<Points> saved = SaveInBothViews("sides");
        for (size_t k = 0; k < clicks.size(); ++k)
            ExpectSavedAt(saved, clicks[k].camera, k, clicks[k].scene, "click " + std::to_string(k + 1));
        ExpectSavedAt(saved, 1, 0, lastScene, "the drop on the last column");
        ExpectMarkersOnFeatures(saved, "narrow window");
    }
}

// Pictures of equal area and other shapes are not matched: each view is read
// with its own picture's size, in either view.
TEST_F(ViewScale, PicturesOfOtherShapesSaveEachCamerasOwnPixels)
{
    const struct {
        wxSize controller, auxiliary;
    } cases[] = {{{1440, 1440}, {1920, 1080}}, {{1920, 1080}, {1440, 1440}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("controller " + SizeText(c.controller));
        Open(c.controller, c.auxiliary, wxSize(1300, 1000));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(CameraPicture(0).GetSize(), c.controller);
        ASSERT_EQ(CameraPicture(1).GetSize(), c.auxiliary);
        // Regional view first: a click near the far corner of each picture.
        struct Click {
            int camera;
            wxPoint at;
            wxPoint scene;
        };
        std::vector<Click> clicks;
        auto click = [&](int camera, wxPoint near, bool full) {
            wxPoint at = full ? FreeSpotNear(camera, near) : near;
            clicks.push_back(Click{camera, at, SceneShown(camera, at)});
            AddAtPicture(camera, at);
        };
        for (int camera : {0, 1}) {
            wxSize picture = CameraPicture(camera).GetSize();
            click(camera, wxPoint(picture.x - 25 - 40 * camera, picture.y - 30), false);
        }
        Switch(true);
        for (int camera : {0, 1}) {
            const int v = Side(camera);
            click(camera, wxPoint(v - 2, v / (2 + 2 * camera) + 7), true);
            click(camera, wxPoint(v / (3 - camera), v - 2), true);
        }
        const std::vector<Points> saved = SaveInBothViews("shapes");
        for (size_t k = 0; k < clicks.size(); ++k)
            ExpectSavedAt(saved, clicks[k].camera, k, clicks[k].scene, "click " + std::to_string(k + 1));
        ExpectMarkersOnFeatures(saved, "other shapes");
    }
}

// A full view exactly as large as its picture, then a picture about twice
// the size (Get Snapshot), then regional view: what is saved is what the markers show,
// a point added afterwards too.
TEST_F(ViewScale, AFullViewAsLargeAsItsPictureThenALargerPicture)
{
    Open(wxSize(600, 600), wxSize(600, 600), wxSize(1300, 848));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(PanelSide(0), 600);
    Switch(true);
    ResizePanelsTo(600);
    ASSERT_FALSE(HasFatalFailure());
    Rebuild("mirror");
    ASSERT_EQ(ViewPicture(0).GetSize(), wxSize(600, 600));
    const wxPoint clicks[] = {{300, 300}, {120, 450}, {599, 17}};
    std::vector<wxPoint> scenes;
    for (const wxPoint& p : clicks) {
        scenes.push_back(SceneShown(0, p));
        AddAt(0, p.x, p.y);
    }
    const std::vector<Points> small = Save("small.clf");
    for (size_t k = 0; k < scenes.size(); ++k)
        ExpectSavedAt(small, 0, k, scenes[k], "click " + std::to_string(k + 1));

    GetSnapshotByPick(SceneAt(wxSize(1250, 1250)));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CameraPicture(0).GetSize(), wxSize(1250, 1250));
    const std::vector<Points> large = SaveInBothViews("large");
    ExpectMarkersOnFeatures(large, "the larger picture in full view");
    for (size_t k = 0; k < small[0].size(); ++k) {
        EXPECT_TRUE(Near(SceneSaved(0, large[0][k]), scenes[k], ScenePerPixel(wxSize(600, 600)) + 1))
            << "pair " << k + 1 << " left its feature";
    }
    Switch(false);
    const wxPoint added(401, 377);
    const wxPoint addedScene = SceneShown(0, added);
    AddAt(0, added.x, added.y);
    const std::vector<Points> last = Save("last.clf");
    ExpectMarkersOnFeatures(last, "regional view");
    ExpectSavedAt(last, 0, 3, addedScene, "the point added afterwards");
}

// A new picture of another size, on either camera (a new panorama, and the
// controller's picture matched to it), arriving in either view: the points
// keep their features, both arrivals save the same, and moves made before
// it undo and redo onto their ends' features.
TEST_F(ViewScale, ANewPictureOfAnotherSizeKeepsThePointsOnTheirFeatures)
{
    const struct {
        const char* name;
        wxSize controller, auxiliary, arriving;
    } cases[] = {
        // Larger: the controller's picture is matched up to it as well.
        {"both cameras larger", {640, 480}, {640, 480}, {1280, 960}},
        // Equal in area to the controller's: only the auxiliary changes.
        {"the auxiliary alone", {1440, 1440}, {1440, 1440}, {1920, 1080}},
    };
    for (const auto& c : cases) {
        std::vector<Points> points[2];
        for (bool arriveInFull : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (arriveInFull ? ", arriving in full view" : ", in regional view"));
            Open(c.controller, c.auxiliary, wxSize(1300, 880));
            ASSERT_FALSE(HasFatalFailure());
            // The last is the last pixel regional view can show: its scroll
            // stops one short of the picture's last row and column.
            const wxPoint spots[] = {{60, 70}, {301, 222}, {c.controller.x - 2, c.controller.y - 2}};
            for (const wxPoint& p : spots)
                AddAtPicture(0, p);
            const std::vector<Points> start = Save("start.clf");
            // A move of pair 2 on each camera, the second one undone.
            const wxPoint start0 = PointAt(0, 1) - frame->GetCtrl()->GetViewOffset(0);
            const wxPoint start1 = PointAt(1, 1) - frame->GetCtrl()->GetViewOffset(1);
            DragTo(0, start0, start0 + wxPoint(41, -29));
            DragTo(1, start1, start1 + wxPoint(-33, 27));
            const std::vector<Points> moved = Save("moved.clf");
            ASSERT_NE(moved[0][1], start[0][1]);
            ASSERT_NE(moved[1][1], start[1][1]);
            Command(CFrame_Quillmap::ID_UNDO);
            // Features of every saved point before the new picture.
            std::vector<std::vector<wxPoint>> features(2);
            for (int camera : {0, 1})
                for (const auto& p : moved[camera])
                    features[camera].push_back(SceneSaved(camera, p));
            const wxPoint startScene[2] = {SceneSaved(0, start[0][1]), SceneSaved(1, start[1][1])};
            if (arriveInFull)
                Switch(true);
            GetSnapshotByPick(SceneAt(c.arriving));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(CameraPicture(1).GetSize(), c.arriving);
            if (arriveInFull)
                Switch(false);
            const std::vector<Points> now = Save("new-picture.clf");
            ExpectMarkersOnFeatures(now, "the new picture");
            auto tolerance = [&](int camera) {
                return ScenePerPixel(CameraPicture(camera).GetSize()) + ScenePerPixel(c.controller) +
                       ScenePerPixel(c.auxiliary);
            };
            for (int camera : {0, 1}) {
                ASSERT_EQ(now[camera].size(), 3u);
                for (size_t k = 0; k < 3; ++k) {
                    wxPoint feature = k == 1 && camera == 1 ? startScene[1] : features[camera][k];
                    EXPECT_TRUE(Near(SceneSaved(camera, now[camera][k]), feature, tolerance(camera)))
                        << "camera " << camera << ", pair " << k + 1 << " left its feature";
                }
            }
            // The waiting redo lands on the moved end's feature, the undos on
            // the starts' features.
            Command(CFrame_Quillmap::ID_REDO);
            const std::vector<Points> redone = Save("redone.clf");
            EXPECT_TRUE(Near(SceneSaved(1, redone[1][1]), features[1][1], tolerance(1))) << "the redo";
            Command(CFrame_Quillmap::ID_UNDO);
            Command(CFrame_Quillmap::ID_UNDO);
            const std::vector<Points> undone = Save("undone.clf");
            for (int camera : {0, 1}) {
                EXPECT_TRUE(
                    Near(SceneSaved(camera, undone[camera][1]), startScene[camera], tolerance(camera)))
                    << "camera " << camera << ": the undo";
            }
            ExpectMarkersOnFeatures(undone, "undone");
            points[arriveInFull ? 1 : 0] = now;
        }
        EXPECT_EQ(points[0], points[1]) << c.name << ": the new picture saves other points in full view";
    }
}

// A press on the picture released outside it adds nothing, in either view and
// under flips and turns: above, below, beside the picture, in the panel's
// grey part, on the other view. A click on the picture still adds.
TEST_F(ViewScale, APressReleasedOutsideThePictureAddsNothing)
{
    Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1300, 880));
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* name;
        std::vector<const char*> controls;
    } states[] = {
        {"as shown", {}},
        {"flipped", {"rcCheckBox_ControllerFlip"}},
        {"mirrored and turned", {"rcCheckBox_ControllerMirror", "rcRadioBtn_Controller90Degree"}},
        {"turned back the other way", {"rcRadioBtn_Controller270Degree"}},
    };
    for (bool full : {true, false}) {
        if (frame->IsFullView() != full)
            Switch(full);
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(full ? "full view, " : "regional view, ") + state.name);
            for (const char* control : state.controls) {
                if (std::string(control).find("Degree") != std::string::npos)
                    Radio(control);
                else
                    Toggle(control);
            }
            CSnapshotCanvas* canvas = CanvasOf(0);
            const wxSize view = canvas->GetSize();
            const wxSize panel = canvas->GetPanel()->GetSize();
            const wxPoint other = CanvasOf(1)->GetScreenPosition() - canvas->GetScreenPosition() +
                                  wxPoint(CanvasOf(1)->GetSize().x / 2, 40);
            const wxPoint press(std::min(view.x, panel.x) / 2, std::min(view.y, panel.y) / 2);
            // The panel's grey part where it is wider or higher than the
            // picture; just past the picture where it is not.
            const wxPoint grey = panel.x > view.x + 4   ? wxPoint((view.x + panel.x) / 2, press.y)
                                 : panel.y > view.y + 4 ? wxPoint(press.x, (view.y + panel.y) / 2)
                                                        : wxPoint(view.x + 3, press.y);
            const struct {
                const char* where;
                wxPoint at;
            } releases[] = {
                {"above", {press.x, -20}},      {"below", {press.x, std::max(view.y, panel.y) + 15}},
                {"left of it", {-12, press.y}}, {"in the grey part beside it", grey},
                {"on the other view", other},
            };
            const size_t pairs = frame->GetCtrl()->GetPointCount();
            for (const auto& release : releases) {
                SendMouse(canvas, wxEVT_LEFT_DOWN, press, true);
                SendMouse(canvas, wxEVT_MOTION, release.at, true);
                SendMouse(canvas, wxEVT_LEFT_UP, release.at, false);
                EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs) << "released " << release.where;
            }
            // A marker dragged off the picture stops on its edge.
            if (pairs > 0) {
                DragTo(0, PointAt(0, 0), wxPoint(-50, view.y + 50));
                const wxPoint at = PointAt(0, 0);
                EXPECT_TRUE(wxRect(view).Contains(at)) << at.x << "," << at.y;
            }
            // A click on the picture still adds a pair; undone, so that
            // partners stay where the click was and never need predicting.
            const wxPoint spot = FreeSpotNear(0, press + wxPoint(40, 30));
            AddAt(0, spot.x, spot.y);
            if (pairs > 0)
                Command(CFrame_Quillmap::ID_UNDO);
        }
        const std::vector<Points> saved = Save(full ? "full.clf" : "regional.clf");
        ExpectMarkersOnFeatures(saved, full ? "full view" : "regional view");
    }
}

// A pick on the auxiliary full view is read with that view's own centre and
// radius, not the controller panel's, in a window where the two differ.
TEST_F(ViewScale, APickOnTheAuxiliaryFullViewUsesItsOwnCentre)
{
    Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(774, 760));
    ASSERT_FALSE(HasFatalFailure());
    Switch(true);
    const int v = Side(1);
    ASSERT_NE(v, Side(0));
    CameraEntry* auxiliary = frame->GetAuxiliaryCamera();
    EXPECT_EQ(auxiliary->centerX, v / 2);
    EXPECT_EQ(auxiliary->radius, v / 2);
    // The centre looks straight down; the middle of the right edge is east
    // on the rim.
    GetSnapshotByPick(SceneAt(CameraPicture(1).GetSize()), wxPoint(v / 2, v / 2));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_DOUBLE_EQ(auxiliary->tilt, 90.0);
    EXPECT_DOUBLE_EQ(auxiliary->pan, 0.0);
    GetSnapshotByPick(SceneAt(CameraPicture(1).GetSize()), wxPoint(v - 1, v / 2));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_DOUBLE_EQ(auxiliary->pan, 90.0);
    EXPECT_NEAR(auxiliary->tilt, -90.0, 2 * 180.0 / (v / 2));
}

// The first road through the X server, as a user takes it: full view by the
// switch button, pairs clicked, the window made smaller, Mirror ticked on
// both views, pairs clicked on the rebuilt views, a press released above the
// picture, and each file saved with Ctrl+Shift+S.
TEST_F(ViewScale, ThroughTheXServerAResizedAndMirroredViewSavesWhereTheClicksFell)
{
    Open(wxSize(kScene, kScene), wxSize(kScene, kScene), wxSize(1500, 1100));
    ASSERT_FALSE(HasFatalFailure());
    WaitForThePointer();
    ASSERT_FALSE(HasFatalFailure());
    SwitchByClick(true);
    const int s = Side(0);
    const wxPoint first[] = {{s / 5, s / 4}, {s * 3 / 4, s / 3}, {s / 2, s / 2}, {s / 3, s * 4 / 5}};
    for (const wxPoint& p : first)
        ClickToAdd(0, p);
    const std::string before = SaveAsByShortcut("before.clf");
    const std::vector<Points> saved = FilePoints(lastSaved);
    ASSERT_EQ(saved[0].size(), 4u);

    ASSERT_TRUE(ResizeWindow(wxSize(1300, 880)));
    for (const char* name : {"rcCheckBox_ControllerMirror", "rcCheckBox_AuxiliaryMirror"}) {
        auto* box = dynamic_cast<wxCheckBox*>(frame->FindWindow(name));
        ASSERT_NE(box, nullptr);
        ClickButton(name);
        ASSERT_TRUE(PumpUntil([&] { return box->GetValue(); })) << name << " was not ticked";
    }
    ASSERT_TRUE(PumpUntil([&] {
        return Side(0) == PanelSide(0) && Side(1) == PanelSide(1) && CanvasOf(0)->IsShownOnScreen() &&
               CanvasOf(1)->IsShownOnScreen();
    })) << "the views were not built at the panels' new sides";
    ASSERT_NE(Side(0), s);
    ExpectMarkersOnFeatures(saved, "mirrored at the new size");
    // A mirror moves nothing on the camera pictures.
    EXPECT_EQ(SaveAsByShortcut("mirrored.clf"), before);

    const int t = Side(0);
    const wxPoint clicks[2] = {FreeSpotNear(0, wxPoint(t * 2 / 3, t / 8)),
                               FreeSpotNear(1, wxPoint(Side(1) / 8, Side(1) * 2 / 3))};
    const wxPoint scenes[2] = {SceneShown(0, clicks[0]), SceneShown(1, clicks[1])};
    ClickToAdd(0, clicks[0]);
    ClickToAdd(1, clicks[1]);

    // Pressed on the picture, released above it; then a click elsewhere,
    // which must be the only pair added.
    CSnapshotCanvas* canvas = CanvasOf(0);
    const size_t pairs = frame->GetCtrl()->GetPointCount();
    const wxPoint press = FreeSpotNear(0, wxPoint(t / 2 + 30, t / 2 - 40));
    ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(press)));
    ASSERT_TRUE(ButtonOnScreen(1, true));
    for (int y : {press.y / 2, 10, -25})
        ASSERT_TRUE(MovePointerOnScreen(canvas->ClientToScreen(wxPoint(press.x, y))));
    ASSERT_TRUE(ButtonOnScreen(1, false));
    const wxPoint sentinel = FreeSpotNear(0, wxPoint(t / 4, t / 2 + 60));
    const wxPoint sentinelScene = SceneShown(0, sentinel);
    ClickToAdd(0, sentinel);
    ASSERT_TRUE(PumpUntil([&] {
        CPointList* list = frame->GetCtrl()->GetControllerPoints();
        return list->GetCount() > 0 &&
               wxPoint(list->Item(list->GetCount() - 1)->x, list->Item(list->GetCount() - 1)->y) == sentinel;
    })) << "the click never came";
    EXPECT_EQ(frame->GetCtrl()->GetPointCount(), pairs + 1) << "the release above the picture added a pair";

    const std::string full = SaveAsByShortcut("after-full.clf");
    const std::vector<Points> after = FilePoints(lastSaved);
    ASSERT_EQ(after[0].size(), 7u);
    for (int camera : {0, 1})
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(after[camera][k], saved[camera][k]) << "camera " << camera << ", pair " << k + 1;
    ExpectSavedAt(after, 0, 4, scenes[0], "the controller click");
    ExpectSavedAt(after, 1, 5, scenes[1], "the auxiliary click");
    ExpectSavedAt(after, 0, 6, sentinelScene, "the click after the release");
    ExpectMarkersOnFeatures(after, "after the clicks");
    SwitchByClick(false);
    EXPECT_EQ(SaveAsByShortcut("after-regional.clf"), full);
    ExpectMarkersOnFeatures(after, "regional view");
}

}  // namespace
