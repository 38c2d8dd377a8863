// The view arithmetic: overlap, free spots, clamps, pan and tilt of picks,
// overview rectangles and view pictures.
#include "PictureOracle.h"
#include "PointTransform.h"
#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each record gets id 1, 2, 3 and so on in order, and the list holds pointers into records.
struct Points {
    explicit Points(std::vector<std::pair<int, int>> at)
    {
        for (auto [x, y] : at) {
            records.push_back(PointRecord{x, y, static_cast<int32_t>(records.size()) + 1, 0});
        }
        // Pointers are taken only after every record is in place, because push_back may reallocate
        // and move the earlier records.
        for (auto& r : records)
            list.Append(&r);
    }
    std::vector<PointRecord> records;
    CPointList list;
};

// Overlap needs both axes within the bound: 16,16 overlaps while 16,17 does not.
TEST(MarkerOverlap, BoundsAreInclusiveOnBothAxesAndSigns)
{
    // 15 x 15 marker: half 8, overlap up to 16.
    struct Row {
        int dx, dy;
        bool overlap;
    } rows[] = {{16, 0, true},  {17, 0, false}, {-16, 0, true},  {-17, 0, false}, {0, 16, true},
                {0, 17, false}, {0, -16, true}, {0, -17, false}, {16, 16, true},  {16, 17, false}};
    for (const Row& r : rows)
        EXPECT_EQ(MarkersOverlap(100 + r.dx, 100 + r.dy, 100, 100, 8, 8), r.overlap) << r.dx << "," << r.dy;
}

TEST(MarkerOverlap, ListSkipsTheExcludedPoint)
{
    Points p({{100, 100}, {200, 200}});
    EXPECT_TRUE(OverlapsAnyPoint(&p.list, 110, 100, 8, 8));
    // Once the point at 100,100 is excluded, only 200,200 is left, and it is far away.
    EXPECT_FALSE(OverlapsAnyPoint(&p.list, 110, 100, 8, 8, &p.records[0]));
    EXPECT_FALSE(OverlapsAnyPoint(nullptr, 110, 100, 8, 8));
}

// When nothing is found, x and y stay as they were. With nothing in the way, 50,50 gives 46,46,
// and 1,2 is clipped to 0,0.
TEST(FreePosition, ScanTable)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> points;
        int width, height, x, y;
        bool found;
        int ex, ey;
    } rows[] = {
        {"nothing in the way", {}, 100, 100, 50, 50, true, 46, 46},
        {"left columns covered", {{44, 50}}, 100, 100, 50, 50, true, 49, 46},
        {"top of the column covered", {{49, 44}, {40, 55}}, 100, 100, 50, 50, true, 46, 49},
        {"clipped at 0", {}, 100, 100, 1, 2, true, 0, 0},
        {"last free column", {{93, 50}}, 100, 100, 99, 50, true, 98, 46},
        {"nothing free up to width - 1", {{96, 50}}, 100, 100, 99, 50, false, 99, 50},
        {"whole square covered", {{50, 50}}, 100, 100, 50, 50, false, 50, 50},
        {"xmin above xmax", {}, 10, 10, 20, 5, false, 20, 5},
    };
    for (const Row& r : rows) {
        // Each row builds its own Points, so its list holds only that row's points.
        Points p(r.points);
        int32_t x = r.x, y = r.y;
        EXPECT_EQ(FindFreePosition(r.width, r.height, &x, &y, &p.list, 2, 2), r.found) << r.name;
        EXPECT_EQ(x, r.ex) << r.name;
        EXPECT_EQ(y, r.ey) << r.name;
    }
}

// A canvas no larger than the panel pins the origin at 0. Otherwise the origin runs from 0 to
// canvas minus panel minus 1, so 1000 - 300 - 1 is 699 and 800 - 200 - 1 is 599.
TEST(Clamps, ScrollOriginKeepsThePanelOnTheCanvas)
{
    struct Row {
        wxSize panel, canvas;
        int x, y, ex, ey;
    } rows[] = {
        {{300, 200}, {200, 100}, 50, 50, 0, 0},  // canvas smaller
        {{300, 200}, {300, 200}, 50, 50, 0, 0},  // equal
        {{300, 200}, {1000, 800}, 900, 900, 699, 599},
        {{300, 200}, {1000, 800}, -5, 10, 0, 10},
    };
    for (const Row& r : rows) {
        int32_t x = r.x, y = r.y;
        ClampScrollOrigin(r.panel, r.canvas, &x, &y);
        EXPECT_EQ(x, r.ex);
        EXPECT_EQ(y, r.ey);
    }
}

// Each coordinate is held between 0 and size - 1, so 400 on a 400-wide picture becomes 399.
TEST(Clamps, DragStopsOnTheLastPixel)
{
    int32_t x = 500, y = -3;
    ClampToPicture(wxSize(400, 300), &x, &y);
    EXPECT_EQ(x, 399);
    EXPECT_EQ(y, 0);
    x = 400, y = 300;
    ClampToPicture(wxSize(400, 300), &x, &y);
    EXPECT_EQ(x, 399);
    EXPECT_EQ(y, 299);
}

// The angle runs from +y toward +x, in degrees from 0 up to 360. A zero vector gives 0.
TEST(PanTilt, AngleFromVectorAxesAndQuadrants)
{
    struct Row {
        double dx, dy, angle;
    } rows[] = {{0, 1, 0},  {1, 0, 90},   {0, -1, 180},  {-1, 0, 270}, {0, 0, 0},
                {1, 1, 45}, {1, -1, 135}, {-1, -1, 225}, {-1, 1, 315}};
    for (const Row& r : rows)
        EXPECT_NEAR(AngleFromVector(r.dx, r.dy), r.angle, 1e-5) << r.dx << "," << r.dy;
    // pi is the single-precision value: atan(1) * 180 / pi is not exactly 45.
    EXPECT_EQ(AngleFromVector(1, 1), std::atan(1.0) * 180.0 / 3.1415927410125732);
}

// Pan is the angle about the centre, and a pixel below the centre gives 180. Tilt falls in a
// straight line from maxTilt at the centre to minTilt at the radius. At 50 of 100 the tilt is 90 -
// 0.5 * 100 = 40. Beyond the rim it is not clamped: 150 out gives 90 - 1.5 * 100 = -60.
TEST(PanTilt, PixelToPanTiltTable)
{
    CameraEntry camera;
    camera.centerX = 100;
    camera.centerY = 100;
    camera.radius = 100;
    camera.minTilt = -10;
    camera.maxTilt = 90;
    struct Row {
        const char* name;
        int x, y;
        double pan, tilt;
    } rows[] = {
        {"centre", 100, 100, 0, 90},
        {"right", 150, 100, 90, 40},
        {"below", 100, 150, 180, 40},
        {"rim", 0, 100, 270, -10},
        {"beyond the rim", 100, 250, 180, -60},
    };
    for (const Row& r : rows) {
        // The output starts at 1,1, so a call that writes nothing can be told apart.
        PanTiltRecord out{1.0, 1.0};
        PixelToPanTilt(&camera, &out, r.x, r.y);
        EXPECT_NEAR(out.pan, r.pan, 1e-9) << r.name;
        EXPECT_NEAR(out.tilt, r.tilt, 1e-9) << r.name;
    }
    PanTiltRecord untouched{1.0, 1.0};
    // A null camera, or a radius of 0 below, leaves the output untouched.
    PixelToPanTilt(nullptr, &untouched, 10, 10);
    EXPECT_EQ(untouched.pan, 1.0);
    camera.radius = 0;
    PixelToPanTilt(&camera, &untouched, 10, 10);
    EXPECT_EQ(untouched.pan, 1.0);
    EXPECT_EQ(untouched.tilt, 1.0);
}

// Pans from 0 to 360 are shifted into the limits' range before the check. For example, 200 becomes
// -160 and is in range, 190 becomes -170 and is in range on the bound, and 189 becomes -171 and is
// out.
TEST(PanTilt, PicksAreComparedInTheLimitsRange)
{
    CameraEntry camera;
    camera.minPan = -170;
    camera.maxPan = 170;
    camera.minTilt = -10;
    camera.maxTilt = 90;
    struct Row {
        double pan, tilt;
        bool inRange;
    } rows[] = {{10, 0, true},  {200, 0, true},  {350, 45, true}, {180, 0, false},
                {190, 0, true}, {189, 0, false}, {10, 91, false}, {10, -11, false}};
    for (const Row& r : rows)
        EXPECT_EQ(IsPanTiltInRange(&camera, r.pan, r.tilt), r.inRange) << r.pan << "," << r.tilt;
    camera.minPan = 0;
    camera.maxPan = 360;
    EXPECT_TRUE(IsPanTiltInRange(&camera, 350, 0));
    EXPECT_FALSE(IsPanTiltInRange(nullptr, 0, 0));
}

TEST(AuxiliaryPick, UndoesTheTurnAndMirrorsLikeTheModel)
{
    // Full view, 400 x 300 panel: the view is 300 x 300.
    int32_t x = 10, y = 20;
    // Only the mirror applies here: x becomes 300 - 1 - 10 = 289, and y is unchanged.
    ToUnturnedPick(0, false, true, 300, 300, &x, &y);
    EXPECT_EQ(x, 289);
    EXPECT_EQ(y, 20);
    // Every turn, flip and mirror: the pick of a view pixel lands on the pixel
    // of the unturned view picture that shows it.
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (int flags = 0; flags < 4; ++flags) {
            bool flip = flags & 1, mirror = flags & 2;
            // Width and height differ, so the quarter turns, which swap them, are told apart from
            // the others.
            wxImage camera = MarkedPicture(6, 4);
            Mark(&camera, 4, 1, 200);
            wxImage view = TransformPicture(camera, false, wxSize(0, 0), flip, mirror, rotation);
            wxPoint at = FindMark(view, 200);
            int32_t px = at.x, py = at.y;
            // The unturned camera size 6 x 4 is passed, whatever the turn.
            ToUnturnedPick(rotation, flip, mirror, 6, 4, &px, &py);
            EXPECT_EQ(px, 4) << rotation << "/" << flags;
            EXPECT_EQ(py, 1) << rotation << "/" << flags;
        }
    }
}

// The fractions start at 0.5 and 0.25. An axis where only that axis of the panel is bigger becomes
// 1.0, and a smaller panel gives panel over canvas: 300/1200 is 0.25. The rectangle is fraction
// times the 128 x 96 overview plus 1, so 0.5 * 128 + 1 is 65.
TEST(ViewScale, FractionsAndRectangle)
{
    struct Row {
        const char* name;
        wxSize panel, canvas;
        double fx, fy;
        wxRect rect;
    } rows[] = {
        {"panel bigger both ways keeps the fractions", {800, 800}, {400, 400}, 0.5, 0.25, {0, 0, 65, 25}},
        {"bigger in x only", {800, 200}, {400, 400}, 1.0, 0.5, {0, 0, 129, 49}},
        {"bigger in y only", {200, 800}, {400, 400}, 0.5, 1.0, {0, 0, 65, 97}},
        {"smaller both ways", {300, 100}, {1200, 800}, 0.25, 0.125, {0, 0, 33, 13}},
    };
    for (const Row& r : rows) {
        ViewScale scale;
        scale.fractionX = 0.5;
        scale.fractionY = 0.25;
        wxRect rect = ComputeViewScale(&scale, r.panel, r.canvas, wxSize(128, 96));
        EXPECT_DOUBLE_EQ(scale.fractionX, r.fx) << r.name;
        EXPECT_DOUBLE_EQ(scale.fractionY, r.fy) << r.name;
        EXPECT_EQ(rect, r.rect) << r.name;
    }
    ViewScale scale;
    ComputeViewScale(&scale, wxSize(300, 100), wxSize(1200, 800), wxSize(120, 80));
    wxRect rect(0, 0, 31, 11);
    // The expected 59 and 7 are 599 * 120/1200 = 59.9 and 79 * 80/800 = 7.9 with the fraction
    // dropped. The size is kept.
    ScaleToOverview(scale, &rect, 599, 79);
    EXPECT_EQ(rect, wxRect(59, 7, 31, 11));
}

// Each right or bottom edge is x plus width minus 1, held at the bitmap's last pixel. For example,
// 100 + 40 - 1 = 139 becomes 127.
TEST(ViewScale, OverviewOutlineStaysOnTheBitmap)
{
    int32_t right = 0, bottom = 0;
    OverviewOutline(wxRect(10, 10, 20, 20), wxSize(128, 96), &right, &bottom);
    EXPECT_EQ(right, 29);
    EXPECT_EQ(bottom, 29);
    OverviewOutline(wxRect(100, 80, 40, 40), wxSize(128, 96), &right, &bottom);
    EXPECT_EQ(right, 127);
    EXPECT_EQ(bottom, 95);
}

// In this table a flip reverses the rows and a mirror reverses the columns. One turn gives a 2 x 3
// picture turned clockwise. Two turns equal flip and mirror together.
TEST(ViewPicture, FlipMirrorAndTurnsOnASmallPicture)
{
    // 3 x 2, pixel values 1..6 row by row.
    wxImage camera(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            Mark(&camera, x, y, static_cast<unsigned char>(1 + y * 3 + x));
    // Reads the red channel row by row, which is where the pixel values are checked.
    auto rows = [](const wxImage& p) {
        std::vector<int> v;
        for (int y = 0; y < p.GetHeight(); ++y)
            for (int x = 0; x < p.GetWidth(); ++x)
                v.push_back(p.GetRed(x, y));
        return v;
    };
    struct Row {
        bool flip, mirror;
        int turns;
        std::vector<int> pixels;
    } table[] = {
        {false, false, 0, {1, 2, 3, 4, 5, 6}}, {true, false, 0, {4, 5, 6, 1, 2, 3}},
        {false, true, 0, {3, 2, 1, 6, 5, 4}},  {true, true, 0, {6, 5, 4, 3, 2, 1}},
        {false, false, 1, {4, 1, 5, 2, 6, 3}}, {false, false, 2, {6, 5, 4, 3, 2, 1}},
        {false, false, 3, {3, 6, 2, 5, 1, 4}}, {true, true, 1, {3, 6, 2, 5, 1, 4}},
    };
    for (const Row& r : table)
        EXPECT_EQ(rows(TransformPicture(camera, false, wxSize(), r.flip, r.mirror, r.turns)), r.pixels)
            << r.flip << r.mirror << r.turns;
    wxImage big(1280, 960);
    // With the second argument true, the 1280 x 960 picture becomes 500 x 500 for a 600 x 500
    // panel.
    wxImage full = TransformPicture(big, true, wxSize(600, 500), false, false, 0);
    EXPECT_EQ(full.GetSize(), wxSize(500, 500));
}

// A camera pixel shown by the view maps back through the point transform.
TEST(ViewPicture, CameraPixelRoundTripsThroughTheView)
{
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (int flags = 0; flags < 4; ++flags) {
            bool flip = flags & 1, mirror = flags & 2;
            wxImage camera = MarkedPicture(40, 30);
            Mark(&camera, 31, 7, 99);
            wxImage view = TransformPicture(camera, false, wxSize(), flip, mirror, rotation);
            wxPoint at = FindMark(view, 99);
            // A single point at the spot where the mark shows in the view is mapped back through
            // the same flip, mirror and turn to the 40 x 30 camera picture.
            PointRecord p{at.x, at.y, 1, 0};
            CPointList list;
            list.Append(&p);
            ViewState state{flip, mirror, view.GetWidth(), view.GetHeight()};
            ASSERT_TRUE(MapPointsToCamera(&list, rotation, false, state, 40, 30));
            EXPECT_EQ(p.x, 31) << rotation << "/" << flags;
            EXPECT_EQ(p.y, 7) << rotation << "/" << flags;
        }
    }
}

}  // namespace
