// Tests of the crash-dump writer: folder creation, and real crashes in forked
// children, checked by the dump's name, mode and contents and by the signal
// the child died of.
#include "SysCrashDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Only the test build of the writer has it.
extern "C" void SysCrashDumpTesting_FixClock(int64_t localSeconds, uint32_t tick);

// The crashing functions are exported so that the dump's backtrace names them.
// Each does something after its call, so the call is no tail call and its
// return address stays inside the function.
extern "C" {

volatile int g_afterCrash = 0;

// volatile on both the pointer and its target keeps the null write from being dropped. no_sanitize
// keeps address and undefined-behaviour checks out of this function, so the write is a plain store
// to address 0.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashDumpTest_NullWrite()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

__attribute__((noinline)) void CrashDumpTest_Abort()
{
    void (*volatile crash)() = abort;  // not noreturn, so not moved to a cold part
    crash();
    g_afterCrash = 1;
}

// Reached only through ThrowUncaught, where the exception escapes a noexcept call. std::terminate
// then runs and the process dies by SIGABRT, and the dump names the mangled type and the message.
__attribute__((noinline)) void CrashDumpTest_Throw()
{
    throw std::runtime_error("camera gone");
}

// UBSan would report the division itself and exit instead of trapping.
__attribute__((noinline, no_sanitize("undefined"))) void CrashDumpTest_DivideByZero()
{
    // volatile operands force the division to happen at run time. An integer divide by zero raises
    // SIGFPE, whose code 1 the crash table expects.
    volatile int numerator = 7;
    volatile int zero = 0;
    volatile int result = numerator / zero;
    (void)result;
}

__attribute__((noinline)) int CrashDumpTest_Recurse(int depth)
{
    // Each frame holds a 512-byte array and adds pad[0] after the call returns, so the recursion
    // is no tail call and every level takes stack until it runs out with SIGSEGV. depth % 512
    // keeps the write inside pad.
    volatile char pad[512];
    pad[depth % 512] = static_cast<char>(depth);
    if (depth == -1) {  // never: keeps the recursion from being an error
        return 0;
    }
    return CrashDumpTest_Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void CrashDumpTest_Trap()
{
    // On x86-64 this is an undefined instruction, so the process gets SIGILL.
    __builtin_trap();
}

__attribute__((noinline)) void CrashDumpTest_RaiseBus()
{
    // A signal sent by raise, not a fault, so the dump names a sender rather than a fault address.
    raise(SIGBUS);
    g_afterCrash = 1;
}

}  // extern "C"

namespace {

// Program name given to the handler; it must open the dump and appear in the dump's file name.
const char kName[] = "Quillmap";

// A zone with a half-hour offset and no daylight saving: a dump named in
// UTC, or with a rounded offset, shows.
struct TimeZoneEnvironment : ::testing::Environment {
    void SetUp() override
    {
        // In a POSIX TZ the sign is inverted, so this zone is UTC + 5:30. tzset applies it here,
        // and forked children inherit it.
        setenv("TZ", "<+0530>-5:30", 1);
        tzset();
    }
};
const auto* const g_timeZone = ::testing::AddGlobalTestEnvironment(new TimeZoneEnvironment);

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Permission bits, the special bits included. A failed stat gives 0, so a missing path fails a
// mode check instead of matching one.
unsigned Mode(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777u;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list through the error code. Names are sorted so
// that lists compare as vectors.
std::vector<std::string> ListDir(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The dump reads CLOCK_REALTIME; time() reads a coarse clock that can still
// show the last second just after the dump's clock turned.
time_t PreciseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// 14 digits, year to second, in local time: the same fields as the first two parts of a dump name,
// and fixed width, so string order is time order.
std::string LocalStamp(time_t when)
{
    tm local{};
    localtime_r(&when, &local);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// Runs body in a forked child that ends with _exit(0) when body returns;
// gives the wait status. No core files: the children crash on purpose.
int RunChild(const std::function<void()>& body)
{
    // Flushing first keeps output buffered before the fork from being written by both processes.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child sets a zero core limit, and _exit skips exit handlers and gtest's teardown in
        // the child.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        body();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "fork or wait failed";
        return -1;
    }
    return status;
}

std::string DescribeStatus(int status)
{
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    return "status " + std::to_string(status);
}

// The number after "label: " on its own line of the dump, or -1.
long DumpNumber(const std::string& dump, const std::string& label)
{
    size_t at = dump.find("\n" + label + ": ");
    if (at == std::string::npos) {
        return -1;
    }
    return std::strtol(dump.c_str() + at + label.size() + 3, nullptr, 10);
}

class CrashDumpTest : public ::testing::Test {
protected:
    // Every test runs in a fresh mkdtemp folder made its working directory, with umask 0 so the
    // modes seen are exactly those the code under test asks for. TearDown restores the mask and
    // the old directory before removing the folder.
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/crashdump.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable NUL-terminated copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        oldCwd_ = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        oldMask_ = umask(0);
    }

    void TearDown() override
    {
        umask(oldMask_);
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        std::error_code error;
        // The error_code form keeps a failed removal from throwing in TearDown.
        std::filesystem::remove_all(dir_, error);
    }

    void MakeFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << path;
    }

    std::string dir_;
    std::string oldCwd_;
    mode_t oldMask_ = 0;
};

// ---- Folder creation ----

struct MakeDirCase {
    const char* label;
    std::vector<std::string> dirs;   // made first
    std::vector<std::string> files;  // made first
    std::string path;                // "@" stands for the temp folder
    int32_t result;
    std::vector<std::string> madeDirs;  // must be folders of mode 0700 afterwards
    std::string absent;                 // must not exist afterwards
};

std::string Long(char c, size_t n)
{
    return std::string(n, c);
}

// Length259 is 200 + 1 + 58 = 259 characters and is made. Length260 adds one, is refused with
// SYS_E_BAD_ARGUMENT, and not even its first folder is made. FileAtTheEnd returns 0 when the last
// part is already a file, while FileInTheWay fails with SYS_E_MAKE_DIR.
const MakeDirCase kMakeDirCases[] = {
    {"MissingTail", {"A"}, {}, "A/B/Dumps", 0, {"A/B", "A/B/Dumps"}, ""},
    {"AllThere", {"A", "A/B", "A/B/Dumps"}, {}, "A/B/Dumps", 0, {}, ""},
    {"TrailingSeparator", {"A"}, {}, "A/B/", 0, {"A/B"}, ""},
    {"SingleRelative", {}, {}, "Logs", 0, {"Logs"}, ""},
    {"Absolute", {}, {}, "@/X/Y", 0, {"X", "X/Y"}, ""},
    {"DoubleSlashRoot", {}, {}, "/@/Z", 0, {"Z"}, ""},
    {"FileInTheWay", {}, {"F"}, "F/Dumps", SYS_E_MAKE_DIR, {}, ""},
    {"FileAtTheEnd", {"A"}, {"A/F"}, "A/F", 0, {}, ""},
    {"Length259",
     {},
     {},
     Long('a', 200) + "/" + Long('b', 58),
     0,
     {Long('a', 200) + "/" + Long('b', 58)},
     ""},
    {"Length260", {}, {}, Long('c', 200) + "/" + Long('d', 59), SYS_E_BAD_ARGUMENT, {}, Long('c', 200)},
};

class MakeDirTable : public CrashDumpTest, public ::testing::WithParamInterface<MakeDirCase> {};

TEST_P(MakeDirTable, CreatesMissingFolders)
{
    const MakeDirCase& c = GetParam();
    for (const std::string& d : c.dirs) {
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    }
    for (const std::string& f : c.files) {
        MakeFile(f, "x");
    }
    std::string path = c.path;
    // '@' becomes the temp folder's absolute path, so a leading '/' gives "//" at the root.
    // madeDirs stay relative to the working directory, which is that folder.
    size_t at = path.find('@');
    if (at != std::string::npos) {
        path.replace(at, 1, dir_);
    }
    EXPECT_EQ(SysUtility_MakeDirPath(path.c_str()), c.result) << path;
    for (const std::string& d : c.madeDirs) {
        EXPECT_EQ(Mode(d), 0700u) << d;
    }
    if (!c.absent.empty()) {
        EXPECT_FALSE(Exists(c.absent));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MakeDirTable, ::testing::ValuesIn(kMakeDirCases),
                         [](const ::testing::TestParamInfo<MakeDirCase>& info) { return info.param.label; });

TEST(CrashDumpArguments, NullTextsAreRefused)
{
    // With no handler installed in this process, SetCrashOptions still returns 0 for null options.
    // CrashFilter returns 0, the value FilterWritesOrRefuses shows when no dump is written.
    EXPECT_EQ(SysUtility_MakeDirPath(nullptr), SYS_E_BAD_ARGUMENT);
    EXPECT_EQ(SysUtility_InstallCrashHandler(nullptr, "Dumps"), SYS_E_BAD_ARGUMENT);
    EXPECT_EQ(SysUtility_InstallCrashHandler(kName, nullptr), SYS_E_BAD_ARGUMENT);
    EXPECT_EQ(SysUtility_SetCrashOptions(nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(SysUtility_SetCrashOptions(nullptr, nullptr, 1, 7), 0);
    // Nothing in this process installed the handler.
    EXPECT_EQ(SysUtility_CrashFilter(SIGSEGV, nullptr, nullptr), 0);
}

// ---- Real crashes ----

void OnWorker(void (*crash)())
{
    // Crashing on another thread makes the dump's thread number differ from its process number.
    std::thread worker(crash);
    worker.join();
}

void ThrowUncaught()
{
    // Nothing between here and the throw may catch it (gtest would).
    [&]() noexcept { CrashDumpTest_Throw(); }();
}

void OverflowStack()
{
    CrashDumpTest_Recurse(0);
}

struct CrashCase {
    const char* label;
    std::function<void()> crash;
    int signal;
    const char* frame;   // a function the backtrace must name
    const char* detail;  // a line fragment the dump must hold
    bool worker;
};

// Detail strings: a fault shows its address (zero, in 16 hex digits, for the null write), a signal
// sent by abort or raise shows its sender, and the divide shows code 1.
const CrashCase kCrashCases[] = {
    {"NullWrite", CrashDumpTest_NullWrite, SIGSEGV, "CrashDumpTest_NullWrite",
     "fault address: 0x0000000000000000", false},
    {"Abort", CrashDumpTest_Abort, SIGABRT, "CrashDumpTest_Abort", "sent by process: ", false},
    {"UncaughtException", ThrowUncaught, SIGABRT, "CrashDumpTest_Throw",
     "uncaught exception St13runtime_error: camera gone", false},
    {"DivideByZero", CrashDumpTest_DivideByZero, SIGFPE, "CrashDumpTest_DivideByZero", "code: 1\n", false},
    {"StackOverflow", OverflowStack, SIGSEGV, "CrashDumpTest_Recurse", "fault address: 0x", false},
    {"IllegalInstruction", CrashDumpTest_Trap, SIGILL, "CrashDumpTest_Trap", "rip 0x", false},
    {"RaisedBusError", CrashDumpTest_RaiseBus, SIGBUS, "CrashDumpTest_RaiseBus", "sent by process: ", false},
    {"WorkerThread", [] { OnWorker(CrashDumpTest_NullWrite); }, SIGSEGV, "CrashDumpTest_NullWrite",
     "fault address: 0x0000000000000000", true},
};

class CrashTable : public CrashDumpTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTable, WritesOneDumpAndDiesBySignal)
{
    const CrashCase& c = GetParam();
    std::string folder = dir_ + "/App/Dumps";
    ASSERT_EQ(mkdir((dir_ + "/App").c_str(), 0755), 0);
    std::string before = LocalStamp(PreciseNow());
    // The child exits with 3 if installing or configuring the handler fails, which shows as "exit
    // 3" instead of a signal.
    int status = RunChild([&] {
        if (SysUtility_InstallCrashHandler(kName, folder.c_str()) != 0 ||
            SysUtility_SetCrashOptions(nullptr, nullptr, 0, 0) != 0) {
            _exit(3);
        }
        c.crash();
    });
    std::string after = LocalStamp(PreciseNow());
    // After writing the dump, the handler must still let the child die of the original signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);

    EXPECT_EQ(Mode(folder), 0700u);
    std::vector<std::string> names = ListDir(folder);
    ASSERT_EQ(names.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(names[0], match, std::regex(R"(^(\d{8})_(\d{6})\d{3}_Quillmap\.dmp$)")))
        << names[0];
    // Joins the eight date digits and six time digits into LocalStamp's 14-digit form. The three
    // digits after them are not compared, and the stamp must fall between the times read before
    // and after the child.
    std::string stamp = match[1].str() + match[2].str();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);

    std::string path = folder + "/" + names[0];
    EXPECT_EQ(Mode(path), 0600u);
    std::string dump = ReadFile(path);
    EXPECT_EQ(dump.rfind("Quillmap crash dump\n", 0), 0u);
    std::string signalLine = "\nsignal: " + std::to_string(c.signal) + " ";
    EXPECT_NE(dump.find(signalLine), std::string::npos) << dump;
    EXPECT_NE(dump.find(c.detail), std::string::npos) << c.detail << "\n" << dump;
    EXPECT_NE(dump.find("\nregisters:\n  r8 0x"), std::string::npos);
    size_t backtrace = dump.find("\nbacktrace:\n");
    size_t maps = dump.find("\nmemory map:\n");
    ASSERT_NE(backtrace, std::string::npos);
    ASSERT_NE(maps, std::string::npos);
    // The frame is searched for only between the backtrace and memory map headings.
    EXPECT_NE(dump.substr(backtrace, maps - backtrace).find(c.frame), std::string::npos) << dump;
    EXPECT_NE(dump.find("test_CrashDump\n", maps), std::string::npos) << "the map lists the program";

    long process = DumpNumber(dump, "process");
    long thread = DumpNumber(dump, "thread");
    EXPECT_GT(process, 0);
    // On Linux the main thread's id equals the process id, so the two differ only in the worker
    // case.
    EXPECT_EQ(thread != process, c.worker) << "process " << process << ", thread " << thread;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashTable, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.label; });

// ---- Where the dump goes, and when none is written ----

struct FolderCase {
    const char* label;
    std::string folder;  // given to the handler; the child works in the temp folder
    std::string made;    // where the dump must land, or "" for none
    std::string absent;  // must not exist afterwards
};

// folder + "/" + 18 + "_" + "Quillmap" + ".dmp": 32 characters besides the folder.
const FolderCase kFolderCases[] = {
    {"Nested", "A/B/Dumps", "A/B/Dumps", ""},        {"EmptyMeansLogs", "", "Logs", ""},
    {"Path259", Long('p', 227), Long('p', 227), ""}, {"Path260Refused", Long('q', 228), "", Long('q', 228)},
    {"FolderBlocked", "F/Dumps", "", "F/Dumps"},
};

class FolderTable : public CrashDumpTest, public ::testing::WithParamInterface<FolderCase> {};

// The child calls CrashFilter directly, with SIGSEGV and null info and context, and exits with its
// result: 1 when a dump was written, 0 when none was. With 32 characters besides the folder, 227
// p's make 259 and pass, while 228 q's make 260 and are refused without the folder being made.
TEST_P(FolderTable, FilterWritesOrRefuses)
{
    const FolderCase& c = GetParam();
    MakeFile("F", "in the way");
    int status = RunChild([&] {
        SysUtility_InstallCrashHandler(kName, c.folder.c_str());
        _exit(SysUtility_CrashFilter(SIGSEGV, nullptr, nullptr));
    });
    ASSERT_TRUE(WIFEXITED(status)) << DescribeStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), c.made.empty() ? 0 : 1);
    if (!c.made.empty()) {
        std::vector<std::string> names = ListDir(c.made);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(^\d{8}_\d{9}_Quillmap\.dmp$)"))) << names[0];
    }
    if (!c.absent.empty()) {
        EXPECT_FALSE(Exists(c.absent));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderTable, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

// A folder that cannot be made blocks the dump but not the death: the child still dies of SIGSEGV,
// and F stays the only entry.
TEST_F(CrashDumpTest, UnwritableFolderStillDiesBySignal)
{
    MakeFile("F", "in the way");
    int status = RunChild([] {
        SysUtility_InstallCrashHandler(kName, "F/Dumps");
        CrashDumpTest_NullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"F"});
}

// ---- Names from a fixed clock ----

int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // timegm reads the fields as UTC, so the result is the wall-clock time as a seconds count with
    // no zone offset applied. The names below must show these fields unchanged under the +5:30
    // zone.
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

struct NameCase {
    int64_t localSeconds;
    uint32_t tick;
    const char* name;
};

// The tick fills the last three digits, zero-padded and taken modulo 1000: 7 gives 007 and 1042
// gives 042. The cases include a leap day, the epoch, and the first of March in a century year.
const NameCase kNameCases[] = {
    {LocalSeconds(2026, 12, 14, 6, 44, 37), 123, "20261214_064437123_Quillmap.dmp"},
    {LocalSeconds(2024, 2, 29, 23, 59, 59), 7, "20240229_235959007_Quillmap.dmp"},
    {LocalSeconds(1970, 1, 1, 0, 0, 0), 0, "19700101_000000000_Quillmap.dmp"},
    {LocalSeconds(2100, 3, 1, 0, 0, 0), 999, "21000301_000000999_Quillmap.dmp"},
    {LocalSeconds(2000, 2, 29, 12, 5, 9), 1042, "20000229_120509042_Quillmap.dmp"},
};

TEST_F(CrashDumpTest, NamesFollowTheLocalDateAndTick)
{
    for (size_t i = 0; i < sizeof kNameCases / sizeof kNameCases[0]; ++i) {
        const NameCase& c = kNameCases[i];
        std::string folder = dir_ + "/case" + std::to_string(i);
        // Each case writes into its own folder, so one listing holds exactly one name.
        int status = RunChild([&] {
            SysUtility_InstallCrashHandler(kName, folder.c_str());
            SysCrashDumpTesting_FixClock(c.localSeconds, c.tick);
            CrashDumpTest_NullWrite();
        });
        EXPECT_TRUE(WIFSIGNALED(status)) << i << ": " << DescribeStatus(status);
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{c.name}) << i;
    }
}

// Both children use the same fixed clock and tick 999. The second finds that name taken and moves
// the tick on, modulo 1000, to 000, leaving the first file's contents as they were.
TEST_F(CrashDumpTest, SecondCrashInTheSameMillisecondKeepsTheFirst)
{
    std::string folder = dir_ + "/Dumps";
    int64_t when = LocalSeconds(2026, 12, 14, 6, 44, 37);
    auto crash = [&] {
        SysUtility_InstallCrashHandler(kName, folder.c_str());
        SysCrashDumpTesting_FixClock(when, 999);
        CrashDumpTest_NullWrite();
    };
    int status = RunChild(crash);
    ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
    std::string firstPath = folder + "/20261214_064437999_Quillmap.dmp";
    std::string first = ReadFile(firstPath);
    ASSERT_FALSE(first.empty());

    status = RunChild(crash);
    ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // The tick part moves on (and wraps) to the next free name.
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"20261214_064437000_Quillmap.dmp",
                                                         "20261214_064437999_Quillmap.dmp"}));
    EXPECT_EQ(ReadFile(firstPath), first);
}

// All 1000 tick values of that second are taken, so the child finds no free name. It still dies of
// SIGSEGV, and every file keeps its "earlier" contents with none added.
TEST_F(CrashDumpTest, NoFreeNameWritesNothing)
{
    std::string folder = dir_ + "/Dumps";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (int tick = 0; tick < 1000; ++tick) {
        char name[64];
        snprintf(name, sizeof name, "/20261214_064437%03d_Quillmap.dmp", tick);
        MakeFile(folder + name, "earlier");
    }
    int status = RunChild([&] {
        SysUtility_InstallCrashHandler(kName, folder.c_str());
        SysCrashDumpTesting_FixClock(LocalSeconds(2026, 12, 14, 6, 44, 37), 500);
        CrashDumpTest_NullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << DescribeStatus(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::vector<std::string> names = ListDir(folder);
    ASSERT_EQ(names.size(), 1000u);
    for (const std::string& name : names) {
        ASSERT_EQ(ReadFile(folder + "/" + name), "earlier") << name;
    }
}

}  // namespace
