// The controller's suggestions and outlines with the Grelm stand-in, headless:
// what reaches the model, that it is told also when the library fails, and
// that only pairs a user could match on both pictures are offered.
#include "QuillmapCtrl.h"

#include "Grelm.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the code of every notification the model sends, in arrival order, so a test can compare
// the exact sequence with a vector.
class RecordingListener : public CListener {
public:
    int32_t OnNotify(CDispatcher*, Notification* n) override
    {
        codes.push_back(n->code);
        return 0;
    }
    std::vector<int32_t> codes;
};

// Each test gets a fresh controller with no parent window. The listener is attached in SetUp and
// detached in TearDown, which runs before the fixture's members are destroyed, so the model never
// keeps a pointer to a dead listener.
class CtrlSuggestions : public testing::Test {
protected:
    void SetUp() override
    {
        ctrl = std::make_unique<CQuillmapCtrl>(nullptr);
        ctrl->GetModel()->AddListener(&listener);
    }
    void TearDown() override { ctrl->GetModel()->RemoveListener(&listener); }
    CPointList* SuggestedController() { return ctrl->GetModel()->GetSuggestedControllerPoints(); }
    CPointList* SuggestedAuxiliary() { return ctrl->GetModel()->GetSuggestedAuxiliaryPoints(); }

    RecordingListener listener;
    std::unique_ptr<CQuillmapCtrl> ctrl;
};

// Every pair moves its point by (+10, +5) from the controller picture to the auxiliary picture, so
// any fitted mapping should carry suggestions over with the same shift.
TEST_F(CtrlSuggestions, ThreePairsGiveNumberedSuggestionsOnBothCameras)
{
    CQuillmapModel* model = ctrl->GetModel();
    model->AddPointPair(100, 100, 110, 105);
    model->AddPointPair(300, 120, 310, 125);
    model->AddPointPair(200, 300, 210, 305);
    // Drops the codes sent by AddPointPair, so only what UpdateSuggestedPoints sends is compared
    // below.
    listener.codes.clear();
    // The argument is the picture's pixel count: 800 * 800 = 640000.
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    size_t n = SuggestedController()->GetCount();
    ASSERT_GT(n, 0u);
    ASSERT_EQ(SuggestedAuxiliary()->GetCount(), n);
    // The two lists pair up by index. Suggestion i is numbered i + 1 on both lists, and sits on
    // camera 0 in the controller list and camera 1 in the auxiliary list.
    for (size_t i = 0; i < n; ++i) {
        const PointRecord* c = SuggestedController()->Item(i);
        const PointRecord* a = SuggestedAuxiliary()->Item(i);
        EXPECT_EQ(c->number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(a->number, c->number);
        EXPECT_EQ(c->camera, 0);
        EXPECT_EQ(a->camera, 1);
        // The pairs are shifted by (10, 5); the fit carries that over.
        EXPECT_NEAR(a->x, c->x + 10, 1);
        EXPECT_NEAR(a->y, c->y + 5, 1);
    }
    EXPECT_EQ(ctrl->UpdatePointOutlines(), 0);  // no frame: the points are freed
    // Clearing has to send its own code after the SET code sent earlier, and it empties the lists.
    ctrl->ClearSuggestedPoints();
    EXPECT_EQ(listener.codes.back(), NOTIFY_SUGGESTIONS_CLEARED);
    EXPECT_TRUE(SuggestedController()->IsEmpty());
}

TEST_F(CtrlSuggestions, TheModelIsToldAlsoWhenThereIsNothingOrTheLibraryFails)
{
    CQuillmapModel* model = ctrl->GetModel();
    // With k = 0, 1, 2 the pairs sit at (100,100), (300,150) and (500,200), at the same place on
    // both pictures.
    for (int k = 0; k < 3; ++k)
        model->AddPointPair(100 + 200 * k, 100 + 50 * k, 100 + 200 * k, 100 + 50 * k);
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    ASSERT_FALSE(SuggestedController()->IsEmpty());
    // A picture of no pixels: no suggestions, and the old ones are gone.
    listener.codes.clear();
    // A pixel count of zero still makes the model send SUGGESTIONS_SET exactly once, and both
    // lists are left empty rather than stale.
    EXPECT_EQ(ctrl->UpdateSuggestedPoints(0), 0);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    EXPECT_TRUE(SuggestedController()->IsEmpty());
    EXPECT_TRUE(SuggestedAuxiliary()->IsEmpty());
    // More pairs than the library takes: the call fails part-way.
    ASSERT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), 0);
    // Adds pairs for k = 3 through GRELM_MAX_PAIRS, giving GRELM_MAX_PAIRS + 1 pairs in all. The
    // positions k % 800, k / 800 walk an 800-wide grid; for example, k = 803 gives (3, 1).
    for (int k = 3; k <= GRELM_MAX_PAIRS; ++k)
        model->AddPointPair(k % 800, k / 800, k % 800, k / 800);
    listener.codes.clear();
    // The library error is passed back as the return value, yet the model is still told once and
    // the lists end up empty.
    EXPECT_EQ(ctrl->UpdateSuggestedPoints(800 * 800), GRELM_E_FULL);
    EXPECT_EQ(listener.codes, (std::vector<int32_t>{NOTIFY_SUGGESTIONS_SET}));
    EXPECT_TRUE(SuggestedController()->IsEmpty());
    // Outlines are computed from the same pairs and fail with the same library error.
    EXPECT_EQ(ctrl->UpdatePointOutlines(), GRELM_E_FULL);
}

// Two cameras with W x H pictures shown unturned, in regional view or in full
// view as squares of viewSide; the controller's fisheye circle is optional,
// the auxiliary picture is always the panorama disk (centre in the middle,
// radius (W + H) / 4).
class PictureViews : public CPointPlacementHost {
public:
    // In full view both views are viewSide squares; otherwise they match the picture size. Both
    // cameras get an entry, a discovery record and a blank W x H snapshot. Only the controller
    // gets the fisheye circle, and a radius of 0 means there is none.
    PictureViews(int32_t width, int32_t height, int32_t circleX, int32_t circleY, int32_t circleRadius,
                 int32_t viewSide)
        : view(viewSide > 0 ? wxSize(viewSide, viewSide) : wxSize(width, height)), fullView(viewSide > 0)
    {
        // Loops over the addresses of the two members, so the same setup fills both pointers.
        for (CameraEntry** c : {&controller, &auxiliary}) {
            *c = NewCameraEntry();
            (*c)->discoveryRecord = NewDiscoveryRecord();
            (*c)->snapshot = new wxImage(width, height);
        }
        controller->pictureWidth = width;
        controller->centerX = circleX;
        controller->centerY = circleY;
        controller->radius = circleRadius;
    }
    // Frees both entries. Copying is deleted below, so no entry can be freed twice.
    ~PictureViews() override
    {
        FreeCameraEntry(controller);
        FreeCameraEntry(auxiliary);
    }
    PictureViews(const PictureViews&) = delete;
    PictureViews& operator=(const PictureViews&) = delete;
    wxSize GetControllerViewSize() const override { return view; }
    wxSize GetAuxiliaryViewSize() const override { return view; }
    CameraEntry* GetControllerCamera() const override { return controller; }
    CameraEntry* GetAuxiliaryCamera() const override { return auxiliary; }
    bool IsFullView() const override { return fullView; }
    // Ignores the camera argument and reports an unpanned view: origin (0, 0) and the full view
    // size.
    ViewState GetViewState(int32_t) const override { return ViewState{0, 0, view.x, view.y}; }

    wxSize view;
    bool fullView;
    CameraEntry* controller;
    CameraEntry* auxiliary;
};

struct PictureCase {
    const char* name;
    int32_t width, height;
    struct {
        int32_t x, y, radius;  // radius 0: none
    } circle;                  // the controller's fisheye circle
    int32_t viewSide;          // 0: regional view
    // Each pair is (x0, y0) on the controller picture and (x1, y1) on the auxiliary picture, in
    // the order AddPointPair takes them.
    std::vector<GrelmPair> pairs;
    // Inclusive bounds on how many suggestions the case may produce.
    size_t minSuggestions, maxSuggestions;
};

const PictureCase kPictureCases[] = {
    {"CloseNearlyCollinearPairsOnADisk",
     640,
     640,
     {320, 320, 310},
     0,
     {{300, 300, 300, 300}, {330, 311, 331, 309}, {360, 320, 362, 323}},
     1,
     4},
    {"WidePicture",
     1920,
     1080,
     {0, 0, 0},
     0,
     {{400, 200, 410, 205}, {1500, 250, 1510, 255}, {900, 500, 910, 505}},
     1,
     4},
    {"AuxiliaryPointsNearACandidate",
     640,
     640,
     {320, 320, 310},
     0,
     {{150, 150, 150, 150}, {490, 150, 490, 150}, {320, 470, 320, 470}, {160, 160, 385, 295}},
     1,
     4},
    // Positions of the 300 x 300 views are stretched back to the pictures.
    {"FullViewOfAWidePicture",
     640,
     360,
     {320, 180, 175},
     300,
     {{100, 100, 100, 100}, {200, 110, 200, 110}, {150, 200, 150, 200}},
     1,
     4},
    // The auxiliary points crowd one spot: every candidate maps next to them.
    {"NoneQualifies",
     640,
     640,
     {320, 320, 310},
     0,
     {{150, 150, 318, 318}, {490, 160, 322, 319}, {320, 480, 320, 322}},
     0,
     0},
};

class CtrlSuggestionsOnPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(CtrlSuggestionsOnPictures, EverySuggestionLiesOnBothPicturesClearOfEveryMarker)
{
    const PictureCase& c = GetParam();
    PictureViews views(c.width, c.height, c.circle.x, c.circle.y, c.circle.radius, c.viewSide);
    CQuillmapCtrl ctrl(nullptr);
    ctrl.SetPlacementHost(&views);
    // With a half size of 8, two markers overlap when both of their offsets are at most 16, which
    // is what touches checks below.
    ctrl.SetMarkerHalfSize(8, 8);  // a 15 x 15 marker
    for (const GrelmPair& p : c.pairs)
        ctrl.GetModel()->AddPointPair(p.x0, p.y0, p.x1, p.y1);
    // The pixel count of the shown view: 300 * 300 = 90000 in full view, or W * H in regional
    // view.
    ASSERT_EQ(ctrl.UpdateSuggestedPoints(int64_t{views.view.x} * views.view.y), 0);
    CPointList* suggested[] = {ctrl.GetModel()->GetSuggestedControllerPoints(),
                               ctrl.GetModel()->GetSuggestedAuxiliaryPoints()};
    CPointList* points[] = {ctrl.GetControllerPoints(), ctrl.GetAuxiliaryPoints()};
    size_t n = suggested[0]->GetCount();
    ASSERT_EQ(suggested[1]->GetCount(), n);
    EXPECT_GE(n, c.minSuggestions);
    EXPECT_LE(n, c.maxSuggestions);
    // Markers touch when both offsets are at most twice the half size.
    auto touches = [](const PointRecord* p, const PointRecord* q) {
        return std::abs(p->x - q->x) <= 16 && std::abs(p->y - q->y) <= 16;
    };
    for (int camera = 0; camera < 2; ++camera) {
        // The auxiliary disk uses integer halves of the picture size and a radius of (W + H) / 4.
        // For 1920 x 1080 that gives centre (960, 540) and radius 750. For WidePicture the
        // controller radius is 0, so the circle check is skipped.
        double cx = camera == 0 ? c.circle.x : c.width / 2;
        double cy = camera == 0 ? c.circle.y : c.height / 2;
        double radius = camera == 0 ? c.circle.radius : (c.width + c.height) * 0.25;
        bool hasCircle = radius > 0;
        for (size_t i = 0; i < n; ++i) {
            const PointRecord* s = suggested[camera]->Item(i);
            SCOPED_TRACE(std::string(camera == 0 ? "controller" : "auxiliary") + " suggestion " +
                         std::to_string(i + 1) + " at " + std::to_string(s->x) + "," + std::to_string(s->y));
            EXPECT_EQ(s->number, static_cast<int32_t>(i + 1));
            EXPECT_EQ(s->camera, camera);
            EXPECT_TRUE(s->x >= 0 && s->x < views.view.x && s->y >= 0 && s->y < views.view.y)
                << "off the view picture";
            int32_t x = s->x, y = s->y;
            // In full view, positions are stretched back to picture pixels before the circle test.
            // For 640 x 360 shown at 300, the factors are about 2.13 and 1.2, so view (150, 150)
            // becomes roughly (320, 180).
            if (views.fullView) {
                x = ScaleCoordinate(x, static_cast<float>(c.width) / static_cast<float>(c.viewSide));
                y = ScaleCoordinate(y, static_cast<float>(c.height) / static_cast<float>(c.viewSide));
            }
            if (hasCircle) {
                EXPECT_LT(std::hypot(x - cx, y - cy), radius) << "outside the circle";
            }
            // Overlap with placed points and with earlier suggestions is checked on the unscaled
            // positions as stored.
            for (const PointRecord* p : *points[camera])
                EXPECT_FALSE(touches(s, p)) << "on point " << p->number;
            // Only earlier suggestions are compared, so each pair of suggestions is checked once.
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(touches(s, suggested[camera]->Item(j))) << "on suggestion " << j + 1;
        }
    }
}

// Each instance is named after its case, so a failure names the picture setup.
INSTANTIATE_TEST_SUITE_P(Pictures, CtrlSuggestionsOnPictures, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

}  // namespace
