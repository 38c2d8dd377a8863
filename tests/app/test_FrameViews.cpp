// The main frame with its real canvases on the display: points added,
// dragged, deleted, undone and redone with the mouse; messages for refused
// edits; views rebuilt by flips and turns; what the views and their overviews
// show on the screen, pixel by pixel, after each of those; and the point edits
// kept off through view changes while a snapshot pick is awaited.
#include "GuiTest.h"

#include "FrameCameras.h"
#include "FrameControls.h"
#include "Frame_Quillmap.h"
#include "PictureOracle.h"
#include "PointTableGenerator.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SnapshotCanvas.h"
#include "SnapshotCursorTool.h"
#include "ViewPixels.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

class FrameViews : public testing::Test {
protected:
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
        // A camera picture larger than the panel (regional view), every pixel of
        // its own colour.
        picture = TexturedPicture(900, 700);
        CameraEntry *controller, *auxiliary;
        MakeCameras(picture, &controller, &auxiliary);
        frame->ShowCameras(controller, auxiliary);
        Button("rcBmpButton_AddPoint");
        PumpEvents();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        PumpEvents();
        layout.reset();
    }
    void Button(const char* name) { PressControl(frame, name); }
    void Radio(const char* name) { SelectRadio(frame, name); }
    void Toggle(const char* name) { ToggleBox(frame, name); }
    // A view change by the name the tables give it, made with its control.
    void ChangeView(const std::string& change)
    {
        static const struct {
            const char* name;
            char kind;  // t: check box, r: radio button, b: button
            const char* control;
        } changes[] = {
            {"flip", 't', "rcCheckBox_ControllerFlip"},
            {"mirror", 't', "rcCheckBox_ControllerMirror"},
            {"turn 90", 'r', "rcRadioBtn_Controller90Degree"},
            {"turn 180", 'r', "rcRadioBtn_Controller180Degree"},
            {"turn 270", 'r', "rcRadioBtn_Controller270Degree"},
            {"turn back to 0", 'r', "rcRadioBtn_ControllerZeroDegree"},
            {"auxiliary flip", 't', "rcCheckBox_AuxiliaryFlip"},
            {"auxiliary flip in full view", 't', "rcCheckBox_AuxiliaryFlip"},
            {"auxiliary mirror", 't', "rcCheckBox_AuxiliaryMirror"},
            {"auxiliary turn 90", 'r', "rcRadioBtn_Auxiliary90Degree"},
            {"auxiliary turn 180", 'r', "rcRadioBtn_Auxiliary180Degree"},
            {"auxiliary turn 270", 'r', "rcRadioBtn_Auxiliary270Degree"},
            {"auxiliary turn back to 0", 'r', "rcRadioBtn_AuxiliaryZeroDegree"},
            {"full view", 'b', "rcBmpButton_SwitchSnapshotView"},
            {"regional view", 'b', "rcBmpButton_SwitchSnapshotView"},
        };
        for (const auto& known : changes) {
            if (change != known.name)
                continue;
            if (known.kind == 't')
                Toggle(known.control);
            else if (known.kind == 'r')
                Radio(known.control);
            else
                Button(known.control);
            return;
        }
        FAIL() << "no view change named " << change;
    }
    void Mouse(CSnapshotCanvas* canvas, wxEventType type, int x, int y, bool left)
    {
        SendMouse(canvas, type, wxPoint(x, y), left);
    }
    void Click(CSnapshotCanvas* canvas, int x, int y)
    {
        Mouse(canvas, wxEVT_LEFT_DOWN, x, y, true);
        Mouse(canvas, wxEVT_LEFT_UP, x, y, false);
    }
    // A pan from (200, 200) to (150, 170); gives the scroll origin it should
    // reach, (50, 30) as the canvas clamps it (its panel may show the whole
    // height).
    wxPoint Pan(CSnapshotCanvas* canvas)
    {
        Mouse(canvas, wxEVT_LEFT_DOWN, 200, 200, true);
        Mouse(canvas, wxEVT_MOTION, 150, 170, true);
        Mouse(canvas, wxEVT_LEFT_UP, 150, 170, false);
        int32_t x = 50, y = 30;
        ClampScrollOrigin(canvas->GetPanel()->GetSize(), canvas->GetSize(), &x, &y);
        return wxPoint(x, y);
    }
    void DragTo(CSnapshotCanvas* canvas, int x0, int y0, int x1, int y1)
    {
        Mouse(canvas, wxEVT_LEFT_DOWN, x0, y0, true);
        Mouse(canvas, wxEVT_MOTION, x1, y1, true);
        Mouse(canvas, wxEVT_LEFT_UP, x1, y1, false);
    }
    // The oracle's view picture for the view's current check boxes, turn and
    // view mode.
    wxImage Expected(int camera)
    {
        const ViewSettings& view = camera == 0 ? frame->GetControllerView() : frame->GetAuxiliaryView();
        int turn = 0;
        for (int k = 0; k < 4; ++k)
            turn = view.rotationButtons[k]->GetValue() ? k : turn;
        wxImage shown = picture;
        if (frame->IsFullView()) {
            wxSize panel = frame->GetControllerPanel()->GetSize();
            int side = std::min(panel.x, panel.y);
            shown = picture.Scale(side, side, wxIMAGE_QUALITY_NORMAL);
        }
        return ViewPicture(shown, view.flipBox->GetValue(), view.mirrorBox->GetValue(), turn);
    }
    // Both views show their picture at their scroll offset, markers aside.
    void ExpectViewsShowTheirPicture(const std::string& step)
    {
        for (int camera = 0; camera < 2; ++camera) {
            CSnapshotCanvas* canvas =
                camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
            ASSERT_NE(canvas, nullptr) << step;
            EXPECT_EQ(wxPoint(static_cast<int>(canvas->GetOriginX()), static_cast<int>(canvas->GetOriginY())),
                      Ctrl()->GetViewOffset(camera))
                << step << ", camera " << camera;
            ViewCheck check = CompareView(canvas, Expected(camera));
            EXPECT_TRUE(check.Good()) << step << ", camera " << camera << ": " << check;
        }
    }
    CQuillmapCtrl* Ctrl() { return frame->GetCtrl(); }
    PointRecord* ControllerPoint(size_t i) { return Ctrl()->GetControllerPoints()->Item(i); }
    CSnapshotCanvas* CanvasOf(int camera)
    {
        return camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
    }
    wxWindow* OverviewOf(int camera)
    {
        return frame->FindWindow(camera == 0 ? "rcBmp_ControllerOverview" : "rcBmp_AuxiliaryOverview");
    }
    // The overview outline of the part of the view picture that the view shows:
    // its scroll origin and its panel's share of the canvas, in overview pixels.
    wxRect ShownOutline(int camera)
    {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        wxSize panel = canvas->GetPanel()->GetSize(), size = canvas->GetSize();
        wxSize overview = OverviewOf(camera)->GetSize();
        auto share = [](int shown, int whole, int pixels) {
            return static_cast<int>(std::lround(std::min(static_cast<double>(shown) / whole, 1.0) * pixels)) +
                   1;
        };
        // The origin times the overview's scale, truncated, as the frame rounds it.
        return wxRect(static_cast<int>(canvas->GetOriginX() * (static_cast<double>(overview.x) / size.x)),
                      static_cast<int>(canvas->GetOriginY() * (static_cast<double>(overview.y) / size.y)),
                      share(panel.x, size.x, overview.x), share(panel.y, size.y, overview.y));
    }
    // Each overview on the screen: its view picture scaled down, with the red
    // outline on exactly the part that its view shows and nowhere else.
    void ExpectOverviewsMatchTheViews(const std::string& step)
    {
        for (int camera = 0; camera < 2; ++camera) {
            wxWindow* overview = OverviewOf(camera);
            ASSERT_NE(overview, nullptr) << step;
            wxSize size = overview->GetSize();
            wxImage expected = Expected(camera).Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
            wxRect outline = ShownOutline(camera);
            int32_t right = 0, bottom = 0;
            OverviewOutline(outline, size, &right, &bottom);
            int checked = 0, wrong = 0;
            std::string first;
            auto look = [&] {
                overview->Update();
                // The whole window: the overview is its picture, edges included.
                wxRect visible(size);
                wxImage shot = GrabWindow(overview, visible);
                checked = wrong = 0;
                for (int y = 0; y < visible.height; ++y) {
                    for (int x = 0; x < visible.width; ++x) {
                        int vx = visible.x + x, vy = visible.y + y;
                        bool across = (vy == outline.y || vy == bottom) && vx >= outline.x && vx <= right;
                        bool down = (vx == outline.x || vx == right) && vy >= outline.y && vy <= bottom;
                        bool onOutline = across || down;
                        wxColour want = onOutline
                                            ? *wxRED
                                            : wxColour(expected.GetRed(vx, vy), expected.GetGreen(vx, vy),
                                                       expected.GetBlue(vx, vy));
                        // The pen's ends and corners come out a few levels off pure red.
                        int tolerance = onOutline ? 8 : 2;
                        ++checked;
                        if (std::abs(shot.GetRed(x, y) - want.Red()) > tolerance ||
                            std::abs(shot.GetGreen(x, y) - want.Green()) > tolerance ||
                            std::abs(shot.GetBlue(x, y) - want.Blue()) > tolerance) {
                            if (wrong++ == 0) {
                                first = std::to_string(vx) + "," + std::to_string(vy) + ": shown " +
                                        std::to_string(shot.GetRed(x, y)) + "/" +
                                        std::to_string(shot.GetGreen(x, y)) + "/" +
                                        std::to_string(shot.GetBlue(x, y)) + ", wanted " +
                                        std::to_string(want.Red()) + "/" + std::to_string(want.Green()) +
                                        "/" + std::to_string(want.Blue());
                            }
                        }
                    }
                }
                return checked > size.x * size.y / 2 && wrong == 0;
            };
            PumpUntil(look);
            EXPECT_GT(checked, size.x * size.y / 2) << step << ", camera " << camera;
            EXPECT_EQ(wrong, 0) << step << ", camera " << camera << ": outline expected at " << outline.x
                                << "," << outline.y << " " << outline.width << "x" << outline.height
                                << ", first wrong pixel at " << first;
        }
    }
    bool MarkersDraggable(int camera)
    {
        for (CCalibratingPoint* marker : CanvasOf(camera)->GetPointMarkers()) {
            if (!marker->GetDraggable())
                return false;
        }
        return true;
    }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    wxImage picture;
};

TEST_F(FrameViews, AddDragDeleteUndoAndRedoWithTheMouse)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetSize(), wxSize(900, 700));
    Click(c, 100, 80);
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    EXPECT_EQ(a->GetPointMarkers().size(), 1u);
    EXPECT_EQ(c->GetPointMarkers()[0]->GetLabel(), "1");
    DragTo(c, 100, 80, 140, 120);
    EXPECT_EQ(ControllerPoint(0)->x, 140);
    EXPECT_EQ(ControllerPoint(0)->y, 120);
    Ctrl()->Undo();  // the move: the marker goes back with it
    EXPECT_EQ(c->GetPointMarkers()[0]->GetPosX(), 100);
    Ctrl()->Redo();
    EXPECT_EQ(c->GetPointMarkers()[0]->GetPosX(), 140);
    Button("rcBmpButton_DeletePoint");
    Click(a, 100, 80);  // the auxiliary marker stayed at the click
    EXPECT_EQ(Ctrl()->GetPointCount(), 0u);
    EXPECT_TRUE(c->GetPointMarkers().empty());
    Ctrl()->Undo();
    EXPECT_EQ(c->GetPointMarkers().size(), 1u);
    EXPECT_EQ(a->GetPointMarkers().size(), 1u);
}

TEST_F(FrameViews, RefusedAddsShowTheirMessageAndChangeNothing)
{
    CMessageBoxStandIn box;
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    Click(c, 100, 80);
    bool unsaved = frame->HasUnsavedChanges();
    size_t undo = Ctrl()->GetUndoCount();
    Click(c, 110, 90);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message,
              "The point is overlapped with the other point.\nPlease select the other position.");
    EXPECT_EQ(box.Calls()[0].caption, "Add Point");
    EXPECT_EQ(frame->HasUnsavedChanges(), unsaved);
    EXPECT_EQ(Ctrl()->GetUndoCount(), undo);
    // A drop next to another marker is put back with its own message.
    Click(c, 300, 80);
    DragTo(c, 300, 80, 110, 85);
    PumpEvents();
    ASSERT_EQ(box.Calls().size(), 2u);
    EXPECT_EQ(box.Calls()[1].message, "The points should not be overlapped.");
    EXPECT_EQ(ControllerPoint(1)->x, 300);
    EXPECT_EQ(c->GetPointMarkers()[1]->GetPosX(), 300);
}

TEST_F(FrameViews, TheLimitOf256Pairs)
{
    CMessageBoxStandIn box;
    for (int k = 0; k < 256; ++k)
        Ctrl()->GetModel()->AddPointPair(20 * (k % 40), 20 * (k / 40), 20 * (k % 40), 20 * (k / 40));
    // A free spot the panel shows.
    Click(frame->GetControllerCanvas(), 300, 400);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "You can only set at most 256 points.");
    EXPECT_EQ(Ctrl()->GetPointCount(), 256u);
    PointRecord suggestion{850, 650, 1, 0};
    EXPECT_EQ(frame->ConvertSuggestion(frame->GetControllerPanel(), &suggestion, 850, 650),
              ADD_POINT_TOO_MANY);
}

TEST_F(FrameViews, AddPointFailedCodes)
{
    struct Row {
        int32_t code;
        const char* message;
    } rows[] = {
        {ADD_POINT_DONE, nullptr},
        {ADD_POINT_OVERLAPS, nullptr},
        {ADD_POINT_NO_PARTNER,
         "Another snapshot does not has valid position to add point.\nPlease select the other position."},
        {ADD_POINT_TOO_MANY, "You can only set at most 256 points."},
        {99, nullptr}};
    for (const Row& r : rows) {
        CMessageBoxStandIn box;
        PostEventWithData(frame.get(), EVT_ADD_POINT_FAILED, CodeToClientData(r.code));
        PumpEvents(2);
        ASSERT_EQ(box.Calls().size(), r.message ? 1u : 0u) << r.code;
        if (r.message) {
            EXPECT_EQ(box.Calls()[0].message, r.message);
        }
    }
}

// After flips and turns, and across undo and redo, a point put on the marked
// camera pixel stays on that pixel of the view picture.
TEST_F(FrameViews, FlipsAndTurnsKeepPointsOnTheirPictureContent)
{
    Click(frame->GetControllerCanvas(), 123, 77);
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    unsigned char r = picture.GetRed(123, 77), g = picture.GetGreen(123, 77), b = picture.GetBlue(123, 77);
    auto onMark = [&](const char* step) {
        wxPoint mark = FindColour(frame->GetControllerPicture(), r, g, b);
        PointRecord* p = ControllerPoint(0);
        EXPECT_EQ(wxPoint(p->x, p->y), mark) << step;
        CSnapshotCanvas* c = frame->GetControllerCanvas();
        ASSERT_EQ(c->GetPointMarkers().size(), 1u) << step;
        EXPECT_EQ(c->GetPointMarkers()[0]->GetPosX(), mark.x) << step;
        EXPECT_EQ(c->GetSize(), frame->GetControllerPicture().GetSize()) << step;
    };
    Toggle("rcCheckBox_ControllerFlip");
    onMark("flip");
    Toggle("rcCheckBox_ControllerMirror");
    onMark("mirror");
    Radio("rcRadioBtn_Controller90Degree");
    onMark("90");
    Ctrl()->Undo();
    Ctrl()->Redo();
    onMark("undo and redo");
    Radio("rcRadioBtn_Controller270Degree");
    onMark("270");
    // Only the controller view turned: the auxiliary point is where it was.
    EXPECT_EQ(Ctrl()->GetAuxiliaryPoints()->Item(0)->x, 123);
    size_t redo = Ctrl()->GetRedoCount();
    Toggle("rcCheckBox_ControllerFlip");
    Toggle("rcCheckBox_ControllerFlip");
    onMark("flip twice");
    EXPECT_EQ(Ctrl()->GetRedoCount(), redo);
}

// One test for each view.
class FrameViewsPerCamera : public FrameViews, public testing::WithParamInterface<int> {
protected:
    CSnapshotCanvas* Canvas(int camera)
    {
        return camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
    }
};

// A pan moves that view's offset and overview outline alone, and a click on
// that view lands on the picture at the offset.
TEST_P(FrameViewsPerCamera, PanMovesTheOffsetThatClicksUse)
{
    const int camera = GetParam(), other = 1 - camera;
    CSnapshotCanvas* c = Canvas(camera);
    wxPoint origin = Pan(c);
    int32_t ex = origin.x, ey = origin.y;
    ASSERT_GT(ex, 0);
    EXPECT_EQ(Ctrl()->GetViewOffset(camera), wxPoint(ex, ey));
    EXPECT_EQ(Ctrl()->GetViewOffset(other), wxPoint(0, 0));
    EXPECT_EQ(Ctrl()->GetPointCount(), 0u);
    Click(c, 10, 10);
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    PointRecord* p = (camera == 0 ? Ctrl()->GetControllerPoints() : Ctrl()->GetAuxiliaryPoints())->Item(0);
    EXPECT_EQ(p->x, 10 + ex);
    EXPECT_EQ(p->y, 10 + ey);
    EXPECT_EQ(Canvas(other)->GetPointMarkers().size(), 1u);
    wxSize overview =
        frame->FindWindow(camera == 0 ? "rcBmp_ControllerOverview" : "rcBmp_AuxiliaryOverview")->GetSize();
    EXPECT_EQ(
        frame->GetOverviewRect(camera).GetPosition(),
        wxPoint(static_cast<int>(ex * (overview.x / 900.0)), static_cast<int>(ey * (overview.y / 700.0))));
    EXPECT_EQ(frame->GetOverviewRect(other).GetPosition(), wxPoint(0, 0));
}

INSTANTIATE_TEST_SUITE_P(BothViews, FrameViewsPerCamera, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Controller" : "Auxiliary");
                         });

// Each edit repaints only the patches it touches; those must show the picture
// too, not a piece of its corner.
TEST_F(FrameViews, EveryEditLeavesTheViewsShowingTheirPicture)
{
    CMessageBoxStandIn box;
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
    ExpectViewsShowTheirPicture("start");
    const wxPoint spots[] = {{100, 80}, {300, 200}, {500, 120}};
    for (const wxPoint& p : spots) {
        Click(c, p.x, p.y);
        ExpectViewsShowTheirPicture("add at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    ASSERT_EQ(Ctrl()->GetPointCount(), 3u);
    DragTo(c, 100, 80, 140, 120);
    ASSERT_EQ(ControllerPoint(0)->x, 140);
    ExpectViewsShowTheirPicture("drag");
    Button("rcBmpButton_DeletePoint");
    Click(a, 300, 200);
    ASSERT_EQ(Ctrl()->GetPointCount(), 2u);
    ExpectViewsShowTheirPicture("delete");
    Ctrl()->Undo();
    ExpectViewsShowTheirPicture("undo the delete");
    Ctrl()->Undo();
    ExpectViewsShowTheirPicture("undo the drag");
    Ctrl()->Redo();
    ExpectViewsShowTheirPicture("redo the drag");
    Ctrl()->DeleteAllPoints();
    ASSERT_EQ(Ctrl()->GetPointCount(), 0u);
    ExpectViewsShowTheirPicture("delete all");
    EXPECT_TRUE(box.Calls().empty());
}

// The picture scrolls with the markers, and a click lands on the picture
// pixel the user sees under the pointer.
TEST_F(FrameViews, PanScrollsThePictureUnderTheClick)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    DragTo(c, 300, 300, 200, 240);  // a pan
    ASSERT_GT(Ctrl()->GetViewOffset(0).x, 0);
    ExpectViewsShowTheirPicture("pan");
    c->Update();
    wxImage seen = GrabWindow(c, wxRect(40, 30, 1, 1));
    Click(c, 40, 30);
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    PointRecord* p = ControllerPoint(0);
    EXPECT_EQ(wxColour(picture.GetRed(p->x, p->y), picture.GetGreen(p->x, p->y), picture.GetBlue(p->x, p->y)),
              wxColour(seen.GetRed(0, 0), seen.GetGreen(0, 0), seen.GetBlue(0, 0)));
    ExpectViewsShowTheirPicture("add after the pan");
    DragTo(c, 200, 200, 230, 210);  // a pan
    ExpectViewsShowTheirPicture("pan back a little");
    CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
    DragTo(a, 300, 300, 220, 290);  // a pan
    ASSERT_GT(Ctrl()->GetViewOffset(1).x, 0);
    ExpectViewsShowTheirPicture("pan the auxiliary view");
}

// After every flip, turn and view switch the views show the transformed
// picture, and so they do after the next edit's partial repaint.
TEST_F(FrameViews, ViewChangesShowTheTransformedPicture)
{
    CMessageBoxStandIn box;
    const char* steps[] = {
        "flip",
        "mirror",
        "turn 90",
        "turn 180",
        "turn 270",
        "auxiliary mirror",
        "auxiliary turn 90",
        "full view",
        "auxiliary flip in full view",
        "regional view",
    };
    size_t points = 0;
    int k = 0;
    for (const char* step : steps) {
        ChangeView(step);
        ExpectViewsShowTheirPicture(step);
        // A spot of its own on a diagonal keeps clear of the earlier markers.
        Click(frame->GetControllerCanvas(), 30 + 37 * k, 250 - 21 * k);
        ++k;
        ASSERT_EQ(Ctrl()->GetPointCount(), ++points) << step;
        ExpectViewsShowTheirPicture(std::string(step) + ", then an added point");
    }
    EXPECT_TRUE(box.Calls().empty());
}

// A picture of the frame for people to look at; the views in it are checked
// pixel by pixel, and the markers and their labels must be on it.
TEST_F(FrameViews, ScreenshotWithMarkersAndLabels)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    for (int k = 0; k < 5; ++k)
        Click(c, 60 + 50 * k, 60 + 30 * k);
    ASSERT_EQ(c->GetPointMarkers().size(), 5u);
    ExpectViewsShowTheirPicture("five points");
    // The check above leaves the markers' pixels out: they may reach the
    // screen later.
    wxImage view;
    auto allDrawn = [&] {
        c->Update();
        view = GrabWindow(c, wxRect(wxPoint(0, 0), VisibleRect(c).GetBottomRight() + wxPoint(1, 1)));
        for (CCalibratingPoint* marker : c->GetPointMarkers()) {
            int x = static_cast<int>(marker->GetPosX()), y = static_cast<int>(marker->GetPosY());
            if (!DrawnInRed(view, picture, wxPoint(0, 0), wxRect(x - 7, y - 7, 15, 15)) ||
                !DrawnInRed(view, picture, wxPoint(0, 0), wxRect(x + 8, y - 28, 16, 20)))
                return false;
        }
        return true;
    };
    PumpUntil(allDrawn);
    for (CCalibratingPoint* marker : c->GetPointMarkers()) {
        int x = static_cast<int>(marker->GetPosX()), y = static_cast<int>(marker->GetPosY());
        // The marker's red ring, and its red label up and to the right.
        EXPECT_TRUE(DrawnInRed(view, picture, wxPoint(0, 0), wxRect(x - 7, y - 7, 15, 15)))
            << "marker at " << x << "," << y;
        EXPECT_TRUE(DrawnInRed(view, picture, wxPoint(0, 0), wxRect(x + 8, y - 28, 16, 20)))
            << "label of the marker at " << x << "," << y;
    }
    wxClientDC source(frame.get());
    wxSize size = frame->GetClientSize();
    wxBitmap shot(size.x, size.y);
    {
        wxMemoryDC dc(shot);
        dc.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    EXPECT_TRUE(KeepForPeople(shot.ConvertToImage(), "frame_views.png"));
}

TEST_F(FrameViews, CamerasOfDifferentSizesAreMatchedAndShown)
{
    CameraEntry* controller = NewCameraEntry();
    CameraEntry* auxiliary = NewCameraEntry();
    controller->discoveryRecord = NewDiscoveryRecordForAddress("192.168.0.90", 80);
    auxiliary->discoveryRecord = NewDiscoveryRecordForAddress("192.168.0.91", 80);
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    memcpy(controller->discoveryRecord->mac, mac, 6);
    // A firmware text that fills its field with no end: read only the field.
    memset(controller->discoveryRecord->firmwareVersion, 'F',
           sizeof(controller->discoveryRecord->firmwareVersion));
    controller->snapshot = new wxImage(640, 480);
    auxiliary->snapshot = new wxImage(1280, 960);
    frame->ShowCameras(controller, auxiliary);
    auto text = [&](const char* name) { return frame->FindWindow(name)->GetLabel(); };
    EXPECT_EQ(text("rcStaticText_ControllerResolution"), "1280 x 960");
    EXPECT_EQ(text("rcStaticText_AuxiliaryResolution"), "1280 x 960");
    EXPECT_EQ(text("rcStaticText_ControllerIP"), "192.168.0.90");
    EXPECT_EQ(text("rcStaticText_ControllerMAC"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(text("rcStaticText_ControllerModel"), wxString('F', 44));
    // The pick geometry follows the picture in regional view.
    EXPECT_EQ(auxiliary->centerX, 640);
    EXPECT_EQ(auxiliary->centerY, 480);
    EXPECT_EQ(auxiliary->radius, 640);
}

TEST_F(FrameViews, AFlipRebuildsOnlyItsOwnView)
{
    CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
    Mouse(a, wxEVT_LEFT_DOWN, 200, 200, true);
    Mouse(a, wxEVT_MOTION, 150, 200, true);
    Mouse(a, wxEVT_LEFT_UP, 150, 200, false);
    wxPoint offset = Ctrl()->GetViewOffset(1);
    ASSERT_GT(offset.x, 0);
    Ctrl()->SetViewOffset(7, 7, 0);
    Toggle("rcCheckBox_ControllerFlip");
    EXPECT_EQ(frame->GetAuxiliaryCanvas(), a);
    EXPECT_EQ(Ctrl()->GetViewOffset(1), offset);
    EXPECT_EQ(Ctrl()->GetViewOffset(0), wxPoint(0, 0));
}

// Each view's flip, mirror and turn controls change that view alone: its
// points, its canvas and the view state handed to the table generator.
TEST_F(FrameViews, EachViewControlChangesOnlyItsOwnView)
{
    Click(frame->GetControllerCanvas(), 123, 77);
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    struct Row {
        const char* control;
        int camera;
        bool radio;
    } rows[] = {
        {"rcCheckBox_ControllerFlip", 0, false},     {"rcCheckBox_ControllerMirror", 0, false},
        {"rcRadioBtn_Controller180Degree", 0, true}, {"rcCheckBox_AuxiliaryFlip", 1, false},
        {"rcCheckBox_AuxiliaryMirror", 1, false},    {"rcRadioBtn_Auxiliary90Degree", 1, true},
    };
    auto point = [this](int camera) {
        return (camera == 0 ? Ctrl()->GetControllerPoints() : Ctrl()->GetAuxiliaryPoints())->Item(0);
    };
    for (const Row& r : rows) {
        wxWeakRef<CSnapshotCanvas> canvases[2] = {frame->GetControllerCanvas(), frame->GetAuxiliaryCanvas()};
        wxPoint before[2] = {wxPoint(point(0)->x, point(0)->y), wxPoint(point(1)->x, point(1)->y)};
        if (r.radio)
            Radio(r.control);
        else
            Toggle(r.control);
        std::unique_ptr<PointTableJob> job(frame->MakePointTableJob());
        ASSERT_NE(job, nullptr) << r.control;
        for (int camera = 0; camera < 2; ++camera) {
            bool own = camera == r.camera;
            EXPECT_EQ(canvases[camera] == nullptr, own) << r.control << ": canvas of camera " << camera;
            EXPECT_EQ(wxPoint(point(camera)->x, point(camera)->y) != before[camera], own)
                << r.control << ": point of camera " << camera;
            const ViewSettings& view = camera == 0 ? frame->GetControllerView() : frame->GetAuxiliaryView();
            const ViewState& state = camera == 0 ? job->controllerView : job->auxiliaryView;
            const wxImage& shown = camera == 0 ? frame->GetControllerPicture() : frame->GetAuxiliaryPicture();
            EXPECT_EQ(state.flip, view.flipBox->GetValue() ? 1 : 0) << r.control << ", camera " << camera;
            EXPECT_EQ(state.mirror, view.mirrorBox->GetValue() ? 1 : 0) << r.control << ", camera " << camera;
            EXPECT_EQ(wxSize(state.width, state.height), shown.GetSize())
                << r.control << ", camera " << camera;
        }
    }
}

// Each overview shows its own view picture, scaled to the overview, under the
// outline of the part its panel shows.
TEST_F(FrameViews, EachOverviewShowsItsOwnViewPicture)
{
    Toggle("rcCheckBox_AuxiliaryMirror");
    Radio("rcRadioBtn_Controller90Degree");
    ExpectOverviewsMatchTheViews("auxiliary mirror and controller turn 90");
}

// A view change makes a new canvas at the picture's origin; the overview
// outline goes with it, and follows the pans after it, on both views.
TEST_F(FrameViews, OverviewOutlinesShowWhatTheViewsShowAfterEveryViewChange)
{
    CMessageBoxStandIn box;
    const char* steps[] = {
        "mirror",           "flip",           "turn 90",           "turn 180",  "turn 270",
        "auxiliary mirror", "auxiliary flip", "auxiliary turn 90", "full view", "regional view",
        "turn back to 0",
    };
    for (const char* step : steps) {
        for (int camera = 0; camera < 2; ++camera)
            Pan(CanvasOf(camera));
        if (!frame->IsFullView()) {
            ASSERT_GT(CanvasOf(0)->GetOriginX(), 0) << step;
        }
        ChangeView(step);
        ExpectViewsShowTheirPicture(step);
        ExpectOverviewsMatchTheViews(step);
        for (int camera = 0; camera < 2; ++camera)
            Pan(CanvasOf(camera));
        ExpectOverviewsMatchTheViews(std::string(step) + ", then a pan of each view");
        // Each wrong look waits out its cap: stop at the first wrong step.
        if (HasFailure())
            return;
    }
    EXPECT_TRUE(box.Calls().empty());
}

// A picture that the panel shows whole until it is turned: the outline covers
// the whole overview again once it is turned back, whatever the other view
// or the turned one measured before.
TEST_F(FrameViews, AViewThePanelShowsWholeHasTheWholeOverviewOutlined)
{
    wxSize panel = frame->GetControllerPanel()->GetSize();
    // Turned, its longer side no longer fits across the panel's shorter one.
    ASSERT_GT(std::abs(panel.x - panel.y), 40);
    picture = TexturedPicture(panel.x - 20, panel.y - 20);
    CameraEntry *controller, *auxiliary;
    MakeCameras(picture, &controller, &auxiliary);
    frame->ShowCameras(controller, auxiliary);
    ExpectOverviewsMatchTheViews("new cameras");
    if (HasFailure())
        return;
    for (const char* step : {"turn 90", "auxiliary turn 270", "turn back to 0", "auxiliary turn back to 0"}) {
        ChangeView(step);
        ExpectOverviewsMatchTheViews(step);
        for (int camera = 0; camera < 2; ++camera)
            Pan(CanvasOf(camera));
        ExpectOverviewsMatchTheViews(std::string(step) + ", then a pan of each view");
        if (HasFailure())
            return;
    }
}

// While the get-snapshot panel waits for a pick, no view change gives the
// point edits back; closing the panel or taking various exposure does.
TEST_F(FrameViews, ViewChangesKeepThePointEditsOffWhileAPickIsAwaited)
{
    frame->GetAuxiliaryCamera()->panoramaSupported = 1;
    Click(frame->GetControllerCanvas(), 100, 80);
    Click(frame->GetControllerCanvas(), 300, 200);
    Ctrl()->Undo();  // undo, redo and delete all have work
    ASSERT_EQ(Ctrl()->GetPointCount(), 1u);
    wxMenuBar* menus = frame->GetMenuBar();
    wxToolBar* tools = frame->GetToolBar();
    auto expectEdits = [&](bool on, const std::string& step) {
        EXPECT_EQ(menus->IsEnabledTop(1), on) << step;
        for (int id : {CFrame_Quillmap::TOOL_UNDO, CFrame_Quillmap::TOOL_REDO,
                       CFrame_Quillmap::TOOL_DELETE_ALL_POINTS}) {
            EXPECT_EQ(tools->GetToolEnabled(id), on) << step << ", tool " << id;
        }
        for (const char* name : {"rcBmpButton_AddPoint", "rcBmpButton_DeletePoint"})
            EXPECT_EQ(frame->FindWindow(name)->IsEnabled(), on) << step << ", " << name;
        for (int camera = 0; camera < 2; ++camera)
            EXPECT_EQ(MarkersDraggable(camera), on) << step << ", markers of camera " << camera;
    };
    const char* steps[] = {
        "flip",      "mirror",        "turn 90", "auxiliary flip", "auxiliary mirror", "auxiliary turn 180",
        "full view", "regional view",
    };
    struct End {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"the panel closed", [this] { Button("rcButton_GetSnapshot"); }},
        {"various exposure", [this] { Radio("rcRadioBtn_VariousExposureInfo"); }},
    };
    for (const End& end : ends) {
        Radio("rcRadioBtn_IdenticalExposureInfo");
        Button("rcButton_GetSnapshot");
        ASSERT_TRUE(frame->IsPickingSnapshotPoint()) << end.name;
        expectEdits(false, std::string("the panel up, before ") + end.name);
        for (const char* step : steps) {
            ChangeView(step);
            expectEdits(false, std::string(step) + ", before " + end.name);
        }
        end.end();
        EXPECT_FALSE(frame->IsPickingSnapshotPoint()) << end.name;
        expectEdits(true, end.name);
        EXPECT_EQ(Ctrl()->GetUndoCount(), 1u) << end.name;
        EXPECT_EQ(Ctrl()->GetRedoCount(), 1u) << end.name;
        if (frame->FindWindow("rcPanel_GetNewSnapshot")->IsShown())
            Button("rcButton_GetSnapshot");
    }
}

TEST_F(FrameViews, SuggestionsAreClearedBelowThreePairs)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    for (int k = 0; k < 3; ++k)
        Click(c, 60 + 60 * k, 60);
    CPointList outline;
    for (PointRecord* p : *Ctrl()->GetControllerPoints())
        outline.Append(p);
    frame->SetPointOutlines(&outline, nullptr);
    ASSERT_EQ(c->GetOutline()->GetCount(), 3u);
    Button("rcBmpButton_DeletePoint");
    Click(c, 60, 60);
    EXPECT_EQ(Ctrl()->GetPointCount(), 2u);
    EXPECT_EQ(c->GetOutline()->GetCount(), 0u);
}

// Full view shows the point on the square picture at its scale; regional
// view gives it back on the very pixel it was put.
TEST_F(FrameViews, SwitchingToFullViewAndBackScalesThePoints)
{
    CameraEntry *controller, *auxiliary;
    MakeCameras(MarkedPicture(1000, 800), &controller, &auxiliary);
    frame->ShowCameras(controller, auxiliary);
    Click(frame->GetControllerCanvas(), 500, 400);
    wxSize panel = frame->GetControllerPanel()->GetSize();
    int32_t side = std::min(panel.x, panel.y);
    ASSERT_GT(side, 0);
    Button("rcBmpButton_SwitchSnapshotView");
    ASSERT_TRUE(frame->IsFullView());
    EXPECT_EQ(frame->GetControllerCanvas()->GetSize(), wxSize(side, side));
    EXPECT_NEAR(ControllerPoint(0)->x, 500.0 * side / 1000.0, 1.0);
    EXPECT_NEAR(ControllerPoint(0)->y, 400.0 * side / 800.0, 1.0);
    EXPECT_EQ(frame->GetControllerCanvas()->GetPointMarkers().size(), 1u);
    EXPECT_EQ(auxiliary->centerX, side / 2);
    EXPECT_EQ(auxiliary->radius, side / 2);
    Button("rcBmpButton_SwitchSnapshotView");
    EXPECT_FALSE(frame->IsFullView());
    EXPECT_EQ(ControllerPoint(0)->x, 500);
    EXPECT_EQ(ControllerPoint(0)->y, 400);
    EXPECT_EQ(frame->GetControllerCanvas()->GetSize(), wxSize(1000, 800));
}

// Full view makes a picture the size of the panel's window: the view shows all
// of it, its last rows and columns included, and so does each overview.
TEST_F(FrameViews, FullViewAndTheOverviewsShowTheirWholePicture)
{
    ChangeView("full view");
    ASSERT_TRUE(frame->IsFullView());
    for (int camera = 0; camera < 2; ++camera) {
        CSnapshotCanvas* canvas = CanvasOf(camera);
        wxRect whole(canvas->GetSize());
        EXPECT_EQ(whole.GetSize(), Expected(camera).GetSize());
        ViewCheck check;
        PumpUntil([&] {
            canvas->Update();
            check = CompareShown(*canvas, GrabWindow(canvas, whole), whole, Expected(camera));
            return check.Good();
        });
        EXPECT_TRUE(check.Good()) << "camera " << camera << ": " << check;
    }
    ExpectOverviewsMatchTheViews("full view");
}

}  // namespace
