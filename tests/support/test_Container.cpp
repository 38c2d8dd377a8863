// Tests of the containers: per-kind scripts, result codes, and a random
// differential run against a small reference model.
#include "Container.h"
#include "FailingHeap.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

// Items are letters; a key is the letter it matches.
char g_items[26];
// Fills g_items with 'A' to 'Z' during static initialization, before any test runs. Each letter
// thus has one fixed address that serves as the item, and the same letter always gives the same
// pointer.
struct ItemsInit {
    ItemsInit()
    {
        for (int i = 0; i < 26; ++i) {
            g_items[i] = static_cast<char>('A' + i);
        }
    }
} const g_itemsInit;

// Only 'A' to 'Z' index inside g_items.
void* Item(char c)
{
    return &g_items[c - 'A'];
}

char Name(const void* item)
{
    // '-' stands for a null item, the "no item" value in the scripts' out column.
    return item == nullptr ? '-' : *static_cast<const char*>(item);
}

// Negative when the item's letter comes before the key, 0 on a match, positive after: item 'E'
// against key 'B' gives 3.
int CompareLetter(const void* item, const void* key)
{
    return *static_cast<const char*>(item) - *static_cast<const char*>(key);
}

// Creates a container of the given kind for one test and destroys it at scope end, checking both
// codes. The record's first field is its own size, which Create requires to be exactly
// sizeof(ContainerParams).
struct Keeper {
    ContainerHandle* h = nullptr;
    explicit Keeper(int32_t kind, ContainerCompare compare = CompareLetter)
    {
        ContainerParams params{sizeof(ContainerParams), kind, compare};
        EXPECT_EQ(SYS_OK, Container_Create(&h, &params));
    }
    ~Keeper()
    {
        if (h != nullptr) {
            EXPECT_EQ(SYS_OK, Container_Destroy(&h));
        }
    }
};

// The items from the first position to the last, as letters.
std::string Order(ContainerHandle* h)
{
    int32_t count = -1;
    EXPECT_EQ(SYS_OK, Container_GetCount(h, &count));
    std::string out;
    // Reads positions 1 to count with GetAt, which moves the cursor, so call it only after the
    // steps under test. Kind 8 refuses GetAt and cannot be listed this way.
    for (int32_t i = 1; i <= count; ++i) {
        void* item = nullptr;
        EXPECT_EQ(SYS_OK, Container_GetAt(h, i, &item));
        out += Name(item);
    }
    return out;
}

// ---- Scripts ----

// One step: op, letter, priority; then the expected result and, after the
// step, the order (before the sweep moves the cursor) and the item read.
// Ops: a add, p add with priority, g GetAt (letter is the position digit),
// f find, r remove, n next.
struct Step {
    char op;
    char arg;
    uint32_t priority;
    // Expected code: 0 for success, or -1 when nothing is found, the position is past the end, or
    // GetNext has nowhere to go.
    int32_t result;
    char out;
};

struct Script {
    const char* name;
    int32_t kind;
    std::vector<Step> steps;
    // Expected letters front to back after every step; not checked for kind 8.
    const char* order;
};

// Item is cleared first, so ops that read nothing report '-'. For 'g' the argument digit becomes
// the position, '2' giving 2. An unknown op returns -99, which no expected result matches.
int32_t RunStep(ContainerHandle* h, const Step& s, void** item)
{
    *item = nullptr;
    switch (s.op) {
    case 'a':
        return Container_Add(h, Item(s.arg));
    case 'p':
        return Container_AddWithPriority(h, Item(s.arg), s.priority);
    case 'g':
        return Container_GetAt(h, s.arg - '0', item);
    case 'f': {
        // Find takes the key by pointer, so a local copy of the letter gives CompareLetter
        // something to read.
        char key = s.arg;
        return Container_Find(h, &key, item);
    }
    case 'r':
        return Container_Remove(h);
    case 'n':
        return Container_GetNext(h, item);
    }
    return -99;
}

// The largest priority. In Kind6AddGoesBackRemoveFront, plain Add on kind 6 lands like this
// priority: before the remove the order is C(0), D(kBack - 1), A, B, with A ahead of B at the same
// priority, and removing the front drops C.
const uint32_t kBack = 0xFFFFFFFFu;

// Read each script as a trace. In Kind0AddAfterCursor, each add leaves the cursor on the new item,
// so A, B, C come in order; GetAt 1 then moves the cursor to A, so D goes after A, giving ADBC. In
// Kind6Priorities, B(1) and D(3) lead, and A and C, both 5, keep the order they were added: BDAC.
const Script kScripts[] = {
    {"Kind0AddAfterCursor",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'a', 'D', 0, 0, '-'}},
     "ADBC"},
    {"Kind0FindRemoveAdd",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'f', 'B', 0, 0, 'B'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, -1, '-'},
      {'a', 'E', 0, 0, '-'}},
     "ACE"},
    // Removing a middle node leaves the cursor on the node that followed it.
    {"Kind0RemoveMiddleCursorOnNext",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'a', 'D', 0, 0, '-'},
      {'g', '2', 0, 0, 'B'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, 0, 'D'}},
     "ACD"},
    {"Kind0RemoveFirstCursor",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, 0, 'C'}},
     "BC"},
    {"Kind0RemoveLastCursor",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, -1, '-'},
      {'r', 0, 0, 0, '-'},
      {'a', 'D', 0, 0, '-'}},
     "AD"},
    {"Kind0RemoveLastItemThenAdd",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, -1, '-'},
      {'r', 0, 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'}},
     "BC"},
    {"Kind0RemoveEmpty", 0, {{'r', 0, 0, 0, '-'}, {'n', 0, 0, -1, '-'}}, ""},
    {"Kind0NextWalksToEndAndStays",
     0,
     {{'n', 0, 0, -1, '-'},
      {'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'n', 0, 0, 0, 'B'},
      {'n', 0, 0, -1, '-'},
      {'r', 0, 0, 0, '-'}},
     "A"},
    // The dispatcher's notify loop reads n..1; the next item lands at 2.
    {"Kind0AfterReadingDownwards",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'g', '2', 0, 0, 'B'},
      {'g', '1', 0, 0, 'A'},
      {'a', 'C', 0, 0, '-'}},
     "ACB"},
    {"Kind0FailedFindKeepsCursor",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'f', 'Z', 0, -1, '-'},
      {'a', 'C', 0, 0, '-'}},
     "ACB"},
    {"Kind0FailedGetAtKeepsCursor",
     0,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'g', '3', 0, -1, '-'},
      {'a', 'C', 0, 0, '-'}},
     "ACB"},
    {"Kind1Queue",
     1,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'a', 'C', 0, 0, '-'},
      {'r', 0, 0, 0, '-'},
      {'a', 'D', 0, 0, '-'}},
     "BCD"},
    {"Kind2Stack",
     2,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, 0, 'A'},
      {'a', 'D', 0, 0, '-'}},
     "DBA"},
    {"Kind3Queue",
     3,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'a', 'C', 0, 0, '-'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, 0, 'C'},
      {'n', 0, 0, -1, '-'}},
     "BC"},
    {"Kind4Stack",
     4,
     {{'a', 'A', 0, 0, '-'}, {'a', 'B', 0, 0, '-'}, {'r', 0, 0, 0, '-'}, {'a', 'C', 0, 0, '-'}},
     "CA"},
    {"Kind5NextWraps",
     5,
     {{'a', 'A', 0, 0, '-'},
      {'a', 'B', 0, 0, '-'},
      {'n', 0, 0, 0, 'A'},
      {'n', 0, 0, 0, 'B'},
      {'n', 0, 0, 0, 'A'}},
     "AB"},
    {"Kind5SingleWrapsToItself", 5, {{'a', 'A', 0, 0, '-'}, {'n', 0, 0, 0, 'A'}}, "A"},
    {"Kind6Priorities",
     6,
     {{'p', 'A', 5, 0, '-'}, {'p', 'B', 1, 0, '-'}, {'p', 'C', 5, 0, '-'}, {'p', 'D', 3, 0, '-'}},
     "BDAC"},
    {"Kind6AddGoesBackRemoveFront",
     6,
     {{'a', 'A', 0, 0, '-'},
      {'p', 'B', kBack, 0, '-'},
      {'p', 'C', 0, 0, '-'},
      {'p', 'D', kBack - 1, 0, '-'},
      {'r', 0, 0, 0, '-'}},
     "DAB"},
    {"Kind7SortedRemoveAtCursor",
     7,
     {{'p', 'A', 2, 0, '-'},
      {'p', 'B', 1, 0, '-'},
      {'p', 'C', 2, 0, '-'},
      {'p', 'D', 3, 0, '-'},
      {'f', 'A', 0, 0, 'A'},
      {'r', 0, 0, 0, '-'},
      {'n', 0, 0, 0, 'D'}},
     "BCD"},
    {"Kind7RemoveFirstAndLast",
     7,
     {{'p', 'A', 1, 0, '-'},
      {'p', 'B', 2, 0, '-'},
      {'p', 'C', 3, 0, '-'},
      {'g', '1', 0, 0, 'A'},
      {'r', 0, 0, 0, '-'},
      {'g', '2', 0, 0, 'C'},
      {'r', 0, 0, 0, '-'},
      {'a', 'D', 0, 0, '-'}},
     "BD"},
    {"Kind8NoPositionalRead", 8, {{'a', 'A', 0, 0, '-'}, {'g', '1', 0, -1, '-'}, {'f', 'A', 0, 0, 'A'}}, ""},
};

class ContainerScript : public ::testing::TestWithParam<Script> {};

TEST_P(ContainerScript, Runs)
{
    const Script& script = GetParam();
    Keeper c(script.kind);
    ASSERT_NE(nullptr, c.h);
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& s = script.steps[i];
        void* item = reinterpret_cast<void*>(1);
        int32_t rc = RunStep(c.h, s, &item);
        EXPECT_EQ(s.result, rc) << "step " << i << " (" << s.op << ")";
        if (s.op == 'g' || s.op == 'f' || s.op == 'n') {
            EXPECT_EQ(s.out, Name(item)) << "step " << i << " (" << s.op << ")";
        }
    }
    // Kind 8 has no positional read, so its final order cannot be listed.
    if (script.kind != 8) {
        EXPECT_EQ(script.order, Order(c.h));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return std::string(info.param.name);
                         });

// ---- Result codes ----

TEST(ContainerCreate, RefusesBadRecords)
{
    // The size field must equal sizeof(ContainerParams) exactly: 4 less, 4 more and 0 are all
    // refused. Kinds -1 and 9 are refused, while every kind from 0 to CONTAINER_KIND_MAX is
    // created below.
    struct Case {
        uint32_t size;
        int32_t kind;
    } const cases[] = {
        {sizeof(ContainerParams) - 4, 0}, {sizeof(ContainerParams) + 4, 0}, {0, 0},
        {sizeof(ContainerParams), -1},    {sizeof(ContainerParams), 9},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ContainerHandle* h = reinterpret_cast<ContainerHandle*>(&h);  // must be nulled
        ContainerParams params{cases[i].size, cases[i].kind, nullptr};
        EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Create(&h, &params)) << "row " << i;
        EXPECT_EQ(nullptr, h) << "row " << i;
    }
    // A null out-pointer or a null record is refused too.
    ContainerHandle* h = nullptr;
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Create(&h, nullptr));
    ContainerParams params{sizeof(ContainerParams), 0, nullptr};
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Create(nullptr, &params));
    for (int32_t kind = 0; kind <= CONTAINER_KIND_MAX; ++kind) {
        Keeper ok(kind);
        EXPECT_NE(nullptr, ok.h) << "kind " << kind;
    }
}

// A null handle gives SYS_E_BAD_ARGUMENT on every call, and so does a Destroy whose handle pointer
// holds null. With a real container, a null item, null out-pointers and positions 0 and below are
// refused, unlike a position past the end, which gives -1. The count of 1 afterwards shows the
// refused calls added nothing.
TEST(ContainerCodes, NullHandleAndArguments)
{
    void* item = nullptr;
    int32_t count = 0;
    char key = 'A';
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Destroy(nullptr));
    ContainerHandle* none = nullptr;
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Destroy(&none));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Add(nullptr, Item('A')));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_AddWithPriority(nullptr, Item('A'), 1));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Remove(nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Find(nullptr, &key, &item));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetCount(nullptr, &count));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetAt(nullptr, 1, &item));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetNext(nullptr, &item));

    Keeper c(0);
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Add(c.h, nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_Find(c.h, &key, nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetCount(c.h, nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetAt(c.h, 1, nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetNext(c.h, nullptr));
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('A')));
    for (int32_t position : {0, -1, INT32_MIN}) {
        EXPECT_EQ(SYS_E_BAD_ARGUMENT, Container_GetAt(c.h, position, &item)) << position;
    }
    EXPECT_EQ(SYS_OK, Container_GetCount(c.h, &count));
    EXPECT_EQ(1, count);
}

// A non-null pointer to a record of the wrong kind gives SYS_E_BAD_HANDLE on every call, not the
// SYS_E_BAD_ARGUMENT of a null handle.
TEST(ContainerCodes, WrongMagicOnEveryCall)
{
    // Shaped like a handle, with another module's magic word.
    alignas(void*) uint32_t fake[4] = {0x75013500u, 0, 0, 0};
    ContainerHandle* h = reinterpret_cast<ContainerHandle*>(fake);
    void* item = nullptr;
    int32_t count = 0;
    char key = 'A';
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_Add(h, Item('A')));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_AddWithPriority(h, Item('A'), 1));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_Remove(h));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_Find(h, &key, &item));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_GetCount(h, &count));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_GetAt(h, 1, &item));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_GetNext(h, &item));
    EXPECT_EQ(SYS_E_BAD_HANDLE, Container_Destroy(&h));
    EXPECT_NE(nullptr, h) << "a refused destroy keeps the caller's handle";
}

// Create accepts a null compare; Find then returns -1 and writes null. item is preset to Z to
// prove that the write happens.
TEST(ContainerFind, WithoutCompareFindsNothing)
{
    Keeper c(0, nullptr);
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('A')));
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('B')));
    void* item = Item('Z');
    char key = 'A';
    EXPECT_EQ(-1, Container_Find(c.h, &key, &item));
    EXPECT_EQ(nullptr, item);
    // The cursor stayed on B: the next add goes after it.
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('C')));
    EXPECT_EQ("ABC", Order(c.h));
}

// The key is unused, so null is passed. compare gives 1 for A, which is no match, and 0 for B, the
// first match from the front.
TEST(ContainerFind, FindsFirstMatchFromTheFront)
{
    // Items that compare equal to the key: the first from the front wins.
    Keeper c(0, [](const void* item, const void*) { return *static_cast<const char*>(item) == 'A' ? 1 : 0; });
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('A')));
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('B')));
    ASSERT_EQ(SYS_OK, Container_Add(c.h, Item('C')));
    void* item = nullptr;
    EXPECT_EQ(SYS_OK, Container_Find(c.h, nullptr, &item));
    EXPECT_EQ('B', Name(item));
}

// ---- Kind 8 ----

int g_calls = 0;

// Counts its calls in g_calls, which the test resets before the search.
int AlwaysFurther(const void* item, const void*)
{
    ++g_calls;
    // Points back and forth between two neighbours for ever.
    return *static_cast<const char*>(item) == 'A' ? -1 : 1;
}

// Traced with CompareLetter: from E, key B gives 3, a positive value, so the walk heads toward the
// front and stops at B with 0. For key D, earlier letters give negative values and the walk heads
// toward the back. 'Z' is above every letter, so the walk leaves the back; '0' is below 'A' in
// ASCII, so it leaves the front.
TEST(ContainerKind8, SearchBySignFindsOnBothSides)
{
    Keeper c(8);
    for (char l : std::string("ABCDE")) {
        ASSERT_EQ(SYS_OK, Container_Add(c.h, Item(l)));
    }
    // The cursor is on E; the walk goes back by the sign of compare.
    void* item = nullptr;
    char key = 'B';
    EXPECT_EQ(SYS_OK, Container_Find(c.h, &key, &item));
    EXPECT_EQ('B', Name(item));
    key = 'D';
    EXPECT_EQ(SYS_OK, Container_Find(c.h, &key, &item));
    EXPECT_EQ('D', Name(item));
    key = 'Z';
    EXPECT_EQ(-1, Container_Find(c.h, &key, &item)) << "walks off the end";
    EXPECT_EQ(nullptr, item);
    key = '0';
    EXPECT_EQ(-1, Container_Find(c.h, &key, &item)) << "walks off the front";
}

TEST(ContainerKind8, InconsistentCompareStillEnds)
{
    Keeper c(8, AlwaysFurther);
    for (char l : std::string("ABC")) {
        ASSERT_EQ(SYS_OK, Container_Add(c.h, Item(l)));
    }
    void* item = nullptr;
    char key = 'Q';
    g_calls = 0;
    EXPECT_EQ(-1, Container_Find(c.h, &key, &item));
    // The search must give up with -1 after at most three compare calls, as many as there are
    // items.
    EXPECT_LE(g_calls, 3);
}

// ---- Differential run against a reference model ----

struct Model {
    // Reference model of one kind: an ordered list of (item, priority) pairs and a cursor, where
    // end() means no current item. bits comes from a per-kind table, and three masks steer it:
    // 0x0F00 picks where Add inserts, 0xF0 equal to 0x10 makes Remove take the front, and 0x2000
    // makes Next wrap.
    uint32_t bits;
    std::list<std::pair<void*, uint32_t>> items;
    std::list<std::pair<void*, uint32_t>>::iterator cursor;
    explicit Model(int32_t kind)
    {
        // Indexed by kind 0 to 7; kind 8 has no model. For kind 1, 0x0211 gives back insertion
        // (0x200) and front removal (0x10), the queue of the Kind1Queue script.
        const uint32_t table[] = {0x0333, 0x0211, 0x0111, 0x1211, 0x1111, 0x3211, 0x1811, 0x0833};
        bits = table[kind];
        cursor = items.end();
    }
    void Add(void* item, uint32_t priority)
    {
        auto at = items.end();
        // 0x100 inserts at the front and 0x200 at the back. 0x800 inserts after every item whose
        // priority is at most the new one, so equal priorities keep arrival order. Any other value
        // inserts just after the cursor, or at the back when there is no cursor.
        switch (bits & 0x0F00) {
        case 0x100:
            at = items.begin();
            break;
        case 0x200:
            break;
        case 0x800:
            at = items.begin();
            while (at != items.end() && at->second <= priority) {
                ++at;
            }
            break;
        default:
            at = cursor == items.end() ? items.end() : std::next(cursor);
            break;
        }
        cursor = items.insert(at, {item, priority});
    }
    void Remove()
    {
        // Front-removing kinds drop the first item, if any, and always leave the cursor on the new
        // front, or at end() once empty.
        if ((bits & 0xF0) == 0x10) {
            if (!items.empty()) {
                items.pop_front();
            }
            cursor = items.begin();
            return;
        }
        // With no cursor nothing is removed; the container still returns 0, as Kind0RemoveEmpty
        // shows.
        if (cursor == items.end()) {
            return;
        }
        // erase yields the follower. When the last item goes, the cursor backs onto the new last
        // item: removing C from ABC leaves it on B, so a second remove takes B.
        bool wasLast = std::next(cursor) == items.end();
        cursor = items.erase(cursor);
        if (wasLast && !items.empty()) {
            cursor = std::prev(items.end());
        }
    }
    // Linear search from the front by letter, the same match CompareLetter reports as 0. A miss
    // leaves the cursor where it was.
    int32_t Find(char key, void** item)
    {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (Name(it->first) == key) {
                cursor = it;
                *item = it->first;
                return 0;
            }
        }
        *item = nullptr;
        return -1;
    }
    int32_t GetAt(int32_t position, void** item)
    {
        *item = nullptr;
        // Positions drawn by the test start at 1, so only the upper bound is checked. A position
        // past the end gives -1 and keeps the cursor.
        if (position > static_cast<int32_t>(items.size())) {
            return -1;
        }
        cursor = std::next(items.begin(), position - 1);
        *item = cursor->first;
        return 0;
    }
    int32_t Next(void** item)
    {
        *item = nullptr;
        // No cursor, or the last item on a non-wrapping kind, gives -1 and leaves the cursor in
        // place, so GetNext at the end stays on the last item.
        if (cursor == items.end()) {
            return -1;
        }
        auto next = std::next(cursor);
        if (next == items.end() && (bits & 0x2000) != 0) {
            next = items.begin();
        }
        if (next == items.end()) {
            return -1;
        }
        cursor = next;
        *item = cursor->first;
        return 0;
    }
};

class ContainerDifferential : public ::testing::TestWithParam<int32_t> {};

// For each kind, 20 seeds of 400 random operations run on the container and the model side by
// side. Codes, items read and the final order must agree, and ASSERT stops at the first difference
// because every later state would differ too. Op values 4 and 5 both mean GetNext, so it is drawn
// twice as often.
TEST_P(ContainerDifferential, MatchesModel)
{
    const int32_t kind = GetParam();
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed * 7919u + static_cast<unsigned>(kind));
        Keeper c(kind);
        Model model(kind);
        for (int step = 0; step < 400; ++step) {
            int op = static_cast<int>(rng() % 6);
            char letter = static_cast<char>('A' + rng() % 26);
            void* got = nullptr;
            void* want = nullptr;
            int32_t rc = 0;
            int32_t expected = 0;
            switch (op) {
            case 0: {
                // One add in four uses 0xFFFFFFFF and the rest use 0 to 4, so ties between
                // priorities are frequent.
                uint32_t priority = rng() % 4 == 0 ? 0xFFFFFFFFu : rng() % 5;
                rc = Container_AddWithPriority(c.h, Item(letter), priority);
                model.Add(Item(letter), priority);
                break;
            }
            case 1:
                rc = Container_Remove(c.h);
                model.Remove();
                break;
            case 2:
                rc = Container_Find(c.h, &letter, &got);
                expected = model.Find(letter, &want);
                break;
            case 3: {
                // Positions run from 1 to count + 2, so up to two positions past the end are
                // drawn; 0 never is.
                int32_t position = 1 + static_cast<int32_t>(rng() % (model.items.size() + 2));
                rc = Container_GetAt(c.h, position, &got);
                expected = model.GetAt(position, &want);
                break;
            }
            default:
                rc = Container_GetNext(c.h, &got);
                expected = model.Next(&want);
                break;
            }
            ASSERT_EQ(expected, rc) << "seed " << seed << " step " << step << " op " << op;
            ASSERT_EQ(Name(want), Name(got)) << "seed " << seed << " step " << step << " op " << op;
        }
        std::string want;
        for (const auto& entry : model.items) {
            want += Name(entry.first);
        }
        ASSERT_EQ(want, Order(c.h)) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerDifferential, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Kind" + std::to_string(info.param);
                         });

// Items are borrowed: Destroy frees the container and nulls h, while the 100 chars it held stay
// the caller's to write.
TEST(ContainerDestroy, FreesNodesNotItems)
{
    ContainerHandle* h = nullptr;
    ContainerParams params{sizeof(ContainerParams), 0, CompareLetter};
    ASSERT_EQ(SYS_OK, Container_Create(&h, &params));
    std::vector<char> owned(100, 'x');
    for (char& item : owned) {
        ASSERT_EQ(SYS_OK, Container_Add(h, &item));
    }
    EXPECT_EQ(SYS_OK, Container_Destroy(&h));
    EXPECT_EQ(nullptr, h);
    owned[50] = 'y';  // still ours; LeakSanitizer catches nodes left behind
}

// ---- Allocation failures ----

// Every kind made, filled, emptied in part and destroyed, with each
// allocation of that run failed in turn.

const int32_t kCountWrong = 0x7bad0001;

// The first failure's code; a container that miscounts after a failed add
// gives kCountWrong.
int32_t KindsRun()
{
    // Each kind is created, given four adds with priorities, a Find for B with a Remove when it
    // succeeds, and one more plain add. held counts the adds that returned SYS_OK, so a failed add
    // that still changed the count turns the result into kCountWrong.
    int32_t first = SYS_OK;
    for (int32_t kind = 0; kind <= CONTAINER_KIND_MAX; ++kind) {
        ContainerHandle* h = nullptr;
        ContainerParams params{sizeof(ContainerParams), kind, CompareLetter};
        int32_t rc = Container_Create(&h, &params);
        if (rc != SYS_OK) {
            EXPECT_EQ(nullptr, h);
            // first keeps the earliest failure code; later failures never overwrite it.
            first = first != SYS_OK ? first : rc;
            continue;
        }
        int32_t held = 0;
        const struct {
            char item;
            uint32_t priority;
        } adds[] = {{'A', 0xFFFFFFFFu}, {'B', 5}, {'C', 1}, {'D', 5}};
        for (const auto& add : adds) {
            rc = Container_AddWithPriority(h, Item(add.item), add.priority);
            held += rc == SYS_OK ? 1 : 0;
            first = first != SYS_OK || rc == SYS_OK ? first : rc;
        }
        void* found = nullptr;
        // The Remove is counted only after a successful Find, and only while something is held.
        if (Container_Find(h, Item('B'), &found) == SYS_OK && held > 0) {
            EXPECT_EQ(SYS_OK, Container_Remove(h));
            --held;
        }
        rc = Container_Add(h, Item('E'));
        held += rc == SYS_OK ? 1 : 0;
        first = first != SYS_OK || rc == SYS_OK ? first : rc;
        int32_t count = -1;
        EXPECT_EQ(SYS_OK, Container_GetCount(h, &count));
        if (count != held) {
            first = kCountWrong;
        }
        EXPECT_EQ(SYS_OK, Container_Destroy(&h));
    }
    return first;
}

TEST(ContainerHeap, EveryKindFailsCleanlyAtEveryAllocation)
{
    ASSERT_EQ(SYS_OK, KindsRun());
    // For each run it is handed, the callback expects heap.Failed() true, heap.Live() zero once
    // that run's Destroy calls are done, and one of the two codes below.
    long total = ForEachAllocationFailure(KindsRun, [](long k, int32_t rc, const FailingHeap& heap) {
        EXPECT_TRUE(heap.Failed()) << "k=" << k;
        EXPECT_EQ(0u, heap.Live()) << "k=" << k;
        // Create's own code, or -1 from an add that could not get its node.
        EXPECT_TRUE(rc == SYS_E_CONTAINER_NO_MEMORY || rc == -1) << "k=" << k << " rc=" << std::hex << rc;
    });
    // Handle, header and five nodes for each kind.
    EXPECT_EQ(7 * (CONTAINER_KIND_MAX + 1), total);
}

}  // namespace
