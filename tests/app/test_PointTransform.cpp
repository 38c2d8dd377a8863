// Quarter turns and the mapping back to camera pictures, checked against
// wxImage's own picture transforms.
#include "PictureOracle.h"
#include "PointTransform.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <string>

namespace {

// The oracle's third argument mirrors columns and its second flips rows. On a 7 x 5 picture the
// mark at (0, 1) shows at (6, 1) when mirrored (7 - 1 - 0) and at (0, 3) when flipped (5 - 1 - 1).
// The later tests build their expected positions on this, so it is pinned first.
TEST(PointTransform, OracleMirrorsTheWayTheViewDoes)
{
    wxImage picture = MarkedPicture(7, 5);
    Mark(&picture, 0, 1, 200);
    EXPECT_EQ(FindMark(ViewPicture(picture, false, true, 0), 200), wxPoint(6, 1));
    EXPECT_EQ(FindMark(ViewPicture(picture, true, false, 0), 200), wxPoint(0, 3));
}

TEST(PointTransform, QuarterTurnTable)
{
    const struct {
        int32_t rotation, W, H, x, y, expectedX, expectedY;
    } rows[] = {
        {1, 200, 100, 0, 0, 99, 0},  {1, 200, 100, 199, 99, 0, 199}, {2, 200, 100, 0, 0, 199, 99},
        {3, 200, 100, 0, 0, 0, 199}, {3, 200, 100, 199, 99, 99, 0},  {0, 200, 100, 5, 7, 5, 7},
        {4, 200, 100, 5, 7, 5, 7},
    };
    // Each row turns a point and then unturns the result, so every row checks both directions. On
    // 200 x 100, turn 1 sends (x, y) to (H - 1 - y, x): (199, 99) goes to (0, 199). Turn 3 sends
    // it to (y, W - 1 - x): (199, 99) goes to (99, 0). Turn 4 leaves the point alone, like turn 0.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
        int32_t x = rows[i].x;
        int32_t y = rows[i].y;
        TurnPoint(rows[i].rotation, rows[i].W, rows[i].H, &x, &y);
        EXPECT_EQ(x, rows[i].expectedX) << "row " << i;
        EXPECT_EQ(y, rows[i].expectedY) << "row " << i;
        // The point now holds the turned position; unturning with the same unturned W and H must
        // give back the row's start.
        UnturnPoint(rows[i].rotation, rows[i].W, rows[i].H, &x, &y);
        EXPECT_EQ(x, rows[i].x) << "row " << i << " back";
        EXPECT_EQ(y, rows[i].y) << "row " << i << " back";
    }
}

// Every pixel of a 7 x 5 picture is tried under all four turns. A fresh picture is built for each
// pixel so that it carries a single 255 mark, which FindMark then locates in the oracle's turned
// picture.
TEST(PointTransform, TurnsMatchTheTurnedPicture)
{
    const int W = 7;
    const int H = 5;
    for (int x = 0; x < W; x++) {
        for (int y = 0; y < H; y++) {
            wxImage picture = MarkedPicture(W, H);
            Mark(&picture, x, y, 255);
            for (int r = 0; r < 4; r++) {
                int32_t px = x;
                int32_t py = y;
                TurnPoint(r, W, H, &px, &py);
                EXPECT_EQ(wxPoint(px, py), FindMark(ViewPicture(picture, false, false, r), 255))
                    << "(" << x << ", " << y << ") turn " << r;
            }
        }
    }
}

// An offset turns like the difference of two turned points.
TEST(PointTransform, OffsetsTurnLikePositions)
{
    // The picture is deliberately not square (9 x 4), so a turn that mixed up W and H would show.
    const int W = 9;
    const int H = 4;
    for (int r = 0; r < 4; r++) {
        int32_t ax = 1, ay = 3, bx = 6, by = 0;
        // Here d = b - a = (6 - 1, 0 - 3) = (5, -3). TurnOffset takes no picture size because the
        // translation part of a turn cancels in a difference.
        int32_t dx = bx - ax;
        int32_t dy = by - ay;
        TurnPoint(r, W, H, &ax, &ay);
        TurnPoint(r, W, H, &bx, &by);
        TurnOffset(r, &dx, &dy);
        EXPECT_EQ(dx, bx - ax) << "turn " << r;
        EXPECT_EQ(dy, by - ay) << "turn " << r;
        // Unturning the turned offset must give back (5, -3) for every turn.
        UnturnOffset(r, &dx, &dy);
        EXPECT_EQ(dx, 5) << "turn " << r;
        EXPECT_EQ(dy, -3) << "turn " << r;
    }
}

TEST(PointTransform, UnturnedSize)
{
    // The zeros only show that both outputs get written.
    int32_t W = 0;
    int32_t H = 0;
    // An odd turn swaps the sides: a 100 x 200 view comes from a 200 x 100 picture, while turn 2
    // keeps 100 x 200.
    UnturnedSize(1, 100, 200, &W, &H);
    EXPECT_EQ(W, 200);
    EXPECT_EQ(H, 100);
    UnturnedSize(2, 100, 200, &W, &H);
    EXPECT_EQ(W, 100);
    EXPECT_EQ(H, 200);
}

// Regional view: a point on the marked view pixel maps to the marked camera
// pixel, for every flip, mirror and turn.
TEST(PointTransform, MapToCameraFindsTheMarkedPixel)
{
    // The mark at (1, 3) is off both centre lines of the 7 x 5 camera picture, so each flip,
    // mirror and turn moves it somewhere distinct.
    const int W = 7;
    const int H = 5;
    wxImage camera = MarkedPicture(W, H);
    Mark(&camera, 1, 3, 255);
    for (int flip = 0; flip < 2; flip++) {
        for (int mirror = 0; mirror < 2; mirror++) {
            for (int r = 0; r < 4; r++) {
                // The view is the camera picture flipped, mirrored and turned by the oracle. The
                // test needs only its mark and size, and mapping back must undo all three.
                wxImage view = ViewPicture(camera, flip, mirror, r);
                wxPoint shown = FindMark(view, 255);
                CPointList list;
                PointRecord point = {shown.x, shown.y, 1, 0};
                list.Append(&point);
                // The fields go in the order flip, mirror, view width, view height. The size is
                // the turned view's size, as the view reports it.
                ViewState state = {flip, mirror, view.GetWidth(), view.GetHeight()};
                // With full view off no scaling applies, so the mark must come back exactly at (1,
                // 3).
                ASSERT_TRUE(MapPointsToCamera(&list, r, false, state, W, H));
                EXPECT_EQ(point.x, 1) << "flip " << flip << " mirror " << mirror << " turn " << r;
                EXPECT_EQ(point.y, 3) << "flip " << flip << " mirror " << mirror << " turn " << r;
            }
        }
    }
}

TEST(PointTransform, MapToCameraInFullViewScales)
{
    const struct {
        int32_t rotation, flip, mirror, viewW, viewH, x, y, expectedX, expectedY;
    } rows[] = {
        // camera 1200 x 600, view 600 x 300 unturned: factors 2 and 2
        {0, 0, 0, 600, 300, 10, 20, 20, 40},
        {0, 1, 0, 600, 300, 10, 20, 20, 559},
        {0, 0, 1, 600, 300, 10, 20, 1179, 40},
        // shown 300 x 600 under a quarter turn; (10, 20) unturns to (20, 289)
        {1, 0, 0, 300, 600, 10, 20, 40, 578},
        // truncation toward zero: 1200 / 700 in single precision
        {0, 0, 0, 700, 300, 7, 0, 12, 0},
    };
    // Worked rows: at factor 2, (10, 20) scales to (20, 40). Flip then gives y = 600 - 1 - 40 =
    // 559, not (300 - 1 - 20) * 2 = 558, so the flip is taken on camera coordinates after scaling.
    // Mirror likewise gives 1200 - 1 - 20 = 1179.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
        CPointList list;
        PointRecord point = {rows[i].x, rows[i].y, 1, 0};
        list.Append(&point);
        ViewState state = {rows[i].flip, rows[i].mirror, rows[i].viewW, rows[i].viewH};
        // The camera size is fixed at 1200 x 600 in every row; only the view, the turn and the
        // flags change.
        ASSERT_TRUE(MapPointsToCamera(&list, rows[i].rotation, true, state, 1200, 600)) << "row " << i;
        EXPECT_EQ(point.x, rows[i].expectedX) << "row " << i;
        EXPECT_EQ(point.y, rows[i].expectedY) << "row " << i;
    }
}

TEST(PointTransform, MapToCameraRefusesAnEmptyViewInFullView)
{
    CPointList list;
    PointRecord point = {3, 4, 1, 0};
    list.Append(&point);
    // A zero view width gives no scale factor in full view. The call must fail and leave the point
    // where it was.
    ViewState state = {1, 1, 0, 300};
    EXPECT_FALSE(MapPointsToCamera(&list, 0, true, state, 1200, 600));
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, 4);
    // A null list is refused even with full view off.
    EXPECT_FALSE(MapPointsToCamera(nullptr, 0, false, state, 1200, 600));
}

TEST(PointTransform, ScaleCoordinateTruncatesAndSaturates)
{
    // Truncation toward zero: 1.5 gives 1, 2.5 gives 2, and -1.5 gives -1 rather than the floor
    // -2.
    EXPECT_EQ(ScaleCoordinate(3, 0.5f), 1);
    EXPECT_EQ(ScaleCoordinate(5, 0.5f), 2);
    EXPECT_EQ(ScaleCoordinate(-3, 0.5f), -1);
    // A product far beyond the int32 range saturates to the matching bound instead of wrapping.
    EXPECT_EQ(ScaleCoordinate(1000, 1e30f), INT32_MAX);
    EXPECT_EQ(ScaleCoordinate(-1000, 1e30f), INT32_MIN);
}

// The view pixel for a picture pixel: the one whose span on the picture holds
// it, so that view -> picture -> view is the identity wherever the view is no
// larger than the picture; where the view enlarges, the first of the view
// pixels that show it.
TEST(PointTransform, ViewCoordinateUndoesTheTruncatingScale)
{
    const struct {
        int32_t picture, view;
    } sides[] = {{1920, 627}, {1000, 600}, {800, 600}, {1280, 500}, {960, 500}, {1000, 500},
                 {627, 627},  {400, 627},  {300, 627}, {6, 7},      {9, 4}};
    for (const auto& side : sides) {
        SCOPED_TRACE(std::to_string(side.picture) + " shown on " + std::to_string(side.view));
        // The factor is picture over view, as full view scales it. For {9, 4} it is 2.25, and for
        // {400, 627} it is below 1, which means the view enlarges.
        float factor = static_cast<float>(side.picture) / static_cast<float>(side.view);
        // This loop runs only when the view shrinks the picture (factor >= 1), where each view
        // pixel has its own picture span. For factor < 1 the condition is false at once.
        for (int32_t v = 0; v < side.view && factor >= 1.0f; v++) {
            ASSERT_EQ(ViewCoordinate(ScaleCoordinate(v, factor), factor), v);
        }
        // Every picture pixel must land on a view pixel in range. Worked case for {9, 4}: p = 4
        // gives v = 2, because Scale(2) = 4.5 truncates to 4 <= 4 and Scale(3) = 6.75 truncates to
        // 6 > 4.
        for (int32_t p = 0; p < side.picture; p++) {
            int32_t v = ViewCoordinate(p, factor);
            ASSERT_GE(v, 0) << p;
            ASSERT_LT(v, side.view) << p;
            ASSERT_LE(ScaleCoordinate(v, factor), p) << p;
            if (factor >= 1.0f) {
                ASSERT_GT(ScaleCoordinate(v + 1, factor), p) << p;
            } else {
                ASSERT_EQ(ScaleCoordinate(v, factor), p) << p;
                ASSERT_TRUE(v == 0 || ScaleCoordinate(v - 1, factor) < p) << p;
            }
        }
    }
}

TEST(PointTransform, ViewCoordinateEndsOnAnyValueAndFactor)
{
    // These include both int32 bounds and factors far outside any real view, so the span checks
    // apply only inside the guard below. Everywhere else the call just has to return.
    for (int32_t value : {INT32_MIN, -1000001, -1, 0, 1, 1000001, INT32_MAX}) {
        for (float factor : {1.6666666f, 0.3f, 3e9f, 1e-9f}) {
            int32_t v = ViewCoordinate(value, factor);
            // Where single precision still tells the pixels apart.
            if (value >= 0 && value < 1000 * 1000 * 10 && factor > 1e-3f && factor < 1e3f) {
                EXPECT_LE(ScaleCoordinate(v, factor), value) << value << " at " << factor;
                if (factor >= 1.0f)
                    EXPECT_GT(ScaleCoordinate(v + 1, factor), value) << value << " at " << factor;
                else
                    EXPECT_EQ(ScaleCoordinate(v, factor), value) << value << " at " << factor;
            }
        }
        // Zero, negative, NaN and infinite factors all leave the value unchanged.
        EXPECT_EQ(ViewCoordinate(value, 0.0f), value);
        EXPECT_EQ(ViewCoordinate(value, -2.0f), value);
        EXPECT_EQ(ViewCoordinate(value, std::numeric_limits<float>::quiet_NaN()), value);
        EXPECT_EQ(ViewCoordinate(value, std::numeric_limits<float>::infinity()), value);
    }
}

}  // namespace
