// The context, option sequencing and queries.
#include <cmath>

#include "MappelTestUtil.h"

using mt::Context;

namespace {

// Deterministic group-2 pairs. Precedence makes i * 7 % 300 mean (i * 7) % 300.
std::vector<PointPair> Pairs(int n, int x = 10, int y = 20)
{
    std::vector<PointPair> p;
    for (int i = 0; i < n; ++i)
        p.push_back(PointPair{x + i * 7 % 300, y + i * 13 % 200, 100 + i, 50 + i * 3 % 40, 2});
    return p;
}

}  // namespace

// A fresh context reports types 5 and 4 and no pairs. With no table, the size query fails and
// zeroes blobSize.
TEST(MappelContext, FreshContextAnswersDefaults)
{
    Context c;
    MappingQuery q{};
    memset(q.stamp.bytes, 0xAB, sizeof q.stamp.bytes);
    q.flags = MAPPING_GET_TYPE0 | MAPPING_GET_TYPE1 | MAPPING_GET_PAIR_COUNT;
    ASSERT_EQ(Mappel_GetOptions(c, &q), 0);
    EXPECT_EQ(q.type0, 5);
    EXPECT_EQ(q.type1, 4);
    EXPECT_EQ(q.pairCount, 0u);
    q.flags = MAPPING_GET_BLOB_SIZE | MAPPING_GET_STAMP;
    q.blobSize = 77;
    EXPECT_EQ(Mappel_GetOptions(c, &q), -1);
    EXPECT_EQ(q.blobSize, 0u);
    EXPECT_EQ(q.stamp.bytes[0], 0xAB);  // the size failure ends the query first
}

TEST(MappelContext, ReleaseRefusesNullAndNullsTheHandle)
{
    EXPECT_EQ(Mappel_Release(nullptr), -1);
    MappingContext* h = nullptr;
    EXPECT_EQ(Mappel_Release(&h), -1);
    ASSERT_EQ(Mappel_Initial(&h), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Mappel_Release(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Mappel_Release(&h), -1);
}

// g_allocFailAfter makes allocations fail after that many successes, and -1 turns failure off. A
// failed Initial must leave the caller's pointer as it was.
TEST(MappelContext, InitialFailureLeavesTheHandle)
{
    for (int after : {0, 1}) {
        MappingContext* h = reinterpret_cast<MappingContext*>(0x1234);
        mappel::g_allocFailAfter = after;
        EXPECT_EQ(Mappel_Initial(&h), -1) << after;
        mappel::g_allocFailAfter = -1;
        EXPECT_EQ(h, reinterpret_cast<MappingContext*>(0x1234));
    }
}

// A failed resize must leave the table null, so that asking for the same size again allocates
// anew.
TEST(MappelContext, FailedGridAllocationLeavesNoTableClaimed)
{
    Context c;
    ASSERT_EQ(mt::SetGrid(c, 4, 3), 0);
    mappel::g_allocFailAfter = 0;
    EXPECT_EQ(mt::SetGrid(c, 5, 5), -1);
    mappel::g_allocFailAfter = -1;
    EXPECT_EQ(c->table, nullptr);
    MappingQuery q{};
    q.flags = MAPPING_GET_BLOB_SIZE;
    EXPECT_EQ(Mappel_GetOptions(c, &q), -1);
    // The same size again must allocate, not write through a missing table.
    EXPECT_EQ(mt::SetGrid(c, 5, 5), 0);
    ASSERT_NE(c->table, nullptr);
    EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(25, MAPPEL_CELL_INVALID));
}

// 65536 * 65537 exceeds 32 bits, and 0x40000001 four-byte cells wrap a 32-bit byte count.
TEST(MappelContext, OversizedGridIsRefused)
{
    Context c;
    EXPECT_EQ(mt::SetGrid(c, 65536, 65537), -1);
    EXPECT_EQ(mt::SetGrid(c, 0x40000001u, 1), -1);
    EXPECT_EQ(c->table, nullptr);
    EXPECT_EQ(c->columns, 0u);
}

// held is the number of pairs added beforehand, given is the number passed with flags, and result
// and countAfter are what the call must return and leave.
struct SequenceCase {
    const char* name;
    uint32_t held;
    uint32_t flags;
    uint32_t given;
    int32_t result;
    uint32_t countAfter;
};

class MappelSequence : public testing::TestWithParam<SequenceCase> {};

// The call's return value comes from the last item it processes. A pair add of 250 + 6 fits the
// 256 limit but 250 + 7 fails and keeps 250. Generating with three pairs fails after the add
// succeeds. A later successful save hides a failed add. Grid and clear run before add, dropping
// the held pairs.
TEST_P(MappelSequence, LastTableItemDecides)
{
    const SequenceCase& t = GetParam();
    Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(mt::SetGrid(c, 8, 6), 0);
    if (t.held) {
        ASSERT_EQ(mt::AddPairs(c, Pairs((int)t.held)), 0);
    }
    std::vector<PointPair> more = Pairs((int)t.given, 40, 60);
    // Sized as the 8x6 blob: 404 + 4 * 48 = 596 bytes.
    std::vector<uint8_t> buf(404 + 4 * 48);
    MappingOptions o{};
    o.flags = t.flags;
    o.pairs = more.data();
    o.pairCount = t.given;
    o.columns = 8;
    o.rows = 6;
    o.data = buf.data();
    o.capacity = (uint32_t)buf.size();
    EXPECT_EQ(Mappel_SetOptions(c, &o), t.result);
    EXPECT_EQ(c->pairCount, t.countAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MappelSequence,
    testing::Values(
        SequenceCase{"TooManyPairsKeepsHeld", 250, MAPPING_SET_ADD_PAIRS, 7, -1, 250},
        SequenceCase{"ExactlyFull", 250, MAPPING_SET_ADD_PAIRS, 6, 0, 256},
        SequenceCase{"AddThenGenerateWithThree", 0, MAPPING_SET_ADD_PAIRS | MAPPING_SET_GENERATE, 3, -1, 3},
        SequenceCase{"LaterSaveHidesFailedAdd", 250, MAPPING_SET_ADD_PAIRS | MAPPING_SET_SAVE_BLOB, 7, 0,
                     250},
        SequenceCase{"GridRunsBeforeAdd", 5, MAPPING_SET_GRID | MAPPING_SET_ADD_PAIRS, 4, 0, 4},
        SequenceCase{"ClearBeforeAdd", 5, MAPPING_SET_CLEAR_PAIRS | MAPPING_SET_ADD_PAIRS, 4, 0, 4},
        SequenceCase{"OnlyCamerasReturnZero", 5, MAPPING_SET_STAMP, 0, 0, 5}),
    [](const testing::TestParamInfo<SequenceCase>& i) { return std::string(i.param.name); });

TEST(MappelContext, HugePairCountCannotWrapPastTheLimit)
{
    Context c;
    ASSERT_EQ(mt::AddPairs(c, Pairs(10)), 0);
    PointPair one{};
    MappingOptions o{};
    o.flags = MAPPING_SET_ADD_PAIRS;
    o.pairs = &one;
    // 10 + (0xFFFFFFFF - 5) wraps to 4, which a wrapped sum compared against 256 would let
    // through.
    o.pairCount = 0xFFFFFFFFu - 5;  // count + n wraps to 4 in 32 bits
    EXPECT_EQ(Mappel_SetOptions(c, &o), -1);
    EXPECT_EQ(c->pairCount, 10u);
}

// Setting the same size again must reuse the block, refill it with invalid cells and drop the held
// pairs.
TEST(MappelContext, GridWithSameSizeEmptiesCellsAndDropsPairs)
{
    Context c;
    ASSERT_EQ(mt::SetGrid(c, 4, 4), 0);
    uint32_t* block = c->table;
    for (int i = 0; i < 16; ++i)
        block[i] = (uint32_t)i;
    ASSERT_EQ(mt::AddPairs(c, Pairs(5)), 0);
    ASSERT_EQ(mt::SetGrid(c, 4, 4), 0);
    EXPECT_EQ(c->table, block);
    EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(16, MAPPEL_CELL_INVALID));
    EXPECT_EQ(c->pairCount, 0u);
}

struct GeometryCase {
    double radius;
    int32_t w, h;
    double expected;
};

// A non-positive radius derives (704 + 480) / 4 = 296. The last case wraps -2 + 1 to 0xFFFFFFFF in
// uint32. Camera 1 always reports type 4.
TEST(MappelContext, GeometryDerivation)
{
    const GeometryCase cases[] = {{0, 704, 480, 296},
                                  {-1, 704, 480, 296},
                                  {250.5, 704, 480, 250.5},
                                  {0, 0, 0, 0},
                                  {0, -2, 1, (double)(0xFFFFFFFFu) * 0.25}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const GeometryCase& g = cases[i];
        Context c;
        CameraRecord c0 = mt::Fisheye(g.w, g.h, g.radius);
        c0.type = 3;
        CameraRecord c1 = mt::Disk(g.w, g.h);
        c1.type = 7;
        c1.radius = g.radius;
        ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
        EXPECT_EQ(c->cam[0].radius, g.expected) << i;
        EXPECT_EQ(c->cam[0].focal, g.expected * 0.6366197546520227) << i;
        EXPECT_EQ(c->cam[1].radius, g.expected) << i;
        EXPECT_EQ(c->type0, 3) << i;
        EXPECT_EQ(c->type1, 4) << i;  // camera 1's own type is ignored
        EXPECT_EQ(c->pixel[0], c0.centreX) << i;
        EXPECT_EQ(c->pixel[1], c0.centreY) << i;
        EXPECT_EQ(c->polar[0], 0u) << i;
    }
}

// The flip is applied to the camera-0 point when it is appended, with height 480 and width 704.
// Flip 1 gives y = 479 - 20 = 459, flip 2 gives x = 703 - 10 = 693, flip 3 does both, and flip 4
// acts like 0.
TEST(MappelContext, FlipAppliedAtAppendWithCurrentCamera)
{
    const struct {
        int32_t flip;
        int32_t x0, y0;
    } cases[] = {{0, 10, 20}, {1, 10, 459}, {2, 693, 20}, {3, 693, 459}, {4, 10, 20}};
    for (const auto& t : cases) {
        Context c;
        CameraRecord c0 = mt::Fisheye(704, 480, 0, t.flip), c1 = mt::Disk();
        ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
        ASSERT_EQ(mt::AddPairs(c, {PointPair{10, 20, 30, 40, 9}}), 0);
        EXPECT_EQ(c->pairs[0].x0, t.x0) << t.flip;
        EXPECT_EQ(c->pairs[0].y0, t.y0) << t.flip;
        EXPECT_EQ(c->pairs[0].x1, 30);
        EXPECT_EQ(c->pairs[0].y1, 40);
        EXPECT_EQ(c->pairs[0].group, 9);
        // Describing camera 0 again does not flip what is held.
        CameraRecord plain = mt::Fisheye();
        MappingOptions o{};
        o.flags = MAPPING_SET_CAMERA0;
        o.camera0 = &plain;
        ASSERT_EQ(Mappel_SetOptions(c, &o), 0);
        EXPECT_EQ(c->pairs[0].x0, t.x0);
    }
}

TEST(MappelContext, IdentitiesStampAndCountComeBack)
{
    Context c;
    CameraIdentity id0{}, id1{};
    for (int i = 0; i < 48; ++i) {
        id0.bytes[i] = (uint8_t)i;
        id1.bytes[i] = (uint8_t)(200 - i);
    }
    MappingStamp st{{1, 2, 3, 4, 5, 6, 7, 8}};
    MappingOptions o{};
    o.flags = MAPPING_SET_IDENTITY0 | MAPPING_SET_IDENTITY1 | MAPPING_SET_STAMP | MAPPING_SET_GRID;
    o.identity0 = &id0;
    o.identity1 = &id1;
    o.stamp = &st;
    o.columns = 2;
    o.rows = 3;
    ASSERT_EQ(Mappel_SetOptions(c, &o), 0);
    MappingQuery q{};
    // 0x7F asks for every query item. A 2x3 grid gives a blob of 404 + 4 * 6 = 428 bytes.
    q.flags = 0x7F;
    ASSERT_EQ(Mappel_GetOptions(c, &q), 0);
    EXPECT_EQ(memcmp(&q.identity0, &id0, 48), 0);
    EXPECT_EQ(memcmp(&q.identity1, &id1, 48), 0);
    EXPECT_EQ(memcmp(&q.stamp, &st, 8), 0);
    EXPECT_EQ(q.blobSize, 404u + 4 * 6);
}
