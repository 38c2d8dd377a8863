// CGrelmWrapper against a recording fake Grelm linked in its place: the
// records it sends, in order, the handle released on every path, and the
// answers it takes or refuses.
#include "GrelmWrapper.h"

#include "Grelm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

namespace {

struct FakeGrelm {
    // Set by the test.
    int32_t initialResult = 0;
    // Compared with the 0-based index of each pair record as it arrives, so 0 fails the first
    // pair; the default -1 never matches and no pair fails.
    int failAtPair = -1;  // 0-based; the pair call that fails
    int32_t pairFailure = GRELM_E_FULL;
    int32_t queryResult = 0;
    std::vector<GrelmPair> suggestions;
    // The value -2 means "report the vector's size"; any other value, -1 included, is reported as
    // it stands, so a test can give a count that disagrees with the array behind it.
    int32_t suggestionCount = -2;  // -2: the size of `suggestions`
    // Hands back a null array while the count still says how many there are.
    bool nullSuggestions = false;
    // Handed back for every outline answer, even when empty; the wrapper is expected to bound its
    // indices by the pairs it sent, not by this array's length.
    std::vector<GrelmPair> pairsAnswer;  // the pair array of the outline answer
    std::vector<uint16_t> controllerOutline;
    std::vector<uint16_t> auxiliaryOutline;
    int32_t controllerOutlineCount = -2;  // -2: the size of the vector
    int32_t auxiliaryOutlineCount = -2;
    // Nulls both outline arrays at once, leaving their counts as set.
    bool nullOutlines = false;

    // Recorded.
    int initials = 0;
    int releases = 0;
    // One vector for both entry points keeps their relative order: the area option, three pairs
    // and a suggestion query record as {1, 2, 2, 2, 104}.
    std::vector<int32_t> calls;  // option kinds, then query kinds + 100
    std::vector<GrelmOption> options;
    std::vector<GrelmPair> pairs;
    // Starts true and is only ever ANDed, so a single nonzero reserved field in any record clears
    // it for the rest of the fake's life.
    bool recordsZeroed = true;
    // Only ever ORed, so a single call with any other handle sets it for good.
    bool foreignHandle = false;
};

// Every fake entry point dereferences this, so it must point at a live FakeGrelm before the
// wrapper is called and be put back before a local one goes out of scope.
FakeGrelm* fake = nullptr;
// Only its address is used, as a non-null handle value the fake can recognise.
char fakeHandle;

GrelmHandle* Handle()
{
    return reinterpret_cast<GrelmHandle*>(&fakeHandle);
}

// Returns true for a count of zero, since no word is checked.
bool Zero(const int32_t* words, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (words[i] != 0)
            return false;
    }
    return true;
}

}  // namespace

// Counts every attempt, failing ones too; a negative result returns before the handle is written,
// so the wrapper has no handle to release, while zero or a positive result hands out the fake
// handle.
extern "C" int32_t Grelm_Initial(GrelmHandle** handle)
{
    ++fake->initials;
    if (fake->initialResult < 0)
        return fake->initialResult;
    *handle = Handle();
    return fake->initialResult;
}

extern "C" int32_t Grelm_SetOptions(GrelmHandle* handle, const GrelmOption* option)
{
    fake->foreignHandle |= handle != Handle();
    fake->calls.push_back(option->kind);
    fake->options.push_back(*option);
    // The reserved fields must be zero in every option record, whatever its kind.
    fake->recordsZeroed &= option->reserved0 == 0 && Zero(option->reserved1, 2) && option->reserved2 == 0;
    // An area record must carry no pair; every other kind must leave areaParameter zero and carry
    // a pair, which is copied before the failure check.
    if (option->kind == GRELM_OPTION_AREA) {
        fake->recordsZeroed &= option->pair == nullptr;
        return 0;
    }
    fake->recordsZeroed &= option->areaParameter == 0;
    // Taken before the push, so the first pair gets index 0; because the pair is recorded even
    // when it fails, failing at k leaves k + 1 pairs recorded.
    int index = static_cast<int>(fake->pairs.size());
    fake->pairs.push_back(*option->pair);
    return index == fake->failAtPair ? fake->pairFailure : 0;
}

extern "C" int32_t Grelm_GetOptions(GrelmHandle* handle, GrelmQuery* query)
{
    fake->foreignHandle |= handle != Handle();
    fake->calls.push_back(query->kind + 100);
    // Comparing the whole struct against one holding only the kind requires every other byte,
    // padding included, to be zero.
    GrelmQuery zero = {};
    zero.kind = query->kind;
    fake->recordsZeroed &= std::memcmp(&zero, query, sizeof zero) == 0;
    // A nonzero result returns before anything is filled in, so output from the wrapper here could
    // only come from stale data.
    if (fake->queryResult != 0)
        return fake->queryResult;
    // Maps the -2 sentinel to the vector's size; for example, suggestionCount -2 with two
    // suggestions reports 2, while -1 reports -1.
    auto count = [](int32_t set, size_t size) { return set == -2 ? static_cast<int32_t>(size) : set; };
    if (query->kind == GRELM_QUERY_SUGGESTIONS) {
        query->suggestions = fake->nullSuggestions ? nullptr : fake->suggestions.data();
        query->suggestionCount = count(fake->suggestionCount, fake->suggestions.size());
    } else {
        query->pairs = fake->pairsAnswer.data();
        query->controllerOutline = fake->nullOutlines ? nullptr : fake->controllerOutline.data();
        query->auxiliaryOutline = fake->nullOutlines ? nullptr : fake->auxiliaryOutline.data();
        query->controllerOutlineCount = count(fake->controllerOutlineCount, fake->controllerOutline.size());
        query->auxiliaryOutlineCount = count(fake->auxiliaryOutlineCount, fake->auxiliaryOutline.size());
    }
    return 0;
}

// Nulls the caller's handle after counting, as the real release leaves it.
extern "C" int32_t Grelm_Release(GrelmHandle** handle)
{
    fake->foreignHandle |= *handle != Handle();
    ++fake->releases;
    *handle = nullptr;
    return 0;
}

namespace {

using Points = std::vector<std::tuple<int, int, int, int>>;  // x, y, number, camera

// Flattens records into tuples so a whole list compares in one EXPECT_EQ with readable output.
Points Tuples(const CPointList& list)
{
    Points out;
    for (const PointRecord* p : list)
        out.emplace_back(p->x, p->y, p->number, p->camera);
    return out;
}

class GrelmWrapperTest : public testing::Test {
protected:
    void SetUp() override { fake = &grelm; }
    void TearDown() override
    {
        // Deletes every record left in the four lists, both the ones the test made and the ones
        // the wrapper added.
        for (CPointList* list : {&controllerIn, &auxiliaryIn, &controllerOut, &auxiliaryOut}) {
            for (PointRecord* p : *list)
                delete p;
        }
        // Cleared so a later test cannot reach this fixture's fake after it is gone.
        fake = nullptr;
    }
    // Pair k is controller (10+k, 20+k) and auxiliary (30+k, 40+k), both numbered k+1; for k = 2
    // that gives (12, 22) and (32, 42), number 3.
    void AddPairs(int n)
    {
        for (int k = 0; k < n; ++k) {
            controllerIn.Append(new PointRecord{10 + k, 20 + k, k + 1, 0});
            auxiliaryIn.Append(new PointRecord{30 + k, 40 + k, k + 1, 1});
        }
    }
    // The default area of 1024 * 1024 gives area parameter 4096 by the table below.
    int32_t Suggest(int64_t area = 1024 * 1024)
    {
        return wrapper.GetSuggestedPoints(area, &controllerIn, &auxiliaryIn, &controllerOut, &auxiliaryOut);
    }
    int32_t Outline()
    {
        return wrapper.GetPointOutlines(&controllerIn, &auxiliaryIn, &controllerOut, &auxiliaryOut);
    }
    // Every successful Initial must be matched by exactly one Release, and no call may see a
    // handle other than the fake's.
    void ExpectReleased()
    {
        EXPECT_EQ(grelm.initials, grelm.releases);
        EXPECT_FALSE(grelm.foreignHandle);
    }

    FakeGrelm grelm;
    CGrelmWrapper wrapper;
    CPointList controllerIn, auxiliaryIn, controllerOut, auxiliaryOut;
};

// Parameter is area / 256, truncated toward zero, with negatives giving 0 and overflow clamped:
// 1000*1000 / 256 = 3906.25 gives 3906, 640*480 / 256 = 1200, and 2^40 / 256 = 2^32 clamps to
// INT32_MAX.
TEST_F(GrelmWrapperTest, AreaParameterIsAreaOver256Truncated)
{
    const int64_t big = int64_t(1) << 40;
    struct Row {
        int64_t area;
        int32_t parameter;
    } rows[] = {{1024 * 1024, 4096},
                {1000 * 1000, 3906},
                {0, 0},
                {255, 0},
                {257, 1},
                {640 * 480, 1200},
                {-5, 0},
                {big, std::numeric_limits<int32_t>::max()}};
    for (const Row& r : rows) {
        // A fresh fake per row so options[0] is this row's area record and no earlier row's calls
        // remain.
        FakeGrelm g;
        fake = &g;
        CPointList c, a;
        EXPECT_EQ(wrapper.GetSuggestedPoints(r.area, &controllerIn, &auxiliaryIn, &c, &a), 0);
        ASSERT_FALSE(g.options.empty()) << r.area;
        EXPECT_EQ(g.options[0].kind, GRELM_OPTION_AREA);
        EXPECT_EQ(g.options[0].areaParameter, r.parameter) << r.area;
        EXPECT_TRUE(g.recordsZeroed);
    }
    // Back to the fixture's fake before the loop's local one is gone.
    fake = &grelm;
}

TEST_F(GrelmWrapperTest, RecordsGoInOrderAndTheHandleIsReleased)
{
    AddPairs(3);
    ASSERT_EQ(Suggest(), 0);
    // Suggest sends the area first, then one record per pair, then its query; Outline below sends
    // no area record, only the pairs and its own query.
    EXPECT_EQ(grelm.calls, (std::vector<int32_t>{1, 2, 2, 2, 104}));
    ASSERT_EQ(grelm.pairs.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(grelm.pairs[k].x0, 10 + k);
        EXPECT_EQ(grelm.pairs[k].y0, 20 + k);
        EXPECT_EQ(grelm.pairs[k].x1, 30 + k);
        EXPECT_EQ(grelm.pairs[k].y1, 40 + k);
    }
    EXPECT_TRUE(grelm.recordsZeroed);
    ExpectReleased();

    // A separate fake shows that Outline opens and releases a handle of its own.
    FakeGrelm outline;
    fake = &outline;
    ASSERT_EQ(Outline(), 0);
    EXPECT_EQ(outline.calls, (std::vector<int32_t>{2, 2, 2, 118}));
    EXPECT_TRUE(outline.recordsZeroed);
    EXPECT_EQ(outline.initials, 1);
    EXPECT_EQ(outline.releases, 1);
}

TEST_F(GrelmWrapperTest, AFailedPairStopsTheCallAndStillReleases)
{
    AddPairs(4);
    for (bool outline : {false, true}) {
        for (int k = 0; k < 4; ++k) {
            FakeGrelm g;
            g.failAtPair = k;
            // A suggestion is on offer so that any query reaching the fake would fill
            // controllerOut and fail the emptiness check.
            g.suggestions = {{1, 2, 3, 4}};
            fake = &g;
            EXPECT_EQ(outline ? Outline() : Suggest(), GRELM_E_FULL) << k;
            EXPECT_EQ(g.pairs.size(), static_cast<size_t>(k + 1)) << k;
            // Query records are stored as kind + 100, so every value stays below 100 only when no
            // query was sent.
            for (int32_t kind : g.calls)
                EXPECT_LT(kind, 100) << "no query after a failed pair";
            EXPECT_EQ(g.initials, 1);
            EXPECT_EQ(g.releases, 1);
            EXPECT_TRUE(controllerOut.IsEmpty());
        }
    }
    fake = &grelm;
}

// The failing Initial hands out no handle, so nothing may be sent or released, for either call.
TEST_F(GrelmWrapperTest, AFailedInitialEndsTheCall)
{
    AddPairs(3);
    grelm.initialResult = GRELM_E_MEMORY;
    EXPECT_EQ(Suggest(), GRELM_E_MEMORY);
    EXPECT_EQ(Outline(), GRELM_E_MEMORY);
    EXPECT_TRUE(grelm.calls.empty());
    EXPECT_EQ(grelm.releases, 0);
}

// Each suggestion {x0, y0, x1, y1} splits across the cameras and is numbered from 1 in order;
// {200, 210, 220, 230} becomes (200, 210, 2, 0) and (220, 230, 2, 1).
TEST_F(GrelmWrapperTest, SuggestionsAreNumberedOnBothCameras)
{
    AddPairs(3);
    grelm.suggestions = {{100, 110, 120, 130}, {200, 210, 220, 230}};
    ASSERT_EQ(Suggest(), 0);
    EXPECT_EQ(Tuples(controllerOut), (Points{{100, 110, 1, 0}, {200, 210, 2, 0}}));
    EXPECT_EQ(Tuples(auxiliaryOut), (Points{{120, 130, 1, 1}, {220, 230, 2, 1}}));
}

TEST_F(GrelmWrapperTest, NoSuggestionsLeaveTheListsEmpty)
{
    AddPairs(3);
    grelm.nullSuggestions = true;
    EXPECT_EQ(Suggest(), 0);
    EXPECT_TRUE(controllerOut.IsEmpty());
    EXPECT_TRUE(auxiliaryOut.IsEmpty());
    ExpectReleased();
}

// Positive results count as failures too, and the same fake serves all eight calls, so
// ExpectReleased checks the totals.
TEST_F(GrelmWrapperTest, AQueryFailureIsReturnedUnchanged)
{
    AddPairs(3);
    grelm.suggestions = {{1, 2, 3, 4}};
    grelm.controllerOutline = {0};
    grelm.pairsAnswer = {{1, 2, 3, 4}};
    for (int32_t result : {1, -5, GRELM_E_KIND, 0x7fffffff}) {
        grelm.queryResult = result;
        EXPECT_EQ(Suggest(), result);
        EXPECT_EQ(Outline(), result);
        EXPECT_TRUE(controllerOut.IsEmpty());
    }
    ExpectReleased();
}

// Each index picks a sent pair: the controller takes its first point and the auxiliary its second,
// numbered by position; controller index 2 gives (9, 10), auxiliary index 0 gives (3, 4).
TEST_F(GrelmWrapperTest, OutlinesFollowTheIndicesWithRepeats)
{
    AddPairs(3);
    grelm.pairsAnswer = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    grelm.controllerOutline = {0, 2, 2, 1};
    grelm.auxiliaryOutline = {2, 0};
    ASSERT_EQ(Outline(), 0);
    EXPECT_EQ(Tuples(controllerOut), (Points{{1, 2, 1, 0}, {9, 10, 2, 0}, {9, 10, 3, 0}, {5, 6, 4, 0}}));
    EXPECT_EQ(Tuples(auxiliaryOut), (Points{{11, 12, 1, 1}, {3, 4, 2, 1}}));
    ExpectReleased();
}

TEST_F(GrelmWrapperTest, AnswersPastTheBoundsAreRefusedWhole)
{
    AddPairs(3);
    GrelmPair pair = {1, 2, 3, 4};
    struct Row {
        const char* name;
        std::vector<uint16_t> controller, auxiliary;
        int32_t controllerCount, auxiliaryCount;
        bool nullArrays;
    } rows[] = {
        {"controller index past the pairs sent", {0, 3}, {0}, -2, -2, false},
        {"auxiliary index past the pairs sent", {0}, {1, 65535}, -2, -2, false},
        {"negative count", {0}, {0}, -1, -2, false},
        {"count past the cap", {0}, {0}, -2, CGrelmWrapper::MAX_OUTLINE_POINTS + 1, false},
        {"no arrays behind the counts", {0}, {0}, -2, -2, true},
    };
    for (const Row& r : rows) {
        // Four pairs are answered but three were sent, so index 3 in the first row must still be
        // refused.
        grelm.pairsAnswer.assign(4, pair);  // more than sent: only what was sent counts
        grelm.controllerOutline = r.controller;
        grelm.auxiliaryOutline = r.auxiliary;
        grelm.controllerOutlineCount = r.controllerCount;
        grelm.auxiliaryOutlineCount = r.auxiliaryCount;
        grelm.nullOutlines = r.nullArrays;
        EXPECT_EQ(Outline(), CGrelmWrapper::E_BAD_ANSWER) << r.name;
        EXPECT_TRUE(controllerOut.IsEmpty()) << r.name;
        EXPECT_TRUE(auxiliaryOut.IsEmpty()) << r.name;
    }

    struct SuggestionRow {
        const char* name;
        int32_t count;
        bool nullArray;
    } suggestionRows[] = {{"negative count", -1, false},
                          {"count past the cap", CGrelmWrapper::MAX_SUGGESTIONS + 1, false},
                          {"huge count", std::numeric_limits<int32_t>::max(), false},
                          {"no array behind the count", 1, true}};
    grelm.suggestions.assign(1, pair);
    for (const SuggestionRow& r : suggestionRows) {
        grelm.suggestionCount = r.count;
        grelm.nullSuggestions = r.nullArray;
        EXPECT_EQ(Suggest(), CGrelmWrapper::E_BAD_ANSWER) << r.name;
        EXPECT_TRUE(controllerOut.IsEmpty()) << r.name;
    }
    ExpectReleased();

    // The caps themselves are allowed.
    grelm.nullSuggestions = false;
    // Exactly MAX_SUGGESTIONS is accepted and every one is added on both cameras.
    grelm.suggestions.assign(CGrelmWrapper::MAX_SUGGESTIONS, pair);
    grelm.suggestionCount = -2;
    EXPECT_EQ(Suggest(), 0);
    EXPECT_EQ(controllerOut.GetCount(), static_cast<size_t>(CGrelmWrapper::MAX_SUGGESTIONS));
    EXPECT_EQ(auxiliaryOut.GetCount(), static_cast<size_t>(CGrelmWrapper::MAX_SUGGESTIONS));
}

// With no pairs, Suggest sends only the area and its query; Outline's index 0 is refused because
// zero pairs were sent.
TEST_F(GrelmWrapperTest, NoPairsSendNoPairRecords)
{
    grelm.pairsAnswer = {{1, 2, 3, 4}};
    grelm.controllerOutline = {0};
    EXPECT_EQ(Suggest(), 0);
    EXPECT_EQ(grelm.calls, (std::vector<int32_t>{1, 104}));
    // Nothing was sent, so no index can be valid.
    EXPECT_EQ(Outline(), CGrelmWrapper::E_BAD_ANSWER);
    ExpectReleased();
}

// Three controller records against two auxiliary ones: the unmatched third controller record must
// not be sent.
TEST_F(GrelmWrapperTest, UnevenListsSendOnlyWholePairs)
{
    AddPairs(3);
    std::unique_ptr<PointRecord> last(auxiliaryIn.Item(2));
    auxiliaryIn.DeleteObject(last.get());
    EXPECT_EQ(Suggest(), 0);
    EXPECT_EQ(grelm.pairs.size(), 2u);
}

}  // namespace
