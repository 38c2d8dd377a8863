// The Grelm stand-in's own properties: outline indices name given pairs and
// enclose all of them, suggestions stay in the disk of the square on both
// cameras, away from the pairs, the fit follows an affine truth, and equal
// input gives equal output.
#include "Grelm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Answer {
    int32_t result = 0;
    std::vector<GrelmPair> suggestions;
    std::vector<uint16_t> controllerOutline, auxiliaryOutline;
};

// Compares all four coordinates; used both to check the handle's copy of each pair and to check
// that a repeated run gives the same suggestions.
bool operator==(const GrelmPair& a, const GrelmPair& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// One handle: the area parameter, the pairs, both queries.
Answer Ask(int32_t parameter, const std::vector<GrelmPair>& pairs)
{
    Answer out;
    GrelmHandle* h = nullptr;
    out.result = Grelm_Initial(&h);
    // A failed Initial returns its code with empty vectors, and no release is attempted.
    if (out.result != 0)
        return out;
    // Zero-initialized, so every field other than kind and areaParameter starts at zero.
    GrelmOption area = {};
    area.kind = GRELM_OPTION_AREA;
    area.areaParameter = parameter;
    EXPECT_EQ(Grelm_SetOptions(h, &area), 0);
    for (const GrelmPair& p : pairs) {
        GrelmOption option = {};
        option.kind = GRELM_OPTION_PAIR;
        // Points into the caller's vector, which outlives this call.
        option.pair = &p;
        EXPECT_EQ(Grelm_SetOptions(h, &option), 0);
    }
    GrelmQuery query = {};
    query.kind = GRELM_QUERY_SUGGESTIONS;
    out.result = Grelm_GetOptions(h, &query);
    if (out.result == 0)
        out.suggestions.assign(query.suggestions, query.suggestions + query.suggestionCount);
    // Resets the query so the outlines request does not carry over fields from the suggestions
    // reply.
    query = {};
    query.kind = GRELM_QUERY_OUTLINES;
    if (out.result == 0)
        out.result = Grelm_GetOptions(h, &query);
    if (out.result == 0) {
        // The outlines reply also returns the handle's pair list. It is null exactly when no pairs
        // were given; otherwise it must match the input in the order the pairs were added.
        EXPECT_EQ(query.pairs == nullptr, pairs.empty());
        for (size_t i = 0; i < pairs.size(); ++i)
            EXPECT_TRUE(query.pairs[i] == pairs[i]) << "the library's copy of pair " << i;
        out.controllerOutline.assign(query.controllerOutline,
                                     query.controllerOutline + query.controllerOutlineCount);
        out.auxiliaryOutline.assign(query.auxiliaryOutline,
                                    query.auxiliaryOutline + query.auxiliaryOutlineCount);
    }
    // Reached on every path after a successful Initial; release must also null the handle.
    EXPECT_EQ(Grelm_Release(&h), 0);
    EXPECT_EQ(h, nullptr);
    return out;
}

// Draws n pairs with all four coordinates uniform in [0, range-1], so both positions fall in the
// same square; range must be at least 1.
std::vector<GrelmPair> RandomPairs(std::mt19937& random, int n, int range)
{
    std::uniform_int_distribution<int32_t> coordinate(0, range - 1);
    std::vector<GrelmPair> pairs;
    for (int k = 0; k < n; ++k)
        pairs.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
    return pairs;
}

// Every position lies on the inner side of (or on) every hull edge.
void ExpectHull(const std::vector<GrelmPair>& pairs, const std::vector<uint16_t>& hull, bool controller)
{
    auto x = [&](size_t i) { return double(controller ? pairs[i].x0 : pairs[i].x1); };
    auto y = [&](size_t i) { return double(controller ? pairs[i].y0 : pairs[i].y1); };
    ASSERT_FALSE(hull.empty());
    for (uint16_t i : hull)
        ASSERT_LT(i, pairs.size());
    if (hull.size() < 3)
        return;
    for (size_t e = 0; e < hull.size(); ++e) {
        size_t a = hull[e], b = hull[(e + 1) % hull.size()];
        for (size_t k = 0; k < pairs.size(); ++k) {
            // Cross product of edge a→b with a→k; it must be zero or positive for every position.
            // Example: a=(0,0), b=(1,0), k=(0,1) gives 1*1 - 0*0 = 1. The order of the outline
            // therefore matters, not just its members.
            double cross = (x(b) - x(a)) * (y(k) - y(a)) - (y(b) - y(a)) * (x(k) - x(a));
            EXPECT_GE(cross, 0) << "position " << k << " outside edge " << e;
        }
    }
}

TEST(Grelm, PropertiesOverRandomPairs)
{
    // A fixed seed makes every round reproducible.
    std::mt19937 random(12345);
    size_t suggested = 0;
    for (int round = 0; round < 200; ++round) {
        // n cycles through 1 to 40, so every fifth round or so has fewer than three pairs.
        int n = 1 + round % 40;
        int32_t parameter = 100 + 37 * round;  // squares of 160 to about 1400 pixels
        // side = floor(16*sqrt(parameter)). Round 0 has parameter 100, giving side 160; round 199
        // has 7463, giving sqrt ≈ 86.39 and side 1382.
        int32_t side = static_cast<int32_t>(std::floor(16.0 * std::sqrt(double(parameter))));
        std::vector<GrelmPair> pairs = RandomPairs(random, n, side);
        Answer answer = Ask(parameter, pairs);
        ASSERT_EQ(answer.result, 0);
        ExpectHull(pairs, answer.controllerOutline, true);
        ExpectHull(pairs, answer.auxiliaryOutline, false);
        EXPECT_LE(answer.suggestions.size(), size_t(GRELM_MAX_SUGGESTIONS));
        suggested += answer.suggestions.size();
        if (n < 3) {
            EXPECT_TRUE(answer.suggestions.empty());
        }
        for (const GrelmPair& s : answer.suggestions) {
            for (int32_t v : {s.x0, s.y0, s.x1, s.y1}) {
                EXPECT_GE(v, 0);
                EXPECT_LT(v, side);
            }
            // The disk has radius 0.85 of half the side, centred on the square's centre; the
            // auxiliary position gets one pixel of slack.
            EXPECT_LE(std::hypot(s.x0 - side / 2.0, s.y0 - side / 2.0), 0.85 * side / 2.0)
                << "outside the disk";
            EXPECT_LE(std::hypot(s.x1 - side / 2.0, s.y1 - side / 2.0), 0.85 * side / 2.0 + 1.0)
                << "auxiliary position outside the disk";
            // Each suggestion keeps at least side/8 from every controller position, for example 20
            // pixels when side is 160.
            for (const GrelmPair& p : pairs)
                EXPECT_GE(std::hypot(s.x0 - p.x0, s.y0 - p.y0), side / 8.0) << "a suggestion next to a pair";
        }
        // A fresh handle with the same input must reproduce outlines and suggestions exactly, in
        // the same order.
        Answer again = Ask(parameter, pairs);
        EXPECT_EQ(again.controllerOutline, answer.controllerOutline);
        EXPECT_EQ(again.auxiliaryOutline, answer.auxiliaryOutline);
        ASSERT_EQ(again.suggestions.size(), answer.suggestions.size());
        for (size_t i = 0; i < answer.suggestions.size(); ++i)
            EXPECT_TRUE(again.suggestions[i] == answer.suggestions[i]);
    }
    // Requires more than 200 suggestions over all rounds, so the per-suggestion checks above
    // cannot pass by being empty.
    EXPECT_GT(suggested, 200u);
}

TEST(Grelm, TheFitFollowsAnAffineTruth)
{
    // Auxiliary = a turn, a stretch and a shift of the controller position.
    auto truth = [](double x, double y, double* X, double* Y) {
        *X = 0.8 * x - 0.3 * y + 200;
        *Y = 0.2 * x + 0.9 * y + 50;
    };
    std::vector<GrelmPair> pairs;
    // Auxiliary positions are the truth rounded. For (100,100): X = 80 - 30 + 200 = 250 and Y = 20
    // + 90 + 50 = 160.
    for (auto [x, y] : {std::pair{100, 100}, {300, 120}, {150, 280}, {260, 250}}) {
        double X, Y;
        truth(x, y, &X, &Y);
        pairs.push_back({x, y, int32_t(std::lround(X)), int32_t(std::lround(Y))});
    }
    // 16*sqrt(4096) = 16*64 = 1024.
    Answer answer = Ask(4096, pairs);  // a 1024 square
    ASSERT_EQ(answer.result, 0);
    ASSERT_FALSE(answer.suggestions.empty());
    for (const GrelmPair& s : answer.suggestions) {
        double X, Y;
        truth(s.x0, s.y0, &X, &Y);
        // A tolerance of 2 pixels absorbs the rounding of the input pairs.
        EXPECT_NEAR(s.x1, X, 2.0);
        EXPECT_NEAR(s.y1, Y, 2.0);
    }
}

TEST(Grelm, CollinearAndRepeatedPositions)
{
    // The controller positions lie on the line y = x, and pairs 0 and 3 repeat each other; every
    // auxiliary position is (5,5).
    std::vector<GrelmPair> pairs = {{10, 10, 5, 5}, {20, 20, 5, 5}, {30, 30, 5, 5}, {10, 10, 5, 5}};
    Answer answer = Ask(4096, pairs);
    ASSERT_EQ(answer.result, 0);
    // A collinear outline keeps only the two ends. The middle index 1 and the repeat at index 3
    // are dropped, and identical auxiliary positions collapse to the first index.
    EXPECT_EQ(answer.controllerOutline, (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(answer.auxiliaryOutline, (std::vector<uint16_t>{0}));
    // A line of pairs still gets suggestions, shifted by the mean offset.
    ASSERT_FALSE(answer.suggestions.empty());
}

TEST(Grelm, ExtremeCoordinatesDoNotOverflowTheHull)
{
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    // Corners at the int32 limits, whose differences need about 33 bits, plus a centre point that
    // must not appear in the outline.
    std::vector<GrelmPair> pairs = {
        {lo, lo, 0, 0}, {hi, lo, 0, 0}, {hi, hi, 0, 0}, {lo, hi, 0, 0}, {0, 0, 0, 0}};
    Answer answer = Ask(4096, pairs);
    ASSERT_EQ(answer.result, 0);
    EXPECT_EQ(answer.controllerOutline.size(), 4u);
    ExpectHull(pairs, answer.controllerOutline, true);
    // Suggestions stay inside the 1024 square whatever the pair coordinates are.
    for (const GrelmPair& s : answer.suggestions) {
        for (int32_t v : {s.x0, s.y0, s.x1, s.y1}) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 1024);
        }
    }
    // Parameter 0 gives side floor(16*0) = 0.
    EXPECT_TRUE(Ask(0, pairs).suggestions.empty());  // a square of side 0
}

TEST(Grelm, ErrorsAndLimits)
{
    GrelmHandle* h = nullptr;
    GrelmOption option = {};
    GrelmQuery query = {};
    // A null out-pointer is an argument error, while a null handle is a handle error.
    EXPECT_EQ(Grelm_Initial(nullptr), GRELM_E_ARGUMENT);
    EXPECT_EQ(Grelm_SetOptions(nullptr, &option), GRELM_E_HANDLE);
    EXPECT_EQ(Grelm_GetOptions(nullptr, &query), GRELM_E_HANDLE);
    EXPECT_EQ(Grelm_Release(&h), 0);  // nothing to release
    EXPECT_EQ(Grelm_Release(nullptr), GRELM_E_ARGUMENT);
    ASSERT_EQ(Grelm_Initial(&h), 0);
    EXPECT_EQ(Grelm_SetOptions(h, nullptr), GRELM_E_ARGUMENT);
    EXPECT_EQ(Grelm_GetOptions(h, nullptr), GRELM_E_ARGUMENT);
    // A kind outside the known options or queries is rejected with GRELM_E_KIND.
    option.kind = 3;
    EXPECT_EQ(Grelm_SetOptions(h, &option), GRELM_E_KIND);
    query.kind = 5;
    EXPECT_EQ(Grelm_GetOptions(h, &query), GRELM_E_KIND);
    option.kind = GRELM_OPTION_PAIR;
    EXPECT_EQ(Grelm_SetOptions(h, &option), GRELM_E_ARGUMENT);  // no pair behind it
    GrelmPair pair = {1, 2, 3, 4};
    option.pair = &pair;
    // Exactly GRELM_MAX_PAIRS additions succeed; the next one reports full.
    for (int k = 0; k < GRELM_MAX_PAIRS; ++k)
        ASSERT_EQ(Grelm_SetOptions(h, &option), 0);
    EXPECT_EQ(Grelm_SetOptions(h, &option), GRELM_E_FULL);
    query.kind = GRELM_QUERY_OUTLINES;
    EXPECT_EQ(Grelm_GetOptions(h, &query), 0);
    // All the stored pairs are identical, so the outline has a single index.
    EXPECT_EQ(query.controllerOutlineCount, 1);
    EXPECT_EQ(Grelm_Release(&h), 0);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
