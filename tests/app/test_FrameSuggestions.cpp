// Suggested pairs and outlines in the main frame with its real canvases and
// the Grelm stand-in, on camsim's textured fisheye picture: they come with the
// third pair and go below three, a dragged suggestion becomes a pair that undo
// takes back, and every edit asks for suggestions exactly once.
#include "GuiTest.h"

#include "FrameCameras.h"
#include "Frame_Quillmap.h"
#include "QuillmapCtrl.h"
#include "Scene.h"
#include "SnapshotCanvas.h"
#include "XrcLayout.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/mstream.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Side of the square fisheye picture in pixels. The tests use it as the bound for suggestion
// positions and to pick which way a drag goes.
const int kSide = 640;

// Reads the JPEG bytes from memory. If the bytes do not decode, the result is an image whose
// IsOk() is false, and SetUp asserts against that.
wxImage Decoded(const std::string& jpeg)
{
    wxMemoryInputStream stream(jpeg.data(), jpeg.size());
    return wxImage(stream, wxBITMAP_TYPE_JPEG);
}

// Centres the circle at (320, 320) with radius 640 / 2 - 10 = 310, which leaves a 10-pixel band
// between the circle and each edge.
wxImage FisheyePicture()
{
    camsim::FisheyeView view;
    view.width = view.height = kSide;
    view.cx = view.cy = kSide / 2.0;
    view.radius = kSide / 2.0 - 10;
    return Decoded(camsim::RenderFisheyeJpeg(view));
}

// Keeps every notification code the model sends, in arrival order, so a test can count how often
// each code came.
class CodeRecorder : public CListener {
public:
    int32_t OnNotify(CDispatcher*, Notification* n) override
    {
        codes.push_back(n->code);
        return 0;
    }
    // Counts over the whole history. The tests clear `codes` before each step, so a count covers
    // one step only.
    int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int32_t> codes;
};

class FrameSuggestions : public testing::Test {
protected:
    // The layout file is loaded before the frame is built and released last in TearDown, so it
    // outlives the frame.
    void SetUp() override
    {
        layout = std::make_unique<CXrcFile>("XRC_Quillmap.xrc");
        frame = new CFrame_Quillmap;
        frame->Show(true);
        PumpEvents();
        picture = FisheyePicture();
        ASSERT_TRUE(picture.IsOk());
        CameraEntry *controller, *auxiliary;
        MakeCameras(picture, &controller, &auxiliary);
        frame->ShowCameras(controller, auxiliary);
        // After this button, a left click on a canvas adds a pair, which the tests below rely on.
        Press("rcBmpButton_AddPoint");
        PumpEvents();
        // The listener is attached only after the cameras are shown, so codes sent during setup
        // are never counted.
        Ctrl()->GetModel()->AddListener(&recorder);
    }
    void TearDown() override
    {
        // `frame` is a weak reference and is null once the window is gone. In that case the
        // listener is not detached through it.
        if (frame) {
            Ctrl()->GetModel()->RemoveListener(&recorder);
            frame->Destroy();
        }
        // Lets the pending Destroy finish, since wxWidgets deletes frames from the event loop,
        // before the layout is dropped.
        PumpEvents();
        layout.reset();
    }
    void Press(const char* name)
    {
        wxWindow* control = frame->FindWindow(name);
        ASSERT_NE(control, nullptr);
        // A synthesised event does not change a check box by itself. So the value is flipped
        // first, and the handler then reads the new state.
        auto* box = dynamic_cast<wxCheckBox*>(control);
        if (box)
            box->SetValue(!box->GetValue());
        wxCommandEvent event(box ? wxEVT_CHECKBOX : wxEVT_BUTTON, control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    }
    // Left button gestures in window positions of the canvas, as the pointer
    // makes them: press, the motions in between, release.
    void Gesture(CSnapshotCanvas* canvas, const std::vector<wxPoint>& path)
    {
        for (size_t i = 0; i < path.size(); ++i) {
            // The first point presses, the last releases, and any in between are motions. A
            // two-point path is a plain press and release. The button counts as held for every
            // event but the release.
            wxEventType type = i == 0 ? wxEVT_LEFT_DOWN : i + 1 == path.size() ? wxEVT_LEFT_UP : wxEVT_MOTION;
            SendMouse(canvas, type, path[i], type != wxEVT_LEFT_UP);
        }
    }
    void Click(CSnapshotCanvas* canvas, int x, int y) { Gesture(canvas, {{x, y}, {x, y}}); }
    // A world position of a canvas as the window position a user points at.
    static wxPoint OnScreen(CSnapshotCanvas* canvas, const PointRecord* p)
    {
        // Subtracts the scroll origin. For example, world (300, 400) with scroll (50, 30) is
        // window (250, 370).
        return wxPoint(p->x - canvas->GetScrollX(), p->y - canvas->GetScrollY());
    }
    // Three clicks that form a triangle. Three pairs is the count at which suggestions appear.
    void AddThreePairs()
    {
        CSnapshotCanvas* c = frame->GetControllerCanvas();
        Click(c, 200, 200);
        Click(c, 420, 230);
        Click(c, 300, 400);
        ASSERT_EQ(Ctrl()->GetPointCount(), 3u);
    }
    // The canvas as it paints it, in window pixels.
    static wxImage Painted(CSnapshotCanvas* canvas)
    {
        // Paints into an offscreen bitmap, so the pixels do not wait on the window reaching the
        // screen.
        wxBitmap bitmap(canvas->GetSize());
        wxMemoryDC dc(bitmap);
        canvas->PaintArea(dc, wxRect(wxPoint(0, 0), canvas->GetSize()));
        // The bitmap is deselected from the DC before it is converted, so the painted pixels are
        // final.
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }
    // Outline pixels in the column of `at`, one row either side (the line's
    // rasterisation may fall on a neighbour; the bitmap may round a channel).
    static int OutlinePixels(const wxImage& image, wxPoint at)
    {
        // Each channel may be up to 2 levels off the outline colour. The result ranges from 0 to 3
        // rows.
        auto near = [](int value, int target) { return std::abs(value - target) <= 2; };
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            int y = at.y + dy;
            n += near(image.GetRed(at.x, y), 200) && near(image.GetGreen(at.x, y), 200) &&
                 near(image.GetBlue(at.x, y), 255);
        }
        return n;
    }
    // For each view, the canvas's suggestion markers must match the model's suggested list, entry
    // by entry and in the same order.
    void ExpectMarkersShowTheModel()
    {
        CQuillmapModel* model = Ctrl()->GetModel();
        for (int camera = 0; camera < 2; ++camera) {
            CSnapshotCanvas* canvas =
                camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
            CPointList* suggested =
                camera == 0 ? model->GetSuggestedControllerPoints() : model->GetSuggestedAuxiliaryPoints();
            const CCalPointList& markers = canvas->GetSuggestionMarkers();
            ASSERT_EQ(markers.size(), suggested->GetCount()) << camera;
            for (size_t i = 0; i < markers.size(); ++i) {
                // This is pointer equality, so each marker holds the model's own record.
                EXPECT_EQ(markers[i]->GetPoint(), suggested->Item(i));
                EXPECT_EQ(markers[i]->GetPosX(), suggested->Item(i)->x);
                EXPECT_EQ(markers[i]->GetPosY(), suggested->Item(i)->y);
                EXPECT_TRUE(markers[i]->IsSuggestion());
            }
        }
    }
    CQuillmapCtrl* Ctrl() { return frame->GetCtrl(); }

    std::unique_ptr<CXrcFile> layout;
    wxWeakRef<CFrame_Quillmap> frame;
    wxImage picture;
    CodeRecorder recorder;
};

TEST_F(FrameSuggestions, TheThirdPairBringsSuggestionsAndOutlinesAndTwoClearThem)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    CSnapshotCanvas* a = frame->GetAuxiliaryCanvas();
    Click(c, 200, 200);
    Click(c, 420, 230);
    EXPECT_TRUE(c->GetSuggestionMarkers().empty());
    EXPECT_EQ(c->GetOutline()->GetCount(), 0u);
    // Half-way along the edge from the first to the second point.
    wxPoint edge(310, 215);
    // This is zero before the third pair, so a later nonzero count comes from the outline.
    ASSERT_EQ(OutlinePixels(Painted(c), edge), 0);

    Click(c, 300, 400);
    ASSERT_EQ(Ctrl()->GetPointCount(), 3u);
    ASSERT_FALSE(c->GetSuggestionMarkers().empty());
    ExpectMarkersShowTheModel();
    // The outline is the triangle of the three pairs, on both views.
    for (CSnapshotCanvas* canvas : {c, a}) {
        std::vector<wxRealPoint> vertices = canvas->GetOutline()->GetPoints();
        ASSERT_EQ(vertices.size(), 3u);
        // The vertices are sorted by x because the test does not fix their order. Sorted, they
        // read 200, 300, 420. The auxiliary view holds the same coordinates, since its points came
        // from the same clicks on the same picture.
        std::sort(vertices.begin(), vertices.end(),
                  [](const wxRealPoint& p, const wxRealPoint& q) { return p.x < q.x; });
        EXPECT_EQ(vertices, (std::vector<wxRealPoint>{{200, 200}, {300, 400}, {420, 230}}));
    }
    EXPECT_GE(OutlinePixels(Painted(c), edge), 1);
    // Suggestions lie inside the picture and away from every marker.
    for (const CCalibratingPoint* s : c->GetSuggestionMarkers()) {
        EXPECT_GE(s->GetPosX(), 0);
        EXPECT_LT(s->GetPosX(), kSide);
        EXPECT_GE(s->GetPosY(), 0);
        EXPECT_LT(s->GetPosY(), kSide);
        // No suggestion may sit near any marker.
        EXPECT_FALSE(c->IsNearOtherMarker(nullptr, static_cast<int32_t>(s->GetPosX()),
                                          static_cast<int32_t>(s->GetPosY())));
    }

    // Delete mode, then a click on the third point, removes that pair and leaves two.
    Press("rcBmpButton_DeletePoint");
    Click(c, 300, 400);
    ASSERT_EQ(Ctrl()->GetPointCount(), 2u);
    for (CSnapshotCanvas* canvas : {c, a}) {
        EXPECT_TRUE(canvas->GetSuggestionMarkers().empty());
        EXPECT_EQ(canvas->GetOutline()->GetCount(), 0u);
    }
    EXPECT_TRUE(Ctrl()->GetModel()->GetSuggestedControllerPoints()->IsEmpty());
    EXPECT_EQ(OutlinePixels(Painted(c), edge), 0);
}

TEST_F(FrameSuggestions, ADraggedSuggestionBecomesAPairThatUndoTakesBack)
{
    AddThreePairs();
    for (int camera = 0; camera < 2; ++camera) {
        SCOPED_TRACE(camera == 0 ? "controller view" : "auxiliary view");
        CSnapshotCanvas* canvas = camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
        ASSERT_FALSE(canvas->GetSuggestionMarkers().empty());
        CCalibratingPoint* marker = canvas->GetSuggestionMarkers()[0];
        wxPoint from = OnScreen(canvas, marker->GetPoint());
        // Moves 12 pixels toward the picture's middle and 7 down, which keeps the drop inside. For
        // example, from.x = 500 gives to.x = 488.
        wxPoint to = from + wxPoint(from.x < kSide / 2 ? 12 : -12, 7);
        size_t undo = Ctrl()->GetUndoCount();
        // Presses on the marker, moves by (3, 2), moves to `to`, and releases there.
        Gesture(canvas, {from, from + wxPoint(3, 2), to, to});
        PumpEvents();
        ASSERT_EQ(Ctrl()->GetPointCount(), 4u);
        CPointList* own = camera == 0 ? Ctrl()->GetControllerPoints() : Ctrl()->GetAuxiliaryPoints();
        PointRecord* made = own->Item(3);
        // The new point is stored in world coordinates, that is, the drop position plus the scroll
        // origin.
        EXPECT_EQ(wxPoint(made->x, made->y), to + wxPoint(canvas->GetScrollX(), canvas->GetScrollY()));
        // Numbered after the three existing pairs.
        EXPECT_EQ(made->number, 4);
        // The whole drag adds exactly one undo step.
        EXPECT_EQ(Ctrl()->GetUndoCount(), undo + 1);
        EXPECT_EQ(frame->GetControllerCanvas()->GetPointMarkers().size(), 4u);
        EXPECT_EQ(frame->GetAuxiliaryCanvas()->GetPointMarkers().size(), 4u);
        // Fresh suggestions for the four pairs, with the new pair in the outline.
        ExpectMarkersShowTheModel();
        EXPECT_TRUE(frame->HasUnsavedChanges());

        Ctrl()->Undo();
        EXPECT_EQ(Ctrl()->GetPointCount(), 3u);
        EXPECT_EQ(canvas->GetPointMarkers().size(), 3u);
        EXPECT_EQ(canvas->GetOutline()->GetCount(), 3u);
        ExpectMarkersShowTheModel();
        Ctrl()->Redo();
        EXPECT_EQ(Ctrl()->GetPointCount(), 4u);
        EXPECT_EQ(canvas->GetPointMarkers().size(), 4u);
        ExpectMarkersShowTheModel();
        // Undoing restores three pairs, so the next camera starts from the same state as the
        // first.
        Ctrl()->Undo();
    }
}

TEST_F(FrameSuggestions, ASuggestionDroppedOnAPointStaysASuggestion)
{
    AddThreePairs();
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    CMessageBoxStandIn box;
    // The test reads `box.Calls()` to see each message shown during the drop.
    CCalibratingPoint* marker = c->GetSuggestionMarkers()[0];
    wxPoint from = OnScreen(c, marker->GetPoint());
    // This lies within a few pixels of the first pair at (200, 200).
    wxPoint onPoint(205, 203);
    Gesture(c, {from, onPoint, onPoint});
    PumpEvents();
    EXPECT_EQ(Ctrl()->GetPointCount(), 3u);
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].message, "The points should not be overlapped.");
    ExpectMarkersShowTheModel();
    // The refused marker goes back to where the drag began, in world coordinates.
    EXPECT_EQ(wxPoint(static_cast<int>(marker->GetPosX()), static_cast<int>(marker->GetPosY())),
              from + wxPoint(c->GetScrollX(), c->GetScrollY()));
}

// Each edit asks the library once: one code 12 from three pairs on, one code
// 13 below; neither answer starts another round.
TEST_F(FrameSuggestions, EveryEditAsksForSuggestionsOnce)
{
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    struct Step {
        const char* name;
        std::function<void()> act;
        int32_t expected;  // 12 or 13
    } steps[] = {
        {"first pair", [&] { Click(c, 200, 200); }, NOTIFY_SUGGESTIONS_CLEARED},
        {"second pair", [&] { Click(c, 420, 230); }, NOTIFY_SUGGESTIONS_CLEARED},
        {"third pair", [&] { Click(c, 300, 400); }, NOTIFY_SUGGESTIONS_SET},
        {"fourth pair", [&] { Click(frame->GetControllerCanvas(), 150, 450); }, NOTIFY_SUGGESTIONS_SET},
        {"move",
         [&] {
             // Drags the fourth pair from (150, 450) to (170, 460).
             Gesture(frame->GetControllerCanvas(), {{150, 450}, {160, 455}, {170, 460}, {170, 460}});
         },
         NOTIFY_SUGGESTIONS_SET},
        {"undo", [&] { Ctrl()->Undo(); }, NOTIFY_SUGGESTIONS_SET},
        {"redo", [&] { Ctrl()->Redo(); }, NOTIFY_SUGGESTIONS_SET},
        {"flip", [&] { Press("rcCheckBox_ControllerFlip"); }, NOTIFY_SUGGESTIONS_SET},
        {"delete all", [&] { Ctrl()->DeleteAllPoints(); }, NOTIFY_SUGGESTIONS_CLEARED},
        {"undo delete all", [&] { Ctrl()->Undo(); }, NOTIFY_SUGGESTIONS_SET},
    };
    for (const Step& step : steps) {
        // Only this step's codes are counted.
        recorder.codes.clear();
        step.act();
        // Lets answers that arrive through the event loop land before counting.
        PumpEvents();
        // The opposite code must not appear. A SET step that also cleared, or the reverse, would
        // fail here.
        int32_t other =
            step.expected == NOTIFY_SUGGESTIONS_SET ? NOTIFY_SUGGESTIONS_CLEARED : NOTIFY_SUGGESTIONS_SET;
        EXPECT_EQ(recorder.Count(step.expected), 1) << step.name;
        EXPECT_EQ(recorder.Count(other), 0) << step.name;
        if (step.expected == NOTIFY_SUGGESTIONS_SET) {
            // A rebuilt view gets its suggestions back.
            EXPECT_FALSE(frame->GetControllerCanvas()->GetSuggestionMarkers().empty()) << step.name;
            EXPECT_EQ(frame->GetControllerCanvas()->GetOutline()->GetCount() > 0, true) << step.name;
        }
    }
}

// A 16:9 fisheye picture with its circle, and the auxiliary camera's
// panorama, whose disk spills over the top and bottom edges: the library's
// square for this area reaches below both pictures and past the circle. What
// the user is offered stands on the scene in both views.
TEST_F(FrameSuggestions, OnAWidePictureEverySuggestionStandsOnTheScene)
{
    // The picture is 640 × 360. A radius of 175 gives a 350-pixel circle, leaving 5 pixels above
    // and below.
    const int width = 640, height = 360;
    camsim::FisheyeView fisheye;
    fisheye.width = width;
    fisheye.height = height;
    fisheye.cx = width / 2.0;
    fisheye.cy = height / 2.0;
    fisheye.radius = 175;
    wxImage pictures[] = {Decoded(camsim::RenderFisheyeJpeg(fisheye)),
                          Decoded(camsim::RenderPanoramaJpeg(camsim::Placement{1, 1, 3}, width, height))};
    CameraEntry *controller, *auxiliary;
    MakeCameras(pictures[0], &controller, &auxiliary);
    *auxiliary->snapshot = pictures[1];
    // The controller's centre and radius are set to the drawn circle.
    controller->centerX = width / 2;
    controller->centerY = height / 2;
    controller->radius = 175;
    frame->ShowCameras(controller, auxiliary);
    CSnapshotCanvas* c = frame->GetControllerCanvas();
    // In regional view the canvas is the size of the picture.
    ASSERT_EQ(c->GetSize(), wxSize(width, height));
    // All three clicks fall inside the circle centred at (320, 180). For example, (250, 60) lies
    // at offset (−70, −120), about 139 pixels away, which is under 175.
    Click(c, 250, 60);
    Click(c, 330, 70);
    Click(c, 290, 110);
    ASSERT_EQ(Ctrl()->GetPointCount(), 3u);
    ExpectMarkersShowTheModel();
    size_t shown = 0;
    for (int camera = 0; camera < 2; ++camera) {
        CSnapshotCanvas* canvas = camera == 0 ? frame->GetControllerCanvas() : frame->GetAuxiliaryCanvas();
        const wxImage& picture = pictures[camera];
        for (const CCalibratingPoint* s : canvas->GetSuggestionMarkers()) {
            int x = static_cast<int>(s->GetPosX()), y = static_cast<int>(s->GetPosY());
            SCOPED_TRACE(std::string(camera == 0 ? "controller" : "auxiliary") + " suggestion at " +
                         std::to_string(x) + "," + std::to_string(y));
            // The suggestion must lie within the picture's bounds.
            ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << "off the picture";
            // Outside the circle the picture is black; the floor is 60 or brighter
            // but for its thin dark lines, so one of the nine pixels around is.
            int brightest = 0;
            // The 3×3 neighbourhood is clamped to the picture. At x = 0, u runs from 0 to 1 only.
            for (int v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1); ++v) {
                for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u)
                    brightest = std::max({brightest, int(picture.GetRed(u, v)), int(picture.GetGreen(u, v)),
                                          int(picture.GetBlue(u, v))});
            }
            // Any bright pixel in the neighbourhood shows the suggestion lies on the scene rather
            // than on the black outside the circle.
            EXPECT_GT(brightest, 40) << "on the black outside the circle";
            EXPECT_FALSE(canvas->IsNearOtherMarker(nullptr, x, y));
            ++shown;
        }
    }
    // At least one suggestion was checked, so the loop above did not pass vacuously.
    EXPECT_GT(shown, 0u);
}

}  // namespace
