// Generated tables against the plain oracle, byte for byte, on random and
// degenerate pair sets, and independence from the thread count.
#include <random>

#include "MappelTestUtil.h"
#include "ReferenceMapping.h"

namespace {

// Builds n pairs whose fisheye points are uniform over w by h, with partners from a fixed smooth
// map plus noise; the same seed always yields the same set, so a failure can be replayed exactly.
std::vector<PointPair> RandomPairs(uint32_t n, uint32_t seed, int32_t w = 704, int32_t h = 480)
{
    std::mt19937 rng(seed);
    // Both bounds are inclusive: x lies in 0..w-1, y in 0..h-1 and the noise in -15..15 pixels.
    std::uniform_int_distribution<int32_t> x(0, w - 1), y(0, h - 1), noise(-15, 15);
    std::vector<PointPair> p;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t a = x(rng), b = y(rng);
        // A smooth, non-affine map plus noise, so triangle choice shows.
        int32_t u = 320 + (a - 352) * 3 / 4 + (b - 240) * (b - 240) / 300 + noise(rng);
        // Integer division truncates toward zero, so (a - 352) / 7 is, for example, -1 for a = 344
        // and 0 for a = 346; the oracle sees the same integers because it gets this same vector.
        int32_t v = 240 + (b - 240) * 4 / 5 - (a - 352) / 7 + noise(rng);
        p.push_back(PointPair{a, b, u, v, 2});
    }
    return p;
}

// Places one pair at the centre of each step by step square, row by row; step 40 on 704 by 480
// gives 12 rows of 18, or 216 pairs, and step 64 gives 7 rows of 11, or 77 pairs.
std::vector<PointPair> LatticePairs(int32_t step, int32_t w, int32_t h)
{
    std::vector<PointPair> p;
    // Both loops test the 256 cap, so a dense lattice stops partway through a row instead of
    // growing past 256 pairs.
    for (int32_t y = step / 2; y < h && p.size() < 256; y += step)
        for (int32_t x = step / 2; x < w && p.size() < 256; x += step)
            p.push_back(
                PointPair{x, y, 320 + (x - 352) / 2 + (y * y) / 900, 240 + (y - 240) / 2 + x / 17, 2});
    return p;
}

// Runs generation on a fresh context and compares every cell with reference::Generate on the same
// pairs, cameras and grid; expectValues then says whether the oracle itself should have produced
// any valid cell.
void ExpectSameAsReference(const std::vector<PointPair>& pairs, uint32_t cols, uint32_t rows,
                           const char* what, bool expectValues = true, uint32_t threads = 1)
{
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
    c1.radius = 400;  // wide enough that most cells get a value
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, cols, rows), 0);
    ASSERT_EQ(mt::AddPairs(c, pairs), 0);
    // The thread count is set after the setup calls and before Run, so it affects only the
    // generation step.
    c->threads = threads;
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    // The oracle gets the camera records through reference::Derive, not through the context, so a
    // change in how the context stores cameras still shows up as a difference.
    std::vector<uint32_t> want = reference::Generate(pairs, reference::Derive(c0, c1), cols, rows);
    std::vector<uint32_t> got = mt::Cells(c);
    size_t diff = 0, valid = 0;
    // Counts mismatches instead of stopping at the first one, so the failure message reports how
    // much of the table differs.
    for (size_t i = 0; i < want.size(); ++i) {
        diff += got[i] != want[i];
        valid += want[i] != MAPPEL_CELL_INVALID;
    }
    EXPECT_EQ(diff, 0u) << what << ": " << diff << " of " << want.size() << " cells differ";
    // expectValues is false only for sets where no triangle has area, where an empty table is the
    // right answer and a match on an all-invalid oracle would prove nothing.
    if (expectValues)
        EXPECT_GT(valid, 0u) << what;
    else
        EXPECT_EQ(valid, 0u) << what;
}

}  // namespace

TEST(MappelGeneration, RandomSetsMatchTheOracle)
{
    // The sizes sit on both sides of 40 and 80, where the search bound used in SearchBound changes
    // from n to max(40, n / 2).
    const uint32_t sizes[] = {4, 5, 10, 39, 40, 41, 60, 79, 80, 100, 256};
    for (uint32_t n : sizes) {
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            std::string what = "n=" + std::to_string(n) + " seed=" + std::to_string(seed);
            // The seed mixes in n, so each size gets its own set; above 100 pairs the grid drops
            // to 19 by 13 to keep the run short.
            ExpectSameAsReference(RandomPairs(n, seed * 977 + n), n > 100 ? 19 : 37, n > 100 ? 13 : 23,
                                  what.c_str());
        }
    }
}

TEST(MappelGeneration, DegenerateSetsMatchTheOracle)
{
    // Lattices: many equal distances and collinear triples.
    ExpectSameAsReference(LatticePairs(40, 704, 480), 31, 21, "lattice 40");
    ExpectSameAsReference(LatticePairs(64, 704, 480), 37, 23, "lattice 64");
    // Duplicate fisheye points: zero-area triangles that pass the inside test.
    std::vector<PointPair> dup = RandomPairs(30, 5);
    // Reuses the fisheye points of the first 10 pairs with shifted partners, giving 40 pairs where
    // 10 fisheye points appear twice.
    for (int i = 0; i < 10; ++i)
        dup.push_back(PointPair{dup[i].x0, dup[i].y0, dup[i].x1 + 7, dup[i].y1 - 3, 2});
    ExpectSameAsReference(dup, 37, 23, "duplicates");
    // All points on two lines.
    std::vector<PointPair> lines;
    for (int i = 0; i < 20; ++i) {
        // The first line is horizontal at y = 100 and the second rises along x = 20 + 30i, y = 20
        // + 20i; the two meet at i = 4.
        lines.push_back(PointPair{20 + 30 * i, 100, 100 + 20 * i, 120, 2});
        lines.push_back(PointPair{20 + 30 * i, 20 + 20 * i, 100 + 20 * i, 150 + 9 * i, 2});
    }
    ExpectSameAsReference(lines, 37, 23, "two lines");
    // Every pair on one spot.
    std::vector<PointPair> same(6, PointPair{300, 200, 320, 240, 2});
    // Six identical pairs leave no triangle with area, so every cell of the oracle is invalid, and
    // false asks for exactly that.
    ExpectSameAsReference(same, 11, 7, "one spot", false);
}

TEST(MappelGeneration, DegenerateSetsGiveNoGarbageCells)
{
    // Eight fisheye points on one line of slope 1/2, with partners bunched near (100, 100) to
    // (107, 107).
    std::vector<PointPair> collinear;
    for (int i = 0; i < 8; ++i)
        collinear.push_back(PointPair{50 + 40 * i, 60 + 20 * i, 100 + i, 100 + i, 2});
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
    // A huge disk radius stops the rim from rejecting any cell, so an invalid cell here can come
    // only from the failed triangle.
    c1.radius = 100000;
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 16, 12), 0);
    ASSERT_EQ(mt::AddPairs(c, collinear), 0);
    ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
    EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(16 * 12, MAPPEL_CELL_INVALID));
}

// Builds the same table with several thread counts, 0 included, and requires each one to equal the
// first, single-threaded result byte for byte.
TEST(MappelGeneration, ThreadCountDoesNotChangeTheTable)
{
    std::vector<PointPair> pairs = RandomPairs(120, 31);
    std::vector<uint32_t> first;
    for (uint32_t threads : {1u, 2u, 3u, 8u, 0u}) {
        mt::Context c;
        CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
        ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
        ASSERT_EQ(mt::SetGrid(c, 50, 41), 0);
        ASSERT_EQ(mt::AddPairs(c, pairs), 0);
        c->threads = threads;
        ASSERT_EQ(mt::Run(c, MAPPING_SET_GENERATE), 0);
        // The first pass fills the baseline; every later pass only compares with it.
        if (first.empty())
            first = mt::Cells(c);
        else
            EXPECT_EQ(mt::Cells(c), first) << threads;
    }
}
