// Point mapping by triangles: sort order, search bound, flags, undistortion
// and degenerate sets.
#include <cmath>
#include <random>

#include "MappelTestUtil.h"
#include "ReferenceMapping.h"

namespace {

// Wraps a context that has cameras and pairs but no grid, so table mode has nothing to read unless
// a test adds a grid itself.
struct Mapper {
    mt::Context c;
    explicit Mapper(const std::vector<PointPair>& pairs, CameraRecord c0 = mt::Fisheye(),
                    CameraRecord c1 = mt::Disk())
    {
        EXPECT_EQ(mt::SetCameras(c, c0, c1), 0);
        EXPECT_EQ(mt::AddPairs(c, pairs), 0);
    }
    // Forwards to the exported point mapper; mode defaults to 1, the triangle mode, and the return
    // code passes through unchanged.
    int32_t Map(int32_t x, int32_t y, int32_t direction, uint32_t flags, int32_t out[2], int32_t mode = 1)
    {
        int32_t in[2] = {x, y};
        return Mappel_FindMappingPnt(c, in, out, direction, flags, mode);
    }
};

// Every pair obeys the same integer affine map, so any triangle interpolates that same map; for
// example (10, 20) goes to (43, 43).
std::vector<PointPair> Affine(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> x(0, 700), y(0, 470);
    std::vector<PointPair> p;
    for (int i = 0; i < n; ++i) {
        int32_t a = x(rng), b = y(rng);
        // u = 2a + b + 3, v = -a + 3b - 7: integer targets of one affine map
        p.push_back(PointPair{a, b, 2 * a + b + 3, -a + 3 * b - 7, 2});
    }
    return p;
}

}  // namespace

TEST(MappelPointMapping, NeedsMoreThanThreePairs)
{
    // Three pairs are refused even though they form a triangle; the fourth pair makes the same
    // query succeed.
    Mapper three({{0, 0, 0, 0, 2}, {10, 0, 10, 0, 2}, {0, 10, 0, 10, 2}});
    int32_t out[2];
    EXPECT_EQ(three.Map(3, 3, 1, 0, out), -1);
    ASSERT_EQ(mt::AddPairs(three.c, {{10, 10, 10, 10, 2}}), 0);
    EXPECT_EQ(three.Map(3, 3, 1, 0, out), 0);
}

TEST(MappelPointMapping, VerticesMapToTheirPartners)
{
    std::vector<PointPair> pairs = Affine(30, 3);
    for (auto& p : pairs) {  // a non-affine twist so each triangle differs
        // Adds (y0 squared mod 17), a value in 0..16, to the partner's x so neighbouring triangles
        // no longer share one affine map.
        p.x1 += (p.y0 * p.y0) % 17;
    }
    Mapper m(pairs);
    for (const PointPair& p : pairs) {
        int32_t out[2];
        ASSERT_EQ(m.Map(p.x0, p.y0, 1, 0, out), 0);
        // Truncation may land one below when the double is a hair under.
        EXPECT_TRUE(out[0] == p.x1 || out[0] == p.x1 - 1) << out[0] << " vs " << p.x1;
        EXPECT_TRUE(out[1] == p.y1 || out[1] == p.y1 - 1) << out[1] << " vs " << p.y1;
        // Direction 0 maps the partner back, so each vertex must round-trip in both directions.
        ASSERT_EQ(m.Map(p.x1, p.y1, 0, 0, out), 0);
        EXPECT_TRUE(out[0] == p.x0 || out[0] == p.x0 - 1);
        EXPECT_TRUE(out[1] == p.y0 || out[1] == p.y0 - 1);
    }
}

TEST(MappelPointMapping, GlobalAffinePairsGiveThatMapEverywhere)
{
    Mapper m(Affine(50, 11));
    // (-40, 300) and (800, 600) lie outside the sampled area, so these queries also check
    // extrapolation beyond the hull.
    const int32_t queries[][2] = {{5, 5}, {351, 239}, {690, 10}, {-40, 300}, {800, 600}, {123, 456}};
    for (const auto& q : queries) {
        int32_t out[2];
        ASSERT_EQ(m.Map(q[0], q[1], 1, 0, out), 0);
        // Integer queries give integer images; allow the 1-below truncation.
        int32_t u = 2 * q[0] + q[1] + 3, v = -q[0] + 3 * q[1] - 7;
        EXPECT_LE(std::abs(out[0] - u), 1) << q[0] << "," << q[1];
        EXPECT_LE(std::abs(out[1] - v), 1) << q[0] << "," << q[1];
    }
}

TEST(MappelPointMapping, EqualDistancesKeepTheQuicksortOrder)
{
    // All four keys are 25 from (100, 100); the quicksort leaves [0, 3, 2, 1]
    // so pairs {0, 3, 2} map the query, where a stable sort would take {0, 1, 2}.
    std::vector<PointPair> pairs = {
        {105, 100, 0, 0, 2}, {104, 103, 50, 0, 2}, {103, 104, 0, 50, 2}, {100, 105, 90, 90, 2}};
    // All keys are 25, the squared distance from (100, 100): 5 squared is 25 for (105, 100), and 4
    // squared plus 3 squared is 25 for (104, 103).
    uint32_t idx[4] = {0, 1, 2, 3}, key[4] = {25, 25, 25, 25};
    mappel::SortByDistance(idx, key, 4);
    EXPECT_EQ(std::vector<uint32_t>(idx, idx + 4), (std::vector<uint32_t>{0, 3, 2, 1}));
    // With five equal keys the quicksort yields [3, 4, 2, 0, 1], which pins its exact tie order
    // and not just any ascending order.
    uint32_t idx5[5] = {0, 1, 2, 3, 4}, key5[5] = {7, 7, 7, 7, 7};
    mappel::SortByDistance(idx5, key5, 5);
    EXPECT_EQ(std::vector<uint32_t>(idx5, idx5 + 5), (std::vector<uint32_t>{3, 4, 2, 0, 1}));
    Mapper m(pairs);
    double got[2];
    // Mode 0 here means no undistortion, so the query works on raw pixels.
    ASSERT_EQ(mappel::MapFisheyeToSecond(m.c, 100, 100, 0, got), 0);
    std::vector<PointPair> chosen = {pairs[0], pairs[3], pairs[2]};
    std::vector<PointPair> stable = {pairs[0], pairs[1], pairs[2]};
    double want[2], other[2];
    ASSERT_TRUE(reference::MapForward(chosen, 100, 100, want));
    ASSERT_TRUE(reference::MapForward(stable, 100, 100, other));
    EXPECT_NEAR(got[0], want[0], 1e-9);
    EXPECT_NEAR(got[1], want[1], 1e-9);
    // The two candidate triangles must give images more than one pixel apart, otherwise the test
    // could not tell which triangle was used.
    EXPECT_GT(std::fabs(want[0] - other[0]) + std::fabs(want[1] - other[1]), 1.0);
}

TEST(MappelPointMapping, SortIsAscendingOnRandomKeys)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        // n runs from 1 to 256; odd rounds draw keys below 8, so ties dominate, and even rounds
        // draw keys below 100000, so ties are rare.
        uint32_t n = 1 + rng() % 256;
        uint32_t idx[256], key[256];
        for (uint32_t i = 0; i < n; ++i) {
            idx[i] = i;
            key[i] = rng() % (round % 2 ? 8 : 100000);
        }
        std::vector<uint32_t> before(key, key + n);
        mappel::SortByDistance(idx, key, n);
        for (uint32_t i = 0; i < n; ++i) {
            // The sort moves key and idx together, so key[i] must still be the original key of
            // pair idx[i].
            ASSERT_EQ(key[i], before[idx[i]]);
            if (i) {
                ASSERT_LE(key[i - 1], key[i]);
            }
        }
    }
}

// The only triangle holding the query has one vertex far out; whether the
// search reaches it depends on the bound.
TEST(MappelPointMapping, SearchBound)
{
    const struct {
        uint32_t n;
        bool reached;
    } cases[] = {{40, true},  {41, true},  {60, true},  {79, true},  {80, true},
                 {100, true}, {41, false}, {60, false}, {80, false}, {100, false}};
    for (const auto& t : cases) {
        // Query at the origin; filler pairs all on one side (x > 0), ever
        // farther away, so no triangle of them holds it.
        uint32_t bound = t.n <= 40 ? t.n : std::max(40u, t.n / 2);
        std::vector<PointPair> pairs;
        // Filler i sits at x = 1000 + 10i with y alternating in sign and growing, so all filler
        // lies right of the origin and every target is (1, 1).
        for (uint32_t i = 0; i < t.n - 1; ++i)
            pairs.push_back(
                PointPair{1000 + 10 * (int32_t)i, (int32_t)(i % 2 ? 3 + i : -3 - (int32_t)i), 1, 1, 2});
        // The one point across the query, at sorted position bound-1 or bound.
        uint32_t pos = t.reached ? bound - 1 : bound;
        // Skips a case when the far pair's position would lie beyond the end of the set.
        if (pos >= t.n)
            continue;
        // The far pair's distance, 1000 + 10pos - 5, is more than the distance of filler pos - 1
        // and less than that of filler pos; at pos 50 that is 1495 against about 1491 and 1500, so
        // it sorts exactly at pos.
        int32_t far = 1000 + 10 * (int32_t)pos - 5;
        pairs.insert(pairs.begin() + pos, PointPair{-far, 0, 500, 500, 2});
        Mapper m(pairs, mt::Fisheye(), mt::Disk());
        double got[2], want[2];
        ASSERT_EQ(mappel::MapFisheyeToSecond(m.c, 0, 0, 0, got), 0) << t.n;
        // The oracle must give exactly the same doubles in both cases, so it has to apply the same
        // bound.
        ASSERT_TRUE(reference::MapForward(pairs, 0, 0, want));
        EXPECT_EQ(got[0], want[0]) << t.n << (t.reached ? " reached" : " beyond");
        EXPECT_EQ(got[1], want[1]);
        // Reached: the far pair's target pulls the result; beyond: the nearest three (all 1, 1).
        if (t.reached)
            EXPECT_GT(std::fabs(got[0] - 1) + std::fabs(got[1] - 1), 0.5) << t.n;
        else
            EXPECT_NEAR(got[0], 1, 1e-9) << t.n;
    }
}

TEST(MappelPointMapping, FlagsByDirection)
{
    Mapper m(Affine(20, 8));
    const struct {
        uint32_t flags;
        int32_t x, y;
    } cases[] = {
        {0, 100, 50}, {1, 100, 480 - 50 - 1}, {2, 704 - 100 - 1, 50}, {3, 704 - 100 - 1, 480 - 50 - 1}};
    for (const auto& t : cases) {
        int32_t a[2], b[2];
        ASSERT_EQ(m.Map(100, 50, 1, t.flags, a), 0);
        ASSERT_EQ(m.Map(t.x, t.y, 1, 0, b), 0);
        EXPECT_EQ(a[0], b[0]) << t.flags;
        EXPECT_EQ(a[1], b[1]) << t.flags;
        // Direction 0: flags act on the output.
        int32_t back[2], plain[2];
        ASSERT_EQ(m.Map(400, 300, 0, t.flags, back), 0);
        ASSERT_EQ(m.Map(400, 300, 0, 0, plain), 0);
        // Direction 0 mirrors the result instead, with the same formulas applied to the plain
        // output.
        int32_t ex = (t.flags & 2) ? 704 - plain[0] - 1 : plain[0];
        int32_t ey = (t.flags & 1) ? 480 - plain[1] - 1 : plain[1];
        EXPECT_EQ(back[0], ex) << t.flags;
        EXPECT_EQ(back[1], ey) << t.flags;
    }
}

TEST(MappelPointMapping, TableModeNeedsTableAndDirection)
{
    Mapper m(Affine(20, 8));
    int32_t out[2];
    // Mode 0 reads the table, so without a grid the call fails.
    EXPECT_EQ(m.Map(10, 10, 1, 0, out, 0), -1);  // no table
    ASSERT_EQ(mt::SetGrid(m.c, 16, 12), 0);
    ASSERT_EQ(mt::AddPairs(m.c, Affine(20, 8)), 0);
    // With a grid present, mode 0 still refuses direction 0, and mode 7 is refused outright.
    EXPECT_EQ(m.Map(10, 10, 0, 0, out, 0), -1);
    EXPECT_EQ(m.Map(10, 10, 0, 0, out, 7), -1);
}

TEST(MappelPointMapping, UndistortMatchesEquidistantModel)
{
    mappel::CameraBlock cam{};
    cam.cx = 352;
    cam.cy = 240;
    cam.radius = 296;
    // The focal length is set from the radius with a fixed factor; the checks below use only
    // cam.focal, so they hold for any value of it.
    cam.focal = 296 * 0.6366197546520227;
    const double pts[][2] = {{400, 260}, {352, 100}, {100, 300}, {600, 239}};
    for (const auto& p : pts) {
        double u[2], r[2];
        ASSERT_TRUE(mappel::Undistort(cam, p[0], p[1], u));
        // For (352, 100) the distance is 140, theta is about 0.743 radians and rho about 173, so
        // the undistorted point moves outward to about (352, 67).
        double dx = p[0] - 352, dy = p[1] - 240, d = std::hypot(dx, dy);
        double theta = d / cam.focal;  // equidistant: d = f theta
        double rho = cam.focal * std::tan(theta);
        EXPECT_NEAR(u[0], 352 + dx / d * rho, 1e-4);
        EXPECT_NEAR(u[1], 240 + dy / d * rho, 1e-4);
        // Redistort must invert Undistort to within 1e-9 pixels.
        mappel::Redistort(cam, u[0], u[1], r);
        EXPECT_NEAR(r[0], p[0], 1e-9);
        EXPECT_NEAR(r[1], p[1], 1e-9);
    }
    double u[2];
    // A point exactly on the radius is refused, as is one beyond it.
    EXPECT_FALSE(mappel::Undistort(cam, 352 + 296, 240, u));
    EXPECT_FALSE(mappel::Undistort(cam, 352 + 300, 240, u));
    // The centre comes back exactly, so the zero distance there must not be divided by.
    ASSERT_TRUE(mappel::Undistort(cam, 352, 240, u));
    EXPECT_EQ(u[0], 352);
    EXPECT_EQ(u[1], 240);
    // A zero radius refuses every point but the centre.
    cam.radius = 0;
    EXPECT_FALSE(mappel::Undistort(cam, 353, 240, u));
}

TEST(MappelPointMapping, GroupsChooseWhatIsUndistorted)
{
    // Pairs related by the identity on raw pixels: only undistortion moves the result.
    std::vector<PointPair> base = {
        {300, 200, 300, 200, 0}, {420, 210, 420, 210, 0}, {340, 320, 340, 320, 0}, {460, 330, 460, 330, 0}};
    // Camera 1 is a second fisheye with a smaller radius, so undistorting on either side changes
    // the result.
    CameraRecord c0 = mt::Fisheye(704, 480, 296), c1 = mt::Fisheye(704, 480, 200);
    const struct {
        int32_t type0;
        int32_t groups[4];
        bool moves;
    } cases[] = {{5, {0, 0, 0, 0}, false}, {5, {1, 1, 1, 1}, false}, {1, {2, 2, 2, 2}, false},
                 {1, {0, 0, 1, 0}, false}, {1, {0, 0, 0, 0}, true},  {1, {1, 1, 1, 1}, true}};
    for (const auto& t : cases) {
        std::vector<PointPair> p = base;
        for (int i = 0; i < 4; ++i)
            p[i].group = t.groups[i];
        c0.type = t.type0;
        Mapper m(p, c0, c1);
        double o[2];
        // UndistortModeOf derives the mode from the context, so this test covers the choice of
        // mode as well as the mapping.
        ASSERT_EQ(mappel::MapFisheyeToSecond(m.c, 360, 250, mappel::UndistortModeOf(m.c), o), 0);
        bool moved = std::fabs(o[0] - 360) > 1e-6 || std::fabs(o[1] - 250) > 1e-6;
        EXPECT_EQ(moved, t.moves) << t.type0 << " " << t.groups[0] << t.groups[2];
    }
}

TEST(MappelPointMapping, DegenerateTrianglesFailCleanly)
{
    int32_t out[2];
    // Two pairs on one fisheye spot: the zero-area triangle holds a half-plane.
    Mapper dup({{100, 100, 10, 10, 2}, {100, 100, 20, 20, 2}, {200, 100, 30, 10, 2}, {150, 400, 90, 90, 2}});
    EXPECT_EQ(dup.Map(100, 101, 1, 0, out), -1);
    // Nearest three collinear and the query off the hull.
    Mapper line({{0, 0, 0, 0, 2}, {10, 10, 5, 5, 2}, {20, 20, 10, 10, 2}, {30, 30, 15, 15, 2}});
    EXPECT_EQ(line.Map(-5, 0, 1, 0, out), -1);
}

TEST(MappelPointMapping, LargeCoordinatesWrapWithoutUndefinedBehaviour)
{
    // The fifth pair's coordinates near plus and minus two billion make differences overflow 32
    // bits.
    std::vector<PointPair> pairs = {{50000, 50000, 1, 1, 2},
                                    {60000, 50000, 2, 1, 2},
                                    {50000, 60000, 1, 2, 2},
                                    {60000, 60000, 2, 2, 2},
                                    {2000000000, -2000000000, 5, 5, 2}};
    Mapper m(pairs);
    int32_t out[2];
    int32_t r = m.Map(55000, 55000, 1, 0, out);
    // Either result is allowed; the test asks only that the call returns one of its normal codes.
    EXPECT_TRUE(r == 0 || r == -1);
    double got[2], want[2];
    bool refOk = reference::MapForward(pairs, 55000.0, 55000.0, want);
    // Success of the double mapping must agree with whether the oracle found a triangle.
    EXPECT_EQ(mappel::MapFisheyeToSecond(m.c, 55000.0, 55000.0, 0, got) == 0, refOk);
}
