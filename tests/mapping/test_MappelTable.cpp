// Table generation, the cell code, bearings, lookup, OneData, and accuracy
// on a synthetic floor scene.
#include <cmath>
#include <random>

#include "MappelTestUtil.h"
#include "ReferenceMapping.h"
#include "SyntheticScene.h"

using mappel::BearingDegrees;

TEST(MappelTable, BearingBranches)
{
    const double pts[][2] = {{0, 1},  {1, 0},   {0, -1}, {-1, 0}, {1, 1},
                             {1, -1}, {-1, -1}, {-1, 1}, {3, -7}, {-2, 9}};
    for (const auto& p : pts) {
        // The expected bearing is atan2(x, y) folded into 0..360: (1, 0) gives 90 and (0, -1)
        // gives 180; the 2e-5 tolerance allows an approximation.
        double want = std::fmod(std::atan2(p[0], p[1]) * 180 / M_PI + 360, 360);
        EXPECT_NEAR(BearingDegrees(p[0], p[1]), want, 2e-5) << p[0] << "," << p[1];
    }
    // The origin gives exactly 0; a NaN x falls to 180 when y is negative and to 0 otherwise.
    EXPECT_EQ(BearingDegrees(0, 0), 0);
    EXPECT_EQ(BearingDegrees(NAN, -1), 180);
    EXPECT_EQ(BearingDegrees(NAN, 1), 0);
    EXPECT_EQ(BearingDegrees(1, 1), reference::Bearing(1, 1));
}

TEST(MappelTable, CellCode)
{
    const struct {
        double pan, tilt;
        bool ok;
        uint32_t high, low;
    } cases[] = {{360, 0, true, 46080, 23040},   {0, -90, true, 0, 11520}, {359.99999, -180, true, 46079, 0},
                 {0.0078124, 0, true, 0, 23040}, {-0.5, 0, false, 0, 0},   {512, 0, false, 0, 0},
                 {10, -180.01, false, 0, 0},     {10, 332, false, 0, 0},   {NAN, 0, false, 0, 0}};
    for (const auto& t : cases) {
        uint32_t cell = 0;
        EXPECT_EQ(mappel::EncodeCell(t.pan, t.tilt, &cell), t.ok) << t.pan << " " << t.tilt;
        if (!t.ok)
            continue;
        EXPECT_EQ(cell >> 16, t.high) << t.pan;
        EXPECT_EQ(cell & 0xFFFF, t.low) << t.tilt;
        // Decoding must come back within 0.0079 degrees, just over one step of 1/128.
        EXPECT_NEAR(mappel::DecodePan(cell), t.pan, 0.0079);
        EXPECT_NEAR(mappel::DecodeTilt(cell), t.tilt, 0.0079);
    }
}

namespace {

// A table set by hand: each cell (c, r) holds pan 10c, tilt -r, unless set.
void HandTable(mt::Context& c, uint32_t cols, uint32_t rows)
{
    ASSERT_EQ(mt::SetGrid(c, cols, rows), 0);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t k = 0; k < cols; ++k)
            ASSERT_TRUE(mappel::EncodeCell(10.0 * k, -1.0 * r, &c->table[r * cols + k]));
}

}  // namespace

TEST(MappelTable, LookupEdges)
{
    mt::Context c;
    HandTable(c, 4, 3);
    double pan, tilt;
    // (0.5, 0.5) blends four cells with pans 0 and 10 and tilts 0 and -1, giving exactly 5 and
    // -0.5.
    ASSERT_EQ(mappel::LookupPanTilt(c, 0.5, 0.5, &pan, &tilt), 0);
    EXPECT_DOUBLE_EQ(pan, 5);
    EXPECT_DOUBLE_EQ(tilt, -0.5);
    ASSERT_EQ(mappel::LookupPanTilt(c, 2.999, 1.999, &pan, &tilt), 0);
    // x must stay below cols - 1 and y below rows - 1, because each lookup needs the next column
    // and row as well.
    EXPECT_EQ(mappel::LookupPanTilt(c, 3, 0, &pan, &tilt), -1);  // last column
    EXPECT_EQ(mappel::LookupPanTilt(c, 0, 2, &pan, &tilt), -1);  // last row
    EXPECT_EQ(mappel::LookupPanTilt(c, -1e-9, 0, &pan, &tilt), -1);
    EXPECT_EQ(mappel::LookupPanTilt(c, NAN, 0, &pan, &tilt), -1);
    EXPECT_EQ(mappel::LookupPanTilt(c, 1e300, 0, &pan, &tilt), -1);
    // Invalidating cell (2, 1) breaks the lookup at (1.5, 0.5), whose four corners include it, but
    // not the one at (0.5, 0.5).
    c->table[1 * 4 + 2] = MAPPEL_CELL_INVALID;
    EXPECT_EQ(mappel::LookupPanTilt(c, 1.5, 0.5, &pan, &tilt), -1);
    EXPECT_EQ(mappel::LookupPanTilt(c, 0.5, 0.5, &pan, &tilt), 0);
}

TEST(MappelTable, LookupAcrossNorthTakesTheShortWay)
{
    mt::Context c;
    ASSERT_EQ(mt::SetGrid(c, 2, 2), 0);
    const struct {
        double a, b, want;
    } cases[] = {{359, 1, 0}, {1, 359, 0}, {350, 20, 5}, {90, 100, 95}, {0, 180, 90}};
    for (const auto& t : cases) {
        // Both rows get the same pans, so only the pan blend affects the result.
        for (int r = 0; r < 2; ++r) {
            ASSERT_TRUE(mappel::EncodeCell(t.a, 0, &c->table[r * 2]));
            ASSERT_TRUE(mappel::EncodeCell(t.b, 0, &c->table[r * 2 + 1]));
        }
        double pan, tilt;
        ASSERT_EQ(mappel::LookupPanTilt(c, 0.5, 0.5, &pan, &tilt), 0);
        EXPECT_NEAR(pan, t.want, 1e-9) << t.a << "/" << t.b;
    }
}

TEST(MappelTable, DiskPixelAndEqualTiltLimits)
{
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(640, 480, -90, 0);  // radius 280
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    int32_t px[2];
    // Tilt runs linearly from 0 at the centre to -90 at the rim, so -45 lands halfway, 140 pixels
    // out, and pan 90 points along +x.
    ASSERT_EQ(mappel::PanTiltToDiskPixel(c, 90, -45, px), 0);
    EXPECT_EQ(px[0], 320 + 140);
    EXPECT_EQ(px[1], 240);
    ASSERT_EQ(mappel::PanTiltToDiskPixel(c, 0, 0, px), 0);
    EXPECT_EQ(px[0], 320);
    EXPECT_EQ(px[1], 240);
    c1.tiltRim = c1.tiltCentre = 10;
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    // Equal rim and centre tilts leave no tilt span to scale by, so the conversion fails.
    EXPECT_EQ(mappel::PanTiltToDiskPixel(c, 0, 0, px), -1);
}

namespace {

// Pairs related by one affine map from the fisheye to the disk picture.
std::vector<PointPair> AffineToDisk()
{
    std::vector<PointPair> p;
    // Multiples of 4 and 8 keep the targets exact integers; the jitter keeps
    // the nearest three off one line.
    for (int32_t j = 0; j < 5; ++j) {
        for (int32_t i = 0; i < 5; ++i) {
            int32_t x = 32 + 160 * i + 4 * ((i * 7 + j * 3) % 5), y = 24 + 104 * j + 8 * ((i * 3 + j) % 4);
            // The first pair is (32, 24), which goes to (80, 51).
            p.push_back(PointPair{x, y, (x * 3) / 4 + 56, (y * 7) / 8 + 30, 2});
        }
    }
    return p;
}

// Cell of sample (x, y) under u = 0.75 x + 56, v = 0.875 y + 30, from physics.
bool OracleCell(double x, double y, double* pan, double* tilt)
{
    double u = 0.75 * x + 56, v = 0.875 * y + 30;
    double dx = u - 300, dy = v - 240, d = std::hypot(dx, dy);
    if (d > 270)
        return false;
    // Pan 0 points toward smaller y, up the picture, and pan 90 toward larger x; a point exactly
    // on the 270 rim still counts as inside.
    double b = std::fmod(std::atan2(dx, -dy) * 180 / M_PI + 360, 360);
    *pan = b;
    *tilt = 0 - (0 - -90.0) * d / 270;
    return true;
}

}  // namespace

TEST(MappelTable, GenerationMatchesThePhysicalOracle)
{
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(600, 480, -90, 0);  // centre (300, 240), radius 270
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    // 37 x 23 does not divide 704 x 480.
    ASSERT_EQ(mt::SetGrid(c, 37, 23), 0);
    std::vector<PointPair> pairs = AffineToDisk();
    std::vector<PointPair> three(pairs.begin(), pairs.begin() + 3);
    ASSERT_EQ(mt::AddPairs(c, three), 0);
    // Three pairs are too few, so generation fails, and every cell must be left invalid and not
    // left half written.
    EXPECT_EQ(mt::Run(c, MAPPING_SET_GENERATE), -1);
    EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(37 * 23, MAPPEL_CELL_INVALID));
    // Clearing the pairs before adding the full set keeps the three earlier pairs from being
    // counted twice.
    ASSERT_EQ(mt::Run(c, MAPPING_SET_CLEAR_PAIRS), 0);
    ASSERT_EQ(mt::AddPairs(c, pairs), 0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    int valid = 0, invalid = 0;
    for (uint32_t r = 0; r < 23; ++r) {
        for (uint32_t k = 0; k < 37; ++k) {
            // Samples sit at k * 704 / 37 and r * 480 / 23, the top-left corner of each cell, and
            // do not fall on whole pixels.
            double x = (double)(k * 704) / 37, y = (double)(r * 480) / 23;
            uint32_t cell = c->table[r * 37 + k];
            double pan, tilt;
            bool inside = OracleCell(x, y, &pan, &tilt);
            double u = 0.75 * x + 56 - 300, v = 0.875 * y + 30 - 240;
            if (std::fabs(std::hypot(u, v) - 270) < 1e-6)
                continue;  // exactly on the rim either way
            ASSERT_EQ(cell != MAPPEL_CELL_INVALID, inside) << k << "," << r;
            if (!inside) {
                ++invalid;
                continue;
            }
            ++valid;
            double dp = std::fabs(mappel::DecodePan(cell) - pan);
            // Pan is compared modulo 360, so 359.99 against 0.01 counts as close.
            EXPECT_LE(std::min(dp, 360 - dp), 2.0 / 128) << k << "," << r;
            EXPECT_NEAR(mappel::DecodeTilt(cell), tilt, 2.0 / 128) << k << "," << r;
        }
    }
    EXPECT_GT(valid, 100);
    EXPECT_GT(invalid, 10);
    // Camera 1's centre maps back through the inverse map.
    double ox = (300 - 56) / 0.75, oy = (240 - 30) / 0.875;
    double dx = ox - 352, dy = -(oy - 240);
    double bearing = std::fmod(std::atan2(dx, dy) * 180 / M_PI + 360, 360);
    EXPECT_NEAR(c->polar[0] / 128.0, bearing, 2.0 / 128);
    EXPECT_NEAR(c->polar[1] / 128.0, std::hypot(dx, dy) / 296, 2.0 / 128);
    EXPECT_NEAR(c->pixel[0], ox, 1);
    EXPECT_NEAR(c->pixel[1], oy, 1);
}

TEST(MappelTable, RimSampleGetsAValue)
{
    // A sample mapped exactly onto the rim (d == radius1) holds a value.
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(100, 100), c1 = mt::Disk(100, 100, -90, 0);  // radius 50, centre 50,50
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 2, 2), 0);
    // Each pair shifts x by 50, so sample (0, 0) lands at (50, 0), exactly 50 from the centre.
    ASSERT_EQ(mt::AddPairs(
                  c, {{0, 0, 50, 0, 2}, {100, 0, 150, 0, 2}, {0, 100, 50, 100, 2}, {100, 100, 150, 100, 2}}),
              0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    EXPECT_NE(c->table[0], MAPPEL_CELL_INVALID);  // (0, 0) -> (50, 0): on the rim, pan 0
    EXPECT_EQ(c->table[0] >> 16, 0u);
    // The rim is tilt -90, and -90 + 180 = 90 gives the low code 90 * 128.
    EXPECT_EQ(c->table[0] & 0xFFFF, (uint32_t)(90 * 128));
    EXPECT_EQ(c->table[1], MAPPEL_CELL_INVALID);  // (50, 0) -> (100, 0): beyond
}

TEST(MappelTable, ZeroDiskRadiusLeavesEveryCellEmpty)
{
    mt::Context c;
    // A disk of size 0 has radius 0, so even targets exactly on its centre get no cell.
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(0, 0, -90, 0);
    c1.centreX = 100;
    c1.centreY = 100;
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 8, 8), 0);
    // Every sample maps onto camera 1's centre.
    ASSERT_EQ(
        mt::AddPairs(
            c, {{0, 0, 100, 100, 2}, {700, 0, 100, 100, 2}, {0, 470, 100, 100, 2}, {700, 470, 100, 100, 2}}),
        0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(64, MAPPEL_CELL_INVALID));
}

TEST(MappelTable, PanOffsetOutOfRangeNeverMakesAGarbageCell)
{
    for (double offset : {-800.0, 900.0}) {
        mt::Context c;
        CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(640, 480, -90, 0);
        // Offsets beyond a full turn in either direction must make every cell invalid, with no pan
        // out of range encoded.
        c1.panOffset = offset;
        ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
        ASSERT_EQ(mt::SetGrid(c, 12, 9), 0);
        ASSERT_EQ(mt::AddPairs(c, AffineToDisk()), 0);
        ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
        EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(12 * 9, MAPPEL_CELL_INVALID)) << offset;
    }
}

TEST(MappelTable, RoundTripThroughDiskPixel)
{
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(640, 480, -90, 0);
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 22, 15), 0);
    ASSERT_EQ(mt::AddPairs(c, AffineToDisk()), 0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    int checked = 0;
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t k = 0; k < 22; ++k) {
            uint32_t cell = c->table[r * 22 + k];
            if (cell == MAPPEL_CELL_INVALID)
                continue;
            int32_t px[2];
            ASSERT_EQ(mappel::PanTiltToDiskPixel(c, mappel::DecodePan(cell), mappel::DecodeTilt(cell), px),
                      0);
            double o[2];
            ASSERT_EQ(mappel::MapFisheyeToSecond(c, (double)(k * 704) / 22, (double)(r * 480) / 15, 0, o), 0);
            // A decoded cell sent back to a disk pixel must land within 1.5 pixels of the direct
            // triangle mapping of the same sample.
            EXPECT_LE(std::fabs(px[0] - o[0]), 1.5) << k << "," << r;
            EXPECT_LE(std::fabs(px[1] - o[1]), 1.5) << k << "," << r;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    // Table mode of the export agrees with the same lookup.
    int32_t in[2] = {100, 100}, out[2];
    ASSERT_EQ(Mappel_FindMappingPnt(c, in, out, 1, 0, 0), 0);
    // The table-mode export, direction 1, mode 0, must put (100, 100) near (131, 117.5), the
    // affine image, within 3 pixels.
    EXPECT_NEAR(out[0], 0.75 * 100 + 56, 3);
    EXPECT_NEAR(out[1], 0.875 * 100 + 30, 3);
}

TEST(MappelTable, OneData)
{
    mt::Context c;
    MappingPoint pt{352, 240}, size{704, 480};
    // The query holds the point, the picture size, an object size and flags.
    OneDataQuery q{&pt, &size, 5.0, 0};
    OneDataResult res{};
    EXPECT_EQ(Mappel_OneData(c, &q, &res), -1);  // no table
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk(640, 480, -90, 0);
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 44, 30), 0);
    ASSERT_EQ(mt::AddPairs(c, AffineToDisk()), 0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    ASSERT_EQ(Mappel_OneData(c, &q, &res), 0);
    EXPECT_EQ(res.zoom, 0.0);
    double pan, tilt;
    // The query point is scaled from picture to grid units, 352 * 44 / 704 = 22 and 240 * 30 / 480
    // = 15, and OneData must return exactly that lookup.
    ASSERT_EQ(mappel::LookupPanTilt(c, 352.0 * 44 / 704, 240.0 * 30 / 480, &pan, &tilt), 0);
    EXPECT_EQ(res.pan, pan);
    EXPECT_EQ(res.tilt, tilt);
    // Flags act on the query point within its own picture.
    MappingPoint mirrored{704 - 200 - 1, 480 - 100 - 1}, plain{200, 100};
    // Flags 3 mirror both axes within the query's own picture size, so the mirrored point must
    // match the plain one.
    OneDataQuery qf{&mirrored, &size, 5.0, 3}, qp{&plain, &size, 5.0, 0};
    OneDataResult rf{}, rp{};
    ASSERT_EQ(Mappel_OneData(c, &qf, &rf), 0);
    ASSERT_EQ(Mappel_OneData(c, &qp, &rp), 0);
    EXPECT_EQ(rf.pan, rp.pan);
    EXPECT_EQ(rf.tilt, rp.tilt);
    // A large object gets a zoom figure; a zero picture size is refused.
    q.objectSize = 80;
    ASSERT_EQ(Mappel_OneData(c, &q, &res), 0);
    EXPECT_TRUE(std::isfinite(res.zoom));
    MappingPoint zero{0, 480};
    OneDataQuery qz{&pt, &zero, 5.0, 0};
    // A picture width of 0 is refused.
    EXPECT_EQ(Mappel_OneData(c, &qz, &res), -1);
}

TEST(MappelTable, IntersectCircles)
{
    const struct {
        double x1, y1, r1, x2, y2, r2;
        int count;
    } cases[] = {{0, 0, 5, 6, 3, 5, 2}, {0, 0, 5, 3, 4, 5, 2}, {0, 0, 5, 0, 10, 5, 1}, {0, 0, 1, 0, 10, 2, 0},
                 {0, 0, 5, 0, 0, 5, 0}, {0, 0, 5, 8, 0, 5, 2}, {0, 0, 5, 10, 0, 5, 1}};
    for (const auto& t : cases) {
        double p[4] = {0, 0, 0, 0};
        int k = mappel::IntersectCircles(t.x1, t.y1, t.r1, t.x2, t.y2, t.r2, p);
        EXPECT_EQ(k, t.count) << t.x2 << "," << t.y2;
        // When any point is found both slots are checked, so a tangent point must fill both.
        for (int i = 0; i < (k ? 2 : 0); ++i) {
            EXPECT_NEAR(std::hypot(p[2 * i] - t.x1, p[2 * i + 1] - t.y1), t.r1, 1e-9);
            EXPECT_NEAR(std::hypot(p[2 * i] - t.x2, p[2 * i + 1] - t.y2), t.r2, 1e-9);
        }
    }
}

namespace {

// Great-circle error of the table inside the pairs' hull, for k pairs.
double SceneError(int k, double* worst)
{
    scene::Scene s;
    std::vector<PointPair> pairs = scene::MakePairs(s, k, 99);
    mt::Context c;
    CameraRecord c0 = scene::FisheyeRecord(s), c1 = scene::PanoramaRecord(s);
    EXPECT_EQ(mt::SetCameras(c, c0, c1), 0);
    const uint32_t cols = 80, rows = 60;
    EXPECT_EQ(mt::SetGrid(c, cols, rows), 0);
    EXPECT_EQ(mt::AddPairs(c, pairs), 0);
    EXPECT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    // The pairs cover a square of the fisheye picture; stay a margin inside it.
    int32_t minx = 1 << 30, maxx = -minx, miny = minx, maxy = -minx;
    for (const PointPair& p : pairs) {
        minx = std::min(minx, p.x0), maxx = std::max(maxx, p.x0);
        miny = std::min(miny, p.y0), maxy = std::max(maxy, p.y0);
    }
    double sum = 0;
    int n = 0;
    *worst = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        // The column index is k2 because k already holds the pair count.
        for (uint32_t k2 = 0; k2 < cols; ++k2) {
            double x = (double)(k2 * (uint32_t)s.fisheyeWidth) / cols,
                   y = (double)(r * (uint32_t)s.fisheyeHeight_px) / rows;
            // A 30-pixel margin keeps samples away from the edge of the hull.
            if (x < minx + 30 || x > maxx - 30 || y < miny + 30 || y > maxy - 30)
                continue;
            uint32_t cell = c->table[r * cols + k2];
            // Every cell inside the margin must be valid; an invalid one is reported and left out
            // of the mean.
            EXPECT_NE(cell, MAPPEL_CELL_INVALID);
            if (cell == MAPPEL_CELL_INVALID)
                continue;
            scene::Vec3 p;
            // Samples whose floor point or pan and tilt the scene cannot work out are skipped, not
            // counted as error.
            if (!scene::FloorPoint(s, x, y, 0.0, &p))
                continue;
            double pan, tilt;
            if (!scene::PanTilt(s, p, &pan, &tilt))
                continue;
            double e = scene::GreatCircleDeg(mappel::DecodePan(cell), mappel::DecodeTilt(cell), pan, tilt);
            sum += e;
            *worst = std::max(*worst, e);
            ++n;
        }
    }
    EXPECT_GT(n, 100);
    return sum / n;
}

}  // namespace

TEST(MappelTable, SceneErrorShrinksWithMorePairs)
{
    double worst25, worst100;
    double mean25 = SceneError(25, &worst25);
    double mean100 = SceneError(100, &worst100);
    // Bounds calibrated once on this scene (mean 25: ~1.1, 100: ~0.35 degrees).
    EXPECT_LT(mean100, mean25);
    EXPECT_LT(mean25, 2.5);
    EXPECT_LT(mean100, 0.8);
    EXPECT_LT(worst100, 3.0);
    // The means go into the test's recorded properties, and the printf line shows all four figures
    // in the run log.
    RecordProperty("mean25", std::to_string(mean25));
    RecordProperty("mean100", std::to_string(mean100));
    std::printf("scene error: 25 pairs mean %.3f worst %.3f; 100 pairs mean %.3f worst %.3f degrees\n",
                mean25, worst25, mean100, worst100);
}
