// The window tests' bounds: a dialog nobody can answer, a wait a modal loop
// holds, a test stuck where no loop runs, each fails within its bound with
// what the screen showed; keys that answer Save As are sure; the tests run
// apart from any desktop session.
#include "ViewWindowTest.h"

#include "PictureOracle.h"
#include "TestWatchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <gio/gio.h>
// The settings backend is the toolkit's business; the test reads which it is.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib.h>

#include <X11/Xlib.h>

#include <wx/dir.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

class Watchdog : public CViewWindowTest {
protected:
    void SetUp() override
    {
        CViewWindowTest::SetUp();
        OpenWindow(TexturedPicture(640, 640), TexturedPicture(640, 640));
        ASSERT_FALSE(HasFatalFailure());
        // Work to save: one pair.
        AddAt(0, 120, 130);
        ASSERT_TRUE(frame->HasUnsavedChanges());
        WaitForThePointer();
    }
    std::string NextPath(const std::string& name) const
    {
        return (folder + std::to_string(saves + 1) + "-" + name).ToStdString();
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
    // The path with the first letter of its file name typed twice.
    auto doubledOf = [](const std::string& p) {
        const size_t k = p.rfind('/') + 3;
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
        // Whether the failure says what the screen showed, for the path.
        std::function<bool(const std::string& failures, const std::string& path)> says;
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
        const std::string path = NextPath(c.name);
        if (c.name == "exists.clf")
            std::ofstream(path) << "the file before";
        const auto start = Clock::now();
        std::string failures;
        {
            CFailures seen;
            SaveAsByKeys(c.name, c.typing);
            failures = seen.All();
            EXPECT_TRUE(seen.Tripped()) << failures;
        }
        // Well inside the wait's own 60 s cap: the watchdog ended it.
        EXPECT_LT(Clock::now() - start, seconds(45)) << failures;
        EXPECT_NE(failures.find("\"Save As\""), std::string::npos) << failures;
        EXPECT_TRUE(c.says(failures, path)) << failures;
        EXPECT_FALSE(ServerHasWindowNamed("Save As")) << "the dialog was left open";
        EXPECT_TRUE(frame->HasUnsavedChanges());
        if (c.name == "exists.clf")
            EXPECT_EQ(ReadAll(path), "the file before");
        else
            EXPECT_FALSE(wxFileName::FileExists(path));
        EXPECT_FALSE(wxFileName::FileExists(doubledOf(path)));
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
    SaveAsByKeys("once.clf", [&](int attempt, const std::string& p) {
        typings = attempt;
        return attempt == 1 ? p.substr(0, p.size() - 4) + "oo.clf" : p;
    });
    EXPECT_EQ(typings, 2);
    EXPECT_TRUE(wxFileName::FileExists(path));
    EXPECT_FALSE(wxFileName::FileExists(path.substr(0, path.size() - 4) + "oo.clf"));
    EXPECT_EQ(FilePoints(path)[0].size(), 1u);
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
    const auto start = Clock::now();
    bool returned = true;
    std::string failures;
    {
        CFailures seen;
        returned = PumpUntil([] { return false; }, seconds(3));
        failures = seen.All();
        EXPECT_TRUE(seen.Has("a wait of 3 s did not end")) << failures;
    }
    EXPECT_FALSE(returned);
    EXPECT_LT(Clock::now() - start, seconds(45));
    EXPECT_NE(failures.find("\"Nobody answers\""), std::string::npos) << failures;
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(box->IsModal());
    box->Destroy();
    TestWatchdog::Reset();
}

// A test that drives a dialog from inside its loop is moving, however long
// the dialog stays up.
TEST_F(Watchdog, ADialogDrivenFromInsideIsNotStuck)
{
    CDialogBound bound(seconds(3));
    wxDialog* box = new wxDialog(frame, wxID_ANY, "Driven");
    int steps = 0;
    frame->CallAfter([&] {
        PumpUntil([&] { return box->IsModal(); });
        for (; steps < 4; ++steps) {
            const auto step = Clock::now() + std::chrono::milliseconds(1500);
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
    EXPECT_EQ(steps, 4);
    box->Destroy();
}

// Waits that keep running out stop the test before their caps add up.
TEST_F(Watchdog, WaitsThatRanOutTooLongInAllStopTheTest)
{
    TestWatchdog::SetRanOutBudget(seconds(3));
    std::string failures;
    bool last = true;
    Clock::duration lastTook{};
    {
        CFailures seen;
        for (int i = 0; i < 2; ++i)
            PumpUntil([] { return false; }, seconds(2));
        EXPECT_TRUE(TestWatchdog::Tripped());
        const auto start = Clock::now();
        last = PumpUntil([] { return false; }, seconds(30));
        lastTook = Clock::now() - start;
        failures = seen.All();
    }
    TestWatchdog::SetRanOutBudget(seconds(150));
    EXPECT_FALSE(last);
    EXPECT_LT(lastTook, seconds(10)) << "a stopped test's wait ran on";
    EXPECT_NE(failures.find("ran out for 4 s in all"), std::string::npos) << failures;
    TestWatchdog::Reset();
}

namespace {
// Stands where no loop runs, for the last resort to find in the stacks.
__attribute__((noinline)) void BlockedOnPurpose()
{
    std::this_thread::sleep_for(std::chrono::minutes(10));
}
}  // namespace

// The test runs itself again in a program of its own, which gets stuck.
TEST(LastResort, AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout)
{
    if (getenv("VM_STUCK_ON_PURPOSE") != nullptr) {
        BlockedOnPurpose();
        return;
    }
    // Its timeout 45 s: the last resort goes off 5 s in.
    const std::string command =
        "VM_STUCK_ON_PURPOSE=1 VM_TEST_TIMEOUT=45 VM_TEST_START= /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=LastResort.AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout "
        "2>&1";
    const auto start = Clock::now();
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, child)) > 0)
        output.append(buffer, n);
    int status = pclose(child);
    EXPECT_LT(Clock::now() - start, seconds(45)) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << "\n" << output;
    EXPECT_NE(
        output.find("test watchdog: LastResort.AProgramStuckWhereNoLoopRunsPrintsEveryStackBeforeItsTimeout "
                    "is still running"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("Thread 1"), std::string::npos) << output;
    EXPECT_NE(output.find("BlockedOnPurpose"), std::string::npos) << output;
}
