// Tests of the system utilities: strings, handle magic, clocks, locks,
// events, semaphores and the ring message queue.
#include "SysUtility.h"

#include "FailingHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of the steady clock since start, so changes to the wall clock cannot disturb the
// waits being timed.
long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Upper bounds of waits that must end on their own: far beyond any stall of a
// loaded machine, yet short of a wait read in the wrong unit or never ending.
const long kStallCapMs = 20000;

// Every clock test sees the same zone, with daylight saving, set before
// anything reads the local time.
struct TimeZoneEnvironment : ::testing::Environment {
    // Runs once before any test because the environment is registered during static
    // initialisation.
    void SetUp() override
    {
        // A POSIX zone rule with a daylight-saving part, so local time and UTC differ and a clock
        // that mixes them up shows it. tzset makes the C library reread TZ.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
};
const auto* const g_timeZone = ::testing::AddGlobalTestEnvironment(new TimeZoneEnvironment);

// ---- Strings and memory ----

struct FormatCase {
    // A row gives the text, the buffer size, the contents expected after the call and the expected
    // result.
    const char* text;
    size_t size;
    const char* expected;
    int result;
};

// A result of -1 means the text was cut, and the buffer then holds size - 1 characters plus the
// terminator. Size 1 leaves room for the terminator only, so even "a" is cut.
const FormatCase kFormatCases[] = {
    {"", 1, "", 0},
    {"a", 1, "", -1},
    {"abcdefg", 8, "abcdefg", 7},    // size - 1 characters fit
    {"abcdefgh", 8, "abcdefg", -1},  // size characters: the last is cut
    {"abcdefghijklmnopqrst", 8, "abcdefg", -1},
    {"abc", 8, "abc", 3},
};

TEST(SysUtilitySnprintf, KeepsSizeMinusOneAndReportsCuts)
{
    for (size_t i = 0; i < sizeof kFormatCases / sizeof kFormatCases[0]; ++i) {
        const FormatCase& c = kFormatCases[i];
        char buffer[32];
        // The '#' fill exposes any byte written at or past c.size.
        memset(buffer, '#', sizeof buffer);
        int result = SysUtility_Snprintf(buffer, c.size, "%s", c.text);
        EXPECT_EQ(c.result, result) << "row " << i;
        EXPECT_STREQ(c.expected, buffer) << "row " << i;
        for (size_t j = c.size; j < sizeof buffer; ++j) {
            ASSERT_EQ('#', buffer[j]) << "row " << i << " wrote past the bound at " << j;
        }
    }
}

TEST(SysUtilitySnprintf, RefusesEmptyBuffer)
{
    char byte = '#';
    // Size 0 leaves no room even for a terminator, so nothing may be written and -1 comes back. A
    // null buffer is refused the same way.
    EXPECT_EQ(-1, SysUtility_Snprintf(&byte, 0, "%d", 5));
    EXPECT_EQ('#', byte);
    EXPECT_EQ(-1, SysUtility_Snprintf(nullptr, 8, "%d", 5));
}

TEST(SysUtilityStrncpy, PadsWithNulAndTerminates)
{
    // A null source leaves an empty string, and a bound of 1 keeps only the terminator.
    struct Case {
        const char* source;
        size_t size;
        const char* expected;
    } const cases[] = {
        {"abc", 8, "abc"},
        {"abcdefg", 8, "abcdefg"},
        {"abcdefgh", 8, "abcdefg"},
        {"abcdefghijklmnopqrst", 8, "abcdefg"},
        {"x", 1, ""},
        {nullptr, 8, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char buffer[16];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(buffer, SysUtility_Strncpy(buffer, cases[i].source, cases[i].size)) << "row " << i;
        EXPECT_STREQ(cases[i].expected, buffer) << "row " << i;
        // Every byte from the end of the copy up to the bound must be NUL, as with strncpy
        // padding, while bytes past the bound must stay unchanged.
        for (size_t j = strlen(cases[i].expected); j < cases[i].size; ++j) {
            EXPECT_EQ('\0', buffer[j]) << "row " << i << " padding byte " << j;
        }
        for (size_t j = cases[i].size; j < sizeof buffer; ++j) {
            EXPECT_EQ('#', buffer[j]) << "row " << i << " canary " << j;
        }
    }
    char byte = '#';
    // A bound of 0 returns the destination without touching it.
    EXPECT_EQ(&byte, SysUtility_Strncpy(&byte, "abc", 0));
    EXPECT_EQ('#', byte);
}

TEST(SysUtilityCalloc, GivesZeroedMemory)
{
    unsigned char* p = static_cast<unsigned char*>(SysUtility_Calloc(64));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(0, p[i]);
    }
    // Released with free, which matches only while the support heap's hooks are the C library's
    // defaults.
    free(p);
}

TEST(SysUtilityCheckHandle, Table)
{
    // The handle's first word holds its magic. The rows show that null is rejected before the
    // magic is read, that a magic of 0 gives -1 rather than SYS_E_BAD_HANDLE, and that only an
    // equal magic passes.
    const uint32_t handle[2] = {0x4001u, 0};
    struct Case {
        const void* handle;
        uint32_t magic;
        int32_t result;
    } const cases[] = {
        {nullptr, 0x4001u, SYS_E_BAD_HANDLE},
        {nullptr, 0, SYS_E_BAD_HANDLE},  // null is tested first
        {handle, 0, -1},
        {handle, 0x4001u, SYS_OK},
        {handle, 0x4002u, SYS_E_BAD_HANDLE},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].result, SysUtility_CheckHandle(cases[i].handle, cases[i].magic)) << "row " << i;
    }
}

TEST(SysUtilityMakeDir, CreatesOnceAndFailsAfter)
{
    // mkdtemp gives a fresh directory on each run, so the first create cannot collide with
    // leftovers.
    char base[] = "/tmp/vm-mkdir-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(base));
    std::string path = std::string(base) + "/Dumps";
    EXPECT_EQ(SYS_OK, SysUtility_MakeDir(path.c_str()));
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Creating an existing directory fails. So does a path whose parent is missing, because the
    // call makes one level only.
    EXPECT_EQ(SYS_E_MAKE_DIR, SysUtility_MakeDir(path.c_str()));
    EXPECT_EQ(SYS_E_MAKE_DIR, SysUtility_MakeDir((std::string(base) + "/no/such").c_str()));
    EXPECT_EQ(SYS_E_MAKE_DIR, SysUtility_MakeDir(nullptr));
    // The inner directory goes first because rmdir only removes empty directories.
    rmdir(path.c_str());
    rmdir(base);
}

// ---- Clocks ----

SysDate MakeDate(int year, int month, int day, int hour, int minute, int second)
{
    // Value-initialised, then each field is narrowed to the uint16_t that SysDate stores.
    SysDate d{};
    d.year = static_cast<uint16_t>(year);
    d.month = static_cast<uint16_t>(month);
    d.day = static_cast<uint16_t>(day);
    d.hour = static_cast<uint16_t>(hour);
    d.minute = static_cast<uint16_t>(minute);
    d.second = static_cast<uint16_t>(second);
    return d;
}

TEST(SysUtilityDateToSeconds, MatchesTimegmEveryDay)
{
    const int times[][3] = {{0, 0, 0}, {0, 0, 1}, {12, 34, 56}, {23, 59, 59}};
    // Steps a day at a time from the epoch up to 2082758399, which the known-values row shows is
    // the last second of 2035. It checks four times of each day against timegm, and ASSERT stops
    // at the first wrong day instead of flooding the output.
    for (time_t day = 0; day <= 2082758399; day += 86400) {
        tm t{};
        gmtime_r(&day, &t);
        for (const auto& hms : times) {
            SysDate d = MakeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, hms[0], hms[1], hms[2]);
            tm u = t;
            u.tm_hour = hms[0];
            u.tm_min = hms[1];
            u.tm_sec = hms[2];
            uint32_t expected = static_cast<uint32_t>(timegm(&u));
            ASSERT_EQ(expected, SysUtility_DateToSeconds(&d))
                << t.tm_year + 1900 << "-" << t.tm_mon + 1 << "-" << t.tm_mday;
        }
    }
}

TEST(SysUtilityDateToSeconds, KnownValuesAndClamp)
{
    // Years before 1970 clamp to 1970, so year 0 with 10 seconds gives 10. Years after 2035 clamp
    // to 2035 and keep the rest, so 2040-01-01 gives 2051222400, which is 2035-01-01 and 31535999
    // seconds before the last second of 2035.
    struct Case {
        SysDate date;
        uint32_t seconds;
        uint16_t yearAfter;
    } const cases[] = {
        {MakeDate(1970, 1, 1, 0, 0, 0), 0u, 1970},
        {MakeDate(2000, 3, 1, 0, 0, 0), 951868800u, 2000},
        {MakeDate(2035, 12, 31, 23, 59, 59), 2082758399u, 2035},
        {MakeDate(1969, 1, 1, 0, 0, 0), 0u, 1970},
        {MakeDate(0, 1, 1, 0, 0, 10), 10u, 1970},
        {MakeDate(2040, 1, 1, 0, 0, 0), 2051222400u, 2035},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SysDate d = cases[i].date;
        EXPECT_EQ(cases[i].seconds, SysUtility_DateToSeconds(&d)) << "row " << i;
        // The clamp is written back through the pointer, so the caller's year changes too.
        EXPECT_EQ(cases[i].yearAfter, d.year) << "row " << i << ": the clamp shows in the caller's record";
    }
}

TEST(SysUtilityDateToSeconds, RefusesMonthOutOfRange)
{
    // Months just outside the range and far outside it, up to the largest uint16_t, all give the
    // invalid marker, as does a null date.
    for (int month : {0, 13, 200, 65535}) {
        SysDate d = MakeDate(2000, month, 1, 0, 0, 0);
        EXPECT_EQ(SYS_DATE_INVALID, SysUtility_DateToSeconds(&d)) << "month " << month;
    }
    EXPECT_EQ(SYS_DATE_INVALID, SysUtility_DateToSeconds(nullptr));
}

TEST(SysUtilityClock, TickMovesWithSleepAndNeverBack)
{
    uint32_t out = 0;
    // The tick is both returned and stored through the pointer. The second call shows the pointer
    // may be null.
    uint32_t before = SysUtility_GetTickMs(&out);
    EXPECT_EQ(before, out);
    SysUtility_Sleep(100);
    uint32_t after = SysUtility_GetTickMs(nullptr);
    // A 100 ms sleep must move the tick at least 95 ms, which allows for coarse timers. The cap
    // catches a tick counted in a finer unit.
    EXPECT_GE(after - before, 95u);
    EXPECT_LT(after - before, static_cast<uint32_t>(kStallCapMs)) << "not a millisecond tick";
    uint32_t last = after;
    for (int i = 0; i < 10000; ++i) {
        uint32_t now = SysUtility_GetTickMs(nullptr);
        // Unsigned difference: a forward step is small even across the 32-bit wrap, while any step
        // back shows as 0x80000000 or more.
        ASSERT_LT(now - last, 0x80000000u) << "tick went backwards";
        last = now;
    }
}

// Reads the local wall clock and converts it with timegm, so local time is expressed as seconds as
// if it were UTC. That is the form the clock under test is compared with.
uint32_t LocalNowAsUtc()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<uint32_t>(timegm(&local));
}

// The clock's seconds against the local time read just before and after it;
// it keeps whole seconds from its start, so it may lag a second or two behind.
void ExpectBetween(uint32_t seconds, uint32_t before, uint32_t after)
{
    // Two seconds of slack each way cover whole-second truncation and a second boundary passing
    // between the reads.
    EXPECT_GE(seconds + 2u, before) << "before " << before << ", after " << after;
    EXPECT_LE(seconds, after + 2u) << "before " << before << ", after " << after;
}

TEST(SysUtilityClock, GetTimeWorksBeforeInitClock)
{
    // In its own process (one CTest entry per case) nothing has set up the
    // clock yet, so this is the first use.
    uint32_t seconds = 0;
    // Seeded with 1000 so that a call which never writes ms fails the below-1000 check.
    uint32_t ms = 1000;
    uint32_t before = LocalNowAsUtc();
    SysUtility_GetTime(&seconds, &ms);
    uint32_t after = LocalNowAsUtc();
    EXPECT_LT(ms, 1000u);
    ExpectBetween(seconds, before, after);
    // Both outputs may be null.
    SysUtility_GetTime(nullptr, nullptr);
}

TEST(SysUtilityClock, GetTimeIsLocalTimeAsUtc)
{
    // A second InitClock must leave the clock working.
    SysUtility_InitClock();
    SysUtility_InitClock();
    uint32_t seconds = 0;
    uint32_t ms = 1000;
    uint32_t before = LocalNowAsUtc();
    SysUtility_GetTime(&seconds, &ms);
    uint32_t after = LocalNowAsUtc();
    EXPECT_LT(ms, 1000u);
    ExpectBetween(seconds, before, after);
    uint32_t later = 0;
    SysUtility_Sleep(20);
    SysUtility_GetTime(&later, nullptr);
    // A later read must not go back.
    EXPECT_GE(later, seconds);
}

TEST(SysUtilityClock, CounterAndFrequencyHalves)
{
    // Seeded with 1 so that unwritten halves would show. The frequency comes as a high and a low
    // 32-bit word, expected to be 0 and 1000000000, a count per nanosecond.
    uint32_t high = 1;
    uint32_t low = 1;
    SysUtility_QueryFrequency(&high, &low);
    EXPECT_EQ(0u, high);
    EXPECT_EQ(1000000000u, low);
    uint32_t h1 = 0;
    uint32_t l1 = 0;
    uint32_t h2 = 0;
    uint32_t l2 = 0;
    SysUtility_QueryCounter(&h1, &l1);
    SysUtility_Sleep(2);
    SysUtility_QueryCounter(&h2, &l2);
    // The halves are joined back into one 64-bit count. A 2 ms sleep must advance it by at least
    // 1000000, one millisecond at that frequency.
    uint64_t c1 = (static_cast<uint64_t>(h1) << 32) | l1;
    uint64_t c2 = (static_cast<uint64_t>(h2) << 32) | l2;
    EXPECT_GE(c2 - c1, 1000000u);
    // Called only so that it runs; its effect is not checked.
    SysUtility_InitTickFrequency();
}

TEST(SysUtilityClock, OneTimeSetUpsRaceSafely)
{
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    // Eight threads run the one-time set-ups at once, each pairing InitMainThread with
    // ReleaseMainThread. A millisecond value of 1000 or more, or a zero tick, counts as bad.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&bad] {
            SysUtility_InitMainThread();
            uint32_t ms = 0;
            SysUtility_GetTime(nullptr, &ms);
            SysUtility_InitClock();
            if (ms >= 1000 || SysUtility_GetTickMs(nullptr) == 0) {
                bad++;
            }
            SysUtility_ReleaseMainThread();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, bad.load());
    SysUtility_ReleaseMainThread();  // one more than was set up: nothing happens
}

// ---- Locks ----

TEST(SysUtilityLock, ReentrantAndExcludesOthers)
{
    // This thread enters twice, which only a reentrant lock allows for its owner.
    SysLock* lock = nullptr;
    ASSERT_EQ(SYS_OK, SysUtility_CreateLock(&lock));
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(SYS_OK, SysUtility_EnterLock(lock));
    EXPECT_EQ(SYS_OK, SysUtility_EnterLock(lock));
    std::atomic<bool> entered{false};
    // The other thread must stay blocked until both entries have been left.
    std::thread other([&] {
        SysUtility_EnterLock(lock);
        entered = true;
        SysUtility_LeaveLock(lock);
    });
    // The sleeps give the other thread time to get in if the lock failed to exclude it.
    SysUtility_Sleep(50);
    EXPECT_FALSE(entered.load());
    EXPECT_EQ(SYS_OK, SysUtility_LeaveLock(lock));
    SysUtility_Sleep(50);
    EXPECT_FALSE(entered.load()) << "one leave of two released the lock";
    EXPECT_EQ(SYS_OK, SysUtility_LeaveLock(lock));
    other.join();
    EXPECT_TRUE(entered.load());
    // Destroying the lock nulls the caller's pointer.
    EXPECT_EQ(SYS_OK, SysUtility_DestroyLock(&lock));
    EXPECT_EQ(nullptr, lock);
}

TEST(SysUtilityLock, BadArguments)
{
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_CreateLock(nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_EnterLock(nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_LeaveLock(nullptr));
    SysLock* none = nullptr;
    // A null lock and a null pointer to it both give 3, not SYS_E_BAD_ARGUMENT.
    EXPECT_EQ(3, SysUtility_DestroyLock(&none));
    EXPECT_EQ(3, SysUtility_DestroyLock(nullptr));
}

// ---- Events and semaphores ----

struct HandleKeeper {
    // Closes whatever handle remains when a test ends, even after a failed ASSERT. CloseHandle
    // accepts a nulled pointer, so a test may close a handle itself first.
    SysHandle* h = nullptr;
    ~HandleKeeper() { (void)SysUtility_CloseHandle(&h); }
};

TEST(SysUtilityEvent, SetWakesExactlyOneWaiter)
{
    HandleKeeper event;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&event.h, 0));
    // Waits longer than any stall, so a waiter that starts late still finds
    // the set (an auto-reset event keeps it for the first comer).
    std::atomic<int> woken{0};
    // Two waiters on an auto-reset event created unset. A timed-out wait is counted apart from a
    // wake so the ending checks can tell them apart.
    std::atomic<int> timedOut{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (SysUtility_WaitObject(event.h, static_cast<uint32_t>(kStallCapMs)) == SYS_OK) {
                woken++;
            } else {
                timedOut++;
            }
        });
    }
    SysUtility_Sleep(20);
    EXPECT_EQ(SYS_OK, SysUtility_SetEvent(event.h));
    auto start = Clock::now();
    // Polls until one waiter returns or the cap passes, rather than sleeping for a fixed time.
    while (woken.load() + timedOut.load() == 0 && ElapsedMs(start) < kStallCapMs) {
        SysUtility_Sleep(5);
    }
    EXPECT_EQ(1, woken.load());
    // The other stays asleep; a short look is enough, slowness only hides a
    // second wake.
    SysUtility_Sleep(200);
    EXPECT_EQ(1, woken.load()) << "one set woke both waiters";
    // The second set frees the remaining waiter so both threads can be joined.
    EXPECT_EQ(SYS_OK, SysUtility_SetEvent(event.h));
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(2, woken.load());
    EXPECT_EQ(0, timedOut.load());
}

TEST(SysUtilityEvent, SetBeforeWaitIsUsedUp)
{
    HandleKeeper event;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&event.h, 0));
    // A zero timeout only polls, and gives -1 while the event is unset.
    EXPECT_EQ(-1, SysUtility_WaitObject(event.h, 0));
    EXPECT_EQ(SYS_OK, SysUtility_SetEvent(event.h));
    EXPECT_EQ(SYS_OK, SysUtility_SetEvent(event.h));  // no count: still one wake
    EXPECT_EQ(SYS_OK, SysUtility_WaitObject(event.h, 0));
    // The single successful wait used up the signal.
    EXPECT_EQ(-1, SysUtility_WaitObject(event.h, 0));
}

TEST(SysUtilityEvent, InitialStateAndReset)
{
    HandleKeeper on;
    // Created set: the first poll consumes the signal and the event resets, so the second poll
    // finds it unset.
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&on.h, 1));
    EXPECT_EQ(SYS_OK, SysUtility_WaitObject(on.h, 0));
    EXPECT_EQ(-1, SysUtility_WaitObject(on.h, 0));

    HandleKeeper reset;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&reset.h, 1));
    EXPECT_EQ(SYS_OK, SysUtility_ResetEvent(reset.h));
    EXPECT_EQ(-1, SysUtility_WaitObject(reset.h, 0));
    // Resetting an event that is already unset still succeeds.
    EXPECT_EQ(SYS_OK, SysUtility_ResetEvent(reset.h));
}

TEST(SysUtilityEvent, TimeoutLastsAboutAsLongAsAsked)
{
    HandleKeeper event;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&event.h, 0));
    auto start = Clock::now();
    // 50 ms is asked for, and at least 45 ms must pass to allow for timer granularity.
    EXPECT_EQ(-1, SysUtility_WaitObject(event.h, 50));
    long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 45);
    EXPECT_LT(elapsed, kStallCapMs);
}

TEST(SysUtilityEvent, InfiniteWaitIsWokenFromAnotherThread)
{
    HandleKeeper event;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&event.h, 0));
    std::thread setter([&] {
        SysUtility_Sleep(30);
        (void)SysUtility_SetEvent(event.h);
    });
    // SYS_INFINITE waits until the setter thread signals 30 ms later.
    EXPECT_EQ(SYS_OK, SysUtility_WaitObject(event.h, SYS_INFINITE));
    setter.join();
}

TEST(SysUtilitySemaphore, CountsUpToItsMaximum)
{
    HandleKeeper sem;
    // Initial count 1 and maximum 2: one release reaches the maximum and the next is refused. Two
    // waits then drain the count to zero.
    ASSERT_EQ(SYS_OK, SysUtility_CreateSemaphore(&sem.h, 1, 2));
    EXPECT_EQ(SYS_OK, SysUtility_ReleaseSemaphore(sem.h));
    EXPECT_EQ(-1, SysUtility_ReleaseSemaphore(sem.h)) << "released beyond the maximum";
    EXPECT_EQ(SYS_OK, SysUtility_WaitObject(sem.h, 0));
    EXPECT_EQ(SYS_OK, SysUtility_WaitObject(sem.h, 0));
    EXPECT_EQ(-1, SysUtility_WaitObject(sem.h, 0));
    EXPECT_EQ(SYS_OK, SysUtility_ReleaseSemaphore(sem.h));
}

TEST(SysUtilitySemaphore, BadCountsAreRefused)
{
    // Pairs of initial count and maximum: a zero maximum, a negative initial count, an initial
    // count above the maximum, and a negative maximum.
    const int32_t cases[][2] = {{0, 0}, {-1, 2}, {3, 2}, {0, -5}};
    for (const auto& c : cases) {
        // Seeded with a non-null value, its own address, so the test can see that a refused create
        // writes null.
        SysHandle* h = reinterpret_cast<SysHandle*>(&h);  // must be nulled
        EXPECT_EQ(-1, SysUtility_CreateSemaphore(&h, c[0], c[1])) << c[0] << "/" << c[1];
        EXPECT_EQ(nullptr, h);
    }
    EXPECT_EQ(-1, SysUtility_CreateSemaphore(nullptr, 0, 1));
    EXPECT_EQ(-1, SysUtility_CreateEvent(nullptr, 0));
}

TEST(SysUtilityHandle, KindsAndCloseRules)
{
    HandleKeeper event;
    HandleKeeper sem;
    ASSERT_EQ(SYS_OK, SysUtility_CreateEvent(&event.h, 0));
    ASSERT_EQ(SYS_OK, SysUtility_CreateSemaphore(&sem.h, 0, 1));
    // An operation on the wrong kind of handle fails with -1, just as it does on null.
    EXPECT_EQ(-1, SysUtility_ReleaseSemaphore(event.h));
    EXPECT_EQ(-1, SysUtility_SetEvent(sem.h));
    EXPECT_EQ(-1, SysUtility_ResetEvent(sem.h));
    EXPECT_EQ(-1, SysUtility_SetEvent(nullptr));
    EXPECT_EQ(-1, SysUtility_ResetEvent(nullptr));
    EXPECT_EQ(-1, SysUtility_ReleaseSemaphore(nullptr));
    EXPECT_EQ(-1, SysUtility_WaitObject(nullptr, 0));

    EXPECT_EQ(SYS_OK, SysUtility_CloseHandle(&event.h));
    EXPECT_EQ(nullptr, event.h);
    // Closing again through the nulled pointer succeeds, and so does passing null.
    EXPECT_EQ(SYS_OK, SysUtility_CloseHandle(&event.h));
    EXPECT_EQ(SYS_OK, SysUtility_CloseHandle(nullptr));
}

// ---- Ring message queue ----

struct QueueKeeper {
    // Destroys the queue when the test ends. DestroyMsgQueue accepts a pointer that is already
    // null.
    MsgQueue* q = nullptr;
    ~QueueKeeper() { (void)SysUtility_DestroyMsgQueue(&q); }
};

MsgQueueMessage Message(int32_t n)
{
    MsgQueueMessage m{};
    m.kind = n;
    m.a = n * 3;
    // The local's address plus n only fills the field with a value that uses its full width. It is
    // never dereferenced, so ExpectMessage is given the b that was sent.
    m.b = reinterpret_cast<intptr_t>(&m) + n;  // a full pointer-sized word
    m.c = -n;
    return m;
}

void ExpectMessage(const MsgQueueMessage& m, int32_t n, intptr_t b)
{
    EXPECT_EQ(n, m.kind);
    EXPECT_EQ(n * 3, m.a);
    EXPECT_EQ(b, m.b);
    EXPECT_EQ(-n, m.c);
}

TEST(SysUtilityMsgQueue, CapacityTwoScript)
{
    QueueKeeper queue;
    // Capacity 2, so the third post is refused while the queue is full.
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue.q, 2));
    MsgQueueMessage m1 = Message(1);
    MsgQueueMessage m2 = Message(2);
    MsgQueueMessage m3 = Message(3);
    MsgQueueMessage m4 = Message(4);
    EXPECT_EQ(SYS_OK, SysUtility_PostMsg(queue.q, &m1));
    EXPECT_EQ(SYS_OK, SysUtility_PostMsg(queue.q, &m2));
    EXPECT_EQ(-1, SysUtility_PostMsg(queue.q, &m3));
    MsgQueueMessage out{};
    EXPECT_EQ(SYS_OK, SysUtility_GetMsg(queue.q, &out, 0));
    ExpectMessage(out, 1, m1.b);
    EXPECT_EQ(SYS_OK, SysUtility_PostMsg(queue.q, &m3));  // wraps into slot 0
    EXPECT_EQ(-1, SysUtility_PostMsg(queue.q, &m4));
    EXPECT_EQ(SYS_OK, SysUtility_GetMsg(queue.q, &out, 0));
    ExpectMessage(out, 2, m2.b);
    EXPECT_EQ(SYS_OK, SysUtility_GetMsg(queue.q, &out, 0));
    ExpectMessage(out, 3, m3.b);
    // The queue is empty again, so a zero-timeout get fails.
    EXPECT_EQ(-1, SysUtility_GetMsg(queue.q, &out, 0));
}

TEST(SysUtilityMsgQueue, FifoAcrossManyWraps)
{
    const uint32_t capacity = 3;
    QueueKeeper queue;
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue.q, capacity));
    int32_t next = 0;
    int32_t expected = 0;
    // Alternate bursts of different lengths so the indices meet every slot.
    for (int round = 0; round < 10 * static_cast<int>(capacity); ++round) {
        // Bursts of 1, 2 and 3 repeat over 30 rounds, 60 messages in all. Each burst is drained
        // before the next, so the queue never exceeds its capacity.
        int burst = 1 + round % static_cast<int>(capacity);
        for (int i = 0; i < burst; ++i) {
            MsgQueueMessage m = Message(next++);
            ASSERT_EQ(SYS_OK, SysUtility_PostMsg(queue.q, &m));
        }
        for (int i = 0; i < burst; ++i) {
            MsgQueueMessage out{};
            ASSERT_EQ(SYS_OK, SysUtility_GetMsg(queue.q, &out, 0));
            ASSERT_EQ(expected, out.kind);
            ASSERT_EQ(-expected, out.c);
            expected++;
        }
    }
}

TEST(SysUtilityMsgQueue, EmptyGetTimesOut)
{
    QueueKeeper queue;
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue.q, 4));
    // Prefilled so that a time-out which wrote into out would show.
    MsgQueueMessage out = Message(7);
    auto start = Clock::now();
    EXPECT_EQ(-1, SysUtility_GetMsg(queue.q, &out, 20));
    long elapsed = ElapsedMs(start);
    // 20 ms is asked for, and at least 15 ms must pass.
    EXPECT_GE(elapsed, 15);
    EXPECT_LT(elapsed, kStallCapMs);
    EXPECT_EQ(7, out.kind) << "a time-out leaves the message alone";
}

TEST(SysUtilityMsgQueue, WaitingGetReceivesLaterPost)
{
    QueueKeeper queue;
    // Capacity 1 and an infinite get, so the get must wait for the poster thread's later post.
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue.q, 1));
    std::thread poster([&] {
        SysUtility_Sleep(20);
        MsgQueueMessage m = Message(5);
        EXPECT_EQ(SYS_OK, SysUtility_PostMsg(queue.q, &m));
    });
    MsgQueueMessage out{};
    EXPECT_EQ(SYS_OK, SysUtility_GetMsg(queue.q, &out, SYS_INFINITE));
    EXPECT_EQ(5, out.kind);
    poster.join();
}

TEST(SysUtilityMsgQueue, ManyProducersManyConsumersDeliverEachOnce)
{
    const int producers = 4;
    const int consumers = 3;
    const int perProducer = 2000;
    // 8000 messages pass through a queue of 16, so producers often find it full and retry after a
    // yield.
    const int total = producers * perProducer;
    QueueKeeper queue;
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue.q, 16));
    // One counter per message kind, and each must end at exactly 1. That catches both lost and
    // duplicated messages.
    std::vector<std::atomic<int>> seen(total);
    std::atomic<int> received{0};
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                MsgQueueMessage m = Message(p * perProducer + i);
                while (SysUtility_PostMsg(queue.q, &m) != SYS_OK) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            while (received.load() < total) {
                MsgQueueMessage m{};
                // The 20 ms timeout lets a consumer wake up and see that other consumers took the
                // last messages, which ends its loop.
                if (SysUtility_GetMsg(queue.q, &m, 20) != SYS_OK) {
                    continue;
                }
                // Fields that disagree with one another mean a message was torn or mixed with
                // another post.
                if (m.kind < 0 || m.kind >= total || m.a != m.kind * 3 || m.c != -m.kind) {
                    corrupt++;
                } else {
                    seen[static_cast<size_t>(m.kind)]++;
                }
                received++;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, corrupt.load());
    EXPECT_EQ(total, received.load());
    int wrong = 0;
    for (auto& s : seen) {
        wrong += s.load() != 1;
    }
    EXPECT_EQ(0, wrong);
}

TEST(SysUtilityMsgQueue, DestroyDropsHeldMessages)
{
    MsgQueue* queue = nullptr;
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&queue, 8));
    for (int i = 0; i < 5; ++i) {
        MsgQueueMessage m = Message(i);
        ASSERT_EQ(SYS_OK, SysUtility_PostMsg(queue, &m));
    }
    // Destroying the queue while it holds five messages must free them. The pointer is nulled, and
    // a second destroy or a null pointer is accepted.
    EXPECT_EQ(SYS_OK, SysUtility_DestroyMsgQueue(&queue));
    EXPECT_EQ(nullptr, queue);
    EXPECT_EQ(SYS_OK, SysUtility_DestroyMsgQueue(&queue));
    EXPECT_EQ(SYS_OK, SysUtility_DestroyMsgQueue(nullptr));
}

TEST(SysUtilityMsgQueue, BadCreateAndArguments)
{
    // Seeded with its own address so that a refused create must write null.
    MsgQueue* queue = reinterpret_cast<MsgQueue*>(&queue);  // must be nulled
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_CreateMsgQueue(&queue, 0));
    EXPECT_EQ(nullptr, queue);
    // Too large for the counting semaphore; also past any allocation.
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_CreateMsgQueue(&queue, 0xFFFFFFFFu));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_CreateMsgQueue(&queue, 0x80000000u));
    EXPECT_EQ(nullptr, queue);
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_CreateMsgQueue(nullptr, 4));

    QueueKeeper ok;
    ASSERT_EQ(SYS_OK, SysUtility_CreateMsgQueue(&ok.q, 1));
    MsgQueueMessage m = Message(1);
    // A null queue or a null message is refused by both post and get.
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_PostMsg(nullptr, &m));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_PostMsg(ok.q, nullptr));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_GetMsg(nullptr, &m, 0));
    EXPECT_EQ(SYS_E_BAD_ARGUMENT, SysUtility_GetMsg(ok.q, nullptr, 0));
}

// ---- Allocation failures ----

// A lock, an event, a semaphore and a queue made, used and destroyed, with
// each allocation of that run failed in turn.

const int32_t kRunWrong = 0x7bad0002;

// The first failure's code; a queue that loses or reorders messages gives
// kRunWrong.
int32_t WaitablesRun()
{
    // If the lock cannot be created, the run returns at once and the lock pointer must still be
    // null.
    SysLock* lock = nullptr;
    int32_t rc = SysUtility_CreateLock(&lock);
    if (rc != SYS_OK) {
        EXPECT_EQ(nullptr, lock);
        return rc;
    }
    SysHandle* event = nullptr;
    SysHandle* semaphore = nullptr;
    MsgQueue* queue = nullptr;
    // Each create runs only if the previous one succeeded, so rc holds the first failure.
    rc = SysUtility_CreateEvent(&event, 0);
    if (rc == SYS_OK) {
        rc = SysUtility_CreateSemaphore(&semaphore, 0, 2);
    }
    if (rc == SYS_OK) {
        rc = SysUtility_CreateMsgQueue(&queue, 3);
    }
    if (rc == SYS_OK) {
        for (int32_t n = 1; n <= 3; ++n) {
            MsgQueueMessage m = Message(n);
            // Once a post fails, the later posts are skipped and rc keeps that failure.
            rc = rc != SYS_OK ? rc : SysUtility_PostMsg(queue, &m);
        }
        for (int32_t n = 1; n <= 3 && rc == SYS_OK; ++n) {
            MsgQueueMessage m{};
            // A failed get, or a message out of order, ends the loop with kRunWrong, a code the
            // allocation check below does not accept.
            rc = SysUtility_GetMsg(queue, &m, 0) == SYS_OK && m.kind == n ? SYS_OK : kRunWrong;
        }
    } else {
        // A create that failed must leave the queue pointer null.
        EXPECT_EQ(nullptr, queue);
    }
    // Cleanup runs on every path, so each destroy and close must accept a pointer that is still
    // null because its create failed or never ran.
    EXPECT_EQ(SYS_OK, SysUtility_DestroyMsgQueue(&queue));
    EXPECT_EQ(SYS_OK, SysUtility_CloseHandle(&semaphore));
    EXPECT_EQ(SYS_OK, SysUtility_CloseHandle(&event));
    EXPECT_EQ(SYS_OK, SysUtility_DestroyLock(&lock));
    return rc;
}

TEST(SysUtilityHeap, WaitablesAndQueueFailCleanlyAtEveryAllocation)
{
    // A clean run comes first, so every failure seen below is caused by the injected allocation
    // failure.
    ASSERT_EQ(SYS_OK, WaitablesRun());
    // Each run the helper reports must have hit its injected failure and left no block allocated.
    long total = ForEachAllocationFailure(WaitablesRun, [](long k, int32_t rc, const FailingHeap& heap) {
        EXPECT_TRUE(heap.Failed()) << "k=" << k;
        EXPECT_EQ(0u, heap.Live()) << "k=" << k;
        // Locks and queues report out of memory; events and semaphores -1.
        EXPECT_TRUE(rc == SYS_E_NO_MEMORY || rc == -1) << "k=" << k << " rc=" << std::hex << rc;
    });
    // Lock, event, semaphore, and the queue's block, lock and semaphore.
    EXPECT_EQ(6, total);
}

}  // namespace
