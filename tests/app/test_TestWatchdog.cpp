// The window tests' bounds: a dialog nobody can answer, a wait a modal loop
// holds, a test stuck where no loop runs, each fails within its bound with
// what the screen showed; keys that answer Save As are sure; the tests run
// apart from any desktop session.
#include "ViewWindowTest.h"

#include "PictureOracle.h"
#include "SaveAsTypist.h"
#include "TestWatchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <gio/gio.h>
// The settings backend is the toolkit's business; the test reads which it is.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib.h>

#include <gdk/gdkx.h>

#include <X11/Xlib.h>

#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The failures recorded while it lives, kept from the test's own result.
class CFailures {
public:
    CFailures() : reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results)
    {}
    std::string All() const
    {
        std::string out;
        for (int i = 0; i < results.size(); ++i)
            out += std::string(results.GetTestPartResult(i).message()) + "\n";
        return out;
    }
    bool Has(const std::string& text) const { return All().find(text) != std::string::npos; }
    bool Tripped() const { return Has("test watchdog: "); }

private:
    testing::TestPartResultArray results;
    testing::ScopedFakeTestPartResultReporter reporter;
};

// The dialog bound for one test.
class CDialogBound {
public:
    explicit CDialogBound(std::chrono::milliseconds bound) : previous(TestWatchdog::SetDialogBound(bound)) {}
    ~CDialogBound() { TestWatchdog::SetDialogBound(previous); }

private:
    std::chrono::milliseconds previous;
};

std::vector<wxString> ClfFilesIn(const wxString& folder)
{
    std::vector<wxString> files;
    wxArrayString found;
    wxDir::GetAllFiles(folder, &found, "*.clf", wxDIR_FILES | wxDIR_HIDDEN);
    for (const wxString& f : found)
        files.push_back(f);
    return files;
}

class Watchdog : public CSaveAsWindowTest {
protected:
    std::string NextName(const std::string& name) const { return std::to_string(saves + 1) + "-" + name; }
    std::string NextPath(const std::string& name) const { return (folder + NextName(name)).ToStdString(); }
    // Ctrl+Shift+S on the window, the file name typed into the dialog.
    std::string SaveAsTypingName(const std::string& name, CSaveAsTypist::Typing typing = {})
    {
        const std::string typed = NextName(name);
        const std::string path = NextPath(name);
        ++saves;
        lastSaved = path;
        std::string title = frame->GetTitle().ToStdString();
        EXPECT_TRUE(ServerHasWindowNamed(title, true)) << title;
        CSaveAsTypist typist(typed, std::move(typing));
        EXPECT_TRUE(PressKeyOnScreen({"Control_L", "Shift_L"}, "s"));
        bool saved = PumpUntil([&] {
            return typist.Typed() && !ServerHasWindowNamed("Save As") && wxFileName::FileExists(path) &&
                   !frame->HasUnsavedChanges();
        });
        EXPECT_TRUE(saved) << name << ": "
                           << (typist.Attempts() == 0 ? "the dialog never came"
                                                      : "typed " + std::to_string(typist.Attempts()) +
                                                            " times, the entry held \"" + typist.Held() +
                                                            "\"" + (typist.Typed() ? ", then Return" : ""));
        if (typist.Attempts() > 0) {
            EXPECT_EQ(wxFileName::DirName(typist.Folder()).GetPath(), wxFileName::DirName(folder).GetPath())
                << name << ": typed into another folder";
        }
        return ReadAll(path);
    }
};

}  // namespace

TEST(PrivateSession, TheServerRepeatsNoKey)
{
    if (getenv("VM_USE_DISPLAY") != nullptr && std::string(getenv("VM_USE_DISPLAY")) == "1")
        GTEST_SKIP() << "on the caller's display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XKeyboardState state;
    XGetKeyboardControl(display, &state);
    XCloseDisplay(display);
    EXPECT_EQ(state.global_auto_repeat, AutoRepeatModeOff);
}

TEST(PrivateSession, SettingsStayInMemoryAndNoSessionBusAnswers)
{
    GSettingsBackend* backend = g_settings_backend_get_default();
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend");
    g_object_unref(backend);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_EQ(bus, nullptr);
    if (bus != nullptr)
        g_object_unref(bus);
    if (error != nullptr)
        g_error_free(error);
    // Home and temporary files are the test program's own.
    const std::string home = getenv("HOME");
    const std::string tmp = getenv("TMPDIR");
    EXPECT_EQ(tmp.rfind(home, 0), 0u) << tmp << " is not inside " << home;
    EXPECT_EQ(wxFileName::GetTempDir().ToStdString(), tmp);
}

TEST(PrivateSession, AToolkitWarningFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(g_warning("a warning on purpose"), "toolkit warning");
}

// Every way the typing can go wrong, the dialog unanswerable: the test fails
// long before its wait's cap, the failure names the dialog and what it held,
// and nothing is saved anywhere.
TEST_F(Watchdog, ASaveAsNobodyCanAnswerFailsWithinItsBound)
{
    // The name with the first letter after its number typed twice.
    auto doubledOf = [](const std::string& p) {
        const size_t k = p.find('-') + 1;
        return p.substr(0, k) + p[k] + p.substr(k);
    };
    // What the failure says the file chooser's entry held.
    auto entryIn = [](const std::string& failures) {
        const std::string mark = "entry \"";
        const size_t from = failures.find(mark);
        if (from == std::string::npos)
            return std::string();
        const size_t start = from + mark.size();
        return failures.substr(start, failures.find('"', start) - start);
    };
    struct Case {
        const char* what;
        std::string name;
        CSaveAsTypist::Typing typing;
        // Whether the failure says what the screen showed, for the name typed.
        std::function<bool(const std::string& failures, const std::string& name)> says;
    };
    auto saying = [](const std::string& text) {
        return [text](const std::string& failures, const std::string&) {
            return failures.find(text) != std::string::npos;
        };
    };
    std::vector<Case> cases = {
        {"keys lost on their way", "lost.clf", [](int, const std::string&) { return std::string(); },
         saying("[\"Save As\" modal")},
        // The entry holds the doubled path, or as much of it as a loaded
        // machine has typed by then.
        {"a key doubled every time", "doubled.clf", [&](int, const std::string& p) { return doubledOf(p); },
         [&](const std::string& failures, const std::string& p) {
             const std::string held = entryIn(failures);
             return !held.empty() && doubledOf(p).rfind(held, 0) == 0;
         }},
        {"a name that exists", "exists.clf", {}, saying("already exists")},
        {"a folder that cannot be shown", "missing/x.clf", {}, saying("a box of the toolkit's own")},
    };
    const std::vector<wxString> inWorkingFolder = ClfFilesIn(wxFileName::GetCwd());
    CDialogBound bound(seconds(10));
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = NextName(c.name);
        const std::string path = NextPath(c.name);
        if (c.name == "exists.clf")
            std::ofstream(path) << "the file before";
        std::string failures;
        {
            CFailures seen;
            SaveAsTypingName(c.name, c.typing);
            failures = seen.All();
            EXPECT_TRUE(seen.Tripped()) << failures;
        }
        // The watchdog ended the wait, not the wait's own cap.
        EXPECT_EQ(TestWatchdog::RanOut().count(), 0) << failures;
        EXPECT_NE(failures.find("\"Save As\""), std::string::npos) << failures;
        EXPECT_TRUE(c.says(failures, name)) << failures;
        EXPECT_FALSE(ServerHasWindowNamed("Save As")) << "the dialog was left open";
        EXPECT_TRUE(frame->HasUnsavedChanges());
        if (c.name == "exists.clf")
            EXPECT_EQ(ReadAll(path), "the file before");
        else
            EXPECT_FALSE(wxFileName::FileExists(path));
        EXPECT_FALSE(wxFileName::FileExists(folder + doubledOf(name)));
        // A stopped test's later dialogs do not wait either; the next case
        // starts as a new test would.
        TestWatchdog::Reset();
    }
    EXPECT_EQ(ClfFilesIn(wxFileName::GetCwd()), inWorkingFolder)
        << "a file was saved into the working folder";
}

TEST_F(Watchdog, KeysDoubledOnceAreTypedAgainAndTheFileIsSaved)
{
    const std::string path = NextPath("once.clf");
    int typings = 0;
    SaveAsTypingName("once.clf", [&](int attempt, const std::string& p) {
        typings = attempt;
        return attempt == 1 ? p.substr(0, p.size() - 4) + "oo.clf" : p;
    });
    EXPECT_EQ(typings, 2);
    EXPECT_TRUE(wxFileName::FileExists(path));
    EXPECT_FALSE(wxFileName::FileExists(path.substr(0, path.size() - 4) + "oo.clf"));
    EXPECT_EQ(FilePoints(path)[0].size(), 2u);
}

// A wait whose cap passes while a modal dialog runs inside it.
TEST_F(Watchdog, AWaitAModalLoopHoldsFailsAtItsCap)
{
    CDialogBound bound(seconds(600));
    wxDialog* box = new wxDialog(frame, wxID_ANY, "Nobody answers");
    box->SetSizer(new wxBoxSizer(wxVERTICAL));
    box->GetSizer()->Add(new wxStaticText(box, wxID_ANY, "a box on purpose"));
    int result = 0;
    frame->CallAfter([&] { result = box->ShowModal(); });
    bool returned = true;
    std::string failures;
    {
        CFailures seen;
        returned = PumpUntil([] { return false; }, seconds(3));
        failures = seen.All();
        EXPECT_TRUE(seen.Has("a wait of 3 s did not end")) << failures;
    }
    EXPECT_FALSE(returned);
    EXPECT_NE(failures.find("\"Nobody answers\""), std::string::npos) << failures;
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(box->IsModal());
    box->Destroy();
    TestWatchdog::Reset();
}

// A test that drives a dialog from inside its loop is moving, however long
// the dialog stays up: each step begins a wait, a second apart, until the
// dialog has been up well past the bound.
TEST_F(Watchdog, ADialogDrivenFromInsideIsNotStuck)
{
    const seconds kBound(10);
    CDialogBound bound(kBound);
    wxDialog* box = new wxDialog(frame, wxID_ANY, "Driven");
    int steps = 0;
    frame->CallAfter([&] {
        PumpUntil([&] { return box->IsModal(); });
        const auto shown = Clock::now();
        for (; Clock::now() - shown < kBound + seconds(3); ++steps) {
            const auto step = Clock::now() + seconds(1);
            PumpUntil([&] { return Clock::now() > step; });
        }
        box->EndModal(wxID_OK);
    });
    std::string failures;
    int result = 0;
    {
        CFailures seen;
        result = box->ShowModal();
        failures = seen.All();
    }
    EXPECT_EQ(failures, "");
    EXPECT_EQ(result, wxID_OK);
    EXPECT_GE(steps, 2);
    box->Destroy();
}

// Waits that keep running out stop the test before their caps add up; polls
// that run out, however many, are no stall.
TEST_F(Watchdog, WaitsThatRanOutTooLongInAllStopTheTestButPollsDoNot)
{
    const auto budget = TestWatchdog::SetRanOutBudget(seconds(3));
    std::string failures;
    bool tripped = true;
    bool last = true;
    int lastTries = 0;
    {
        CFailures seen;
        for (int i = 0; i < 3; ++i)
            PollUntil([] { return false; }, seconds(2));
        tripped = TestWatchdog::Tripped();
        for (int i = 0; i < 2; ++i)
            PumpUntil([] { return false; }, seconds(2));
        EXPECT_TRUE(TestWatchdog::Tripped());
        // A stopped test's wait gives up at its first look.
        last = PumpUntil(
            [&] {
                ++lastTries;
                return false;
            },
            seconds(30));
        failures = seen.All();
    }
    TestWatchdog::SetRanOutBudget(budget);
    EXPECT_FALSE(tripped) << "polls that ran out stopped the test";
    EXPECT_FALSE(last);
    EXPECT_EQ(lastTries, 1) << "a stopped test's wait ran on";
    EXPECT_NE(failures.find("its waits ran out for 4 s in all"), std::string::npos) << failures;
    TestWatchdog::Reset();
}

namespace {

// Where a program stuck on purpose stands, for the last resort to find in the
// stacks: no loop runs in any of them.
__attribute__((noinline)) void BlockedOnPurpose()
{
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

// The barrier after each call keeps an optimised build from making it a
// tail call, which would take this frame off the stack.
__attribute__((noinline)) void BlockedOnALock(std::mutex& held)
{
    held.lock();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void BlockedOnAGrabbedServer()
{
    XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    asm volatile("" ::: "memory");
}

// Another client of the program's X server grabs it: from then on the server
// answers that client alone. The connection stays open, and the grab with it.
bool GrabTheServer()
{
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr)
        return false;
    XGrabServer(other);
    XSync(other, False);
    return true;
}

// The stuck program: one of the above, chosen by VM_STUCK_ON_PURPOSE.
void GetStuck(const std::string& how)
{
    if (how == "asleep") {
        BlockedOnPurpose();
    } else if (how == "lock") {
        static std::mutex held;
        std::thread([] {
            held.lock();
            std::this_thread::sleep_for(std::chrono::minutes(10));
        }).detach();
        // The other thread has it once a try fails.
        while (held.try_lock()) {
            held.unlock();
            std::this_thread::yield();
        }
        BlockedOnALock(held);
    } else if (how == "grab") {
        // A window up on the server, then another client grabs the server a
        // moment in, and the next round trip waits for it.
        wxFrame* window = new wxFrame(nullptr, wxID_ANY, "Grabbed");
        window->Show();
        PumpUntil([&] { return ServerHasWindowNamed("Grabbed"); });
        std::atomic<bool> grabbed{false};
        std::thread([&grabbed] {
            if (!GrabTheServer())
                return;
            grabbed = true;
            std::this_thread::sleep_for(std::chrono::minutes(10));
        }).detach();
        while (!grabbed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BlockedOnAGrabbedServer();
    }
}

// VM_STUCK_ON_PURPOSE=start: this run, before its main(), is the other
// client, which grabs the X server and only then starts the program (this
// test again), so that the program's toolkit meets a grabbed server as it
// starts. It ends with the program's status.
__attribute__((constructor)) void GrabTheServerThenStart()
{
    const char* how = getenv("VM_STUCK_ON_PURPOSE");
    if (how == nullptr || std::string(how) != "start")
        return;
    if (!GrabTheServer()) {
        std::fprintf(stderr, "cannot grab the X server\n");
        std::_Exit(1);
    }
    // Had the program got through its start, it would find no way to get
    // stuck and pass: its status 0 fails the case.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("VM_STUCK_ON_PURPOSE=", 0) != 0)
            environment.push_back(*e);
    }
    environment.push_back("VM_STUCK_ON_PURPOSE=started");
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const char* argv[] = {
        "/proc/self/exe",
        "--gtest_filter=LastResort.AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout", nullptr};
    pid_t program = 0;
    if (posix_spawn(&program, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start the program\n");
        std::_Exit(1);
    }
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

bool IsEmptyFolder(const wxString& path)
{
    wxDir dir(path);
    wxString name;
    return dir.IsOpened() && !dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
}

}  // namespace

// A program whose main thread is stuck where no loop runs, however it got
// there, even while its toolkit starts, prints every thread's stack and ends
// before its timeout, and leaves no private folder behind. Each case runs this
// test again as a window test program of its own (its own X server), which
// gets stuck, under the timeout it is told, as ctest would run it: a last
// resort that goes off too late loses to that timeout.
TEST(LastResort, AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout)
{
    if (const char* how = getenv("VM_STUCK_ON_PURPOSE")) {
        GetStuck(how);
        return;
    }
    struct Case {
        const char* how;
        // Whom the last resort names as still running.
        const char* who;
        const char* where;
        // What it says beside the stacks.
        const char* says;
    };
    struct Run {
        wxString tmp;
        int status = -1;
        std::string output;
    };
    const char* const self = "LastResort.AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout";
    std::vector<Case> cases = {
        {"asleep", self, "BlockedOnPurpose", "the X server's keyboard focus"},
        {"lock", self, "BlockedOnALock", "the X server's keyboard focus"},
        {"grab", self, "BlockedOnAGrabbedServer", "the X server did not say where its focus is within 5 s"},
        // The server grabbed before the program starts: the toolkit's start
        // waits on it (XOpenDisplay under gtk_init_check), before any test.
        {"start", "test_TestWatchdog (no test yet)", "gtk_init_check",
         "the X server did not say where its focus is within 5 s"},
    };
    const char* source = getenv("VM_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string program = "/proc/" + std::to_string(getpid()) + "/exe";
    // Its timeout 60 s: the last resort goes off 20 s after its start.
    const std::string timeout = "60";
    std::vector<Run> results(cases.size());
    for (Run& r : results) {
        r.tmp = wxFileName::CreateTempFileName("last-resort");
        wxRemoveFile(r.tmp);
        ASSERT_TRUE(wxFileName::Mkdir(r.tmp));
    }
    std::vector<std::thread> runs;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        Run& r = results[k];
        const std::string out = (r.tmp + ".out").ToStdString();
        // The timeout counts from before with-display.sh, as ctest's does;
        // its status is 124, not the last resort's 3.
        const std::string command = "env -u VM_USE_DISPLAY VM_STUCK_ON_PURPOSE=" + std::string(c.how) +
                                    " VM_TEST_TIMEOUT=" + timeout + " TMPDIR='" + r.tmp.ToStdString() +
                                    "' timeout -k 5 " + timeout + " '" + source + "/tests/with-display.sh' " +
                                    program + " --gtest_filter=" + self + " >'" + out + "' 2>&1";
        runs.emplace_back([&r, command, out] {
            r.status = std::system(command.c_str());
            r.output = ReadAll(out);
            std::remove(out.c_str());
        });
    }
    for (std::thread& t : runs)
        t.join();
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Run& r = results[k];
        SCOPED_TRACE(c.how);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 3)
            << "status " << (WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1)
            << " (124: its timeout ended it first)\n"
            << r.output;
        EXPECT_NE(r.output.find("test watchdog: " + std::string(c.who) + " is still running"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Thread 1"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.where), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_TRUE(IsEmptyFolder(r.tmp)) << "its private folder was left in " << r.tmp;
        RemoveFolder(r.tmp.ToStdString());
    }
}
