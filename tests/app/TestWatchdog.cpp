// The window tests' watchdog: what makes no progress fails within its bound,
// with what the screen showed, instead of at ctest's timeout with nothing.
#include "TestWatchdog.h"

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace TestWatchdog {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// A wait past its cap by this much, with a loop running inside its own pump
// round, is not coming back by itself: its own check runs after every round.
const milliseconds kWaitGrace(2000);
// However the loop inside is run.
const milliseconds kWaitGraceAnyway(30000);
// The last resort goes off this long before ctest's timeout: time for gdb
// to print every stack.
const seconds kLastResortMargin(40);
// How long the last resort waits for the X server to say where its focus is:
// a server another client grabbed answers nobody.
const seconds kServerFocusBound(5);

std::string Quoted(const char* text)
{
    return std::string("\"") + (text ? text : "") + "\"";
}

// The program's own name: one stuck while it starts has no test yet.
std::string ProgramName()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "the test program";
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

long SecondsOf(Clock::duration d)
{
    return static_cast<long>(duration_cast<seconds>(d).count());
}

}  // namespace

struct State {
    struct Shown {
        wxDialog* dialog;
        Clock::time_point since;
    };
    std::vector<Wait*> waits;
    std::vector<Shown> dialogs;
    // The last wait begun: a test that drives a dialog from inside its loop
    // is moving.
    Clock::time_point lastWaitBegun;
    milliseconds dialogBound{90000};
    // Waits that ran out for this long in all: the test is stuck, whatever
    // it goes on to wait for.
    milliseconds ranOutBudget{150000};
    milliseconds ranOut{0};
    bool tripped = false;
    bool inTest = false;
    // Toolkit boxes the test answers itself, and since when each is up.
    int toolkitBoxesAnswered = 0;
    std::map<GtkWindow*, Clock::time_point> toolkitBoxesSeen;

    static State& Get()
    {
        static State state;
        return state;
    }
    static bool Overdue(const Wait& w, Clock::time_point now)
    {
        // Its own pump round dispatches one level deeper; a loop run inside
        // that round, deeper still.
        bool nested = g_main_depth() > w.depth + 1 || wxEventLoopBase::GetActive() != w.loop;
        return now > w.deadline + (nested ? kWaitGrace : kWaitGraceAnyway);
    }
    static milliseconds CapOf(const Wait& w) { return w.cap; }
};

namespace {

// Whose a toolkit window is: the program's and the tests' windows are wx's;
// any other ordinary window is a box of the toolkit's own.
std::set<GtkWidget*> WxWindows()
{
    std::set<GtkWidget*> ours;
    for (wxWindow* w : wxTopLevelWindows) {
        if (w->GetHandle() != nullptr)
            ours.insert(w->GetHandle());
    }
    for (const State::Shown& s : State::Get().dialogs) {
        if (s.dialog->GetHandle() != nullptr)
            ours.insert(s.dialog->GetHandle());
    }
    return ours;
}

// The visible ordinary windows (menus, tooltips and completion lists are
// pop-ups, not counted), as listed by the toolkit.
std::vector<GtkWindow*> VisibleWindows()
{
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_widget_get_mapped(GTK_WIDGET(w)) &&
            gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL)
            out.push_back(w);
    }
    g_list_free(all);
    return out;
}

std::vector<GtkWindow*> ToolkitBoxes()
{
    std::set<GtkWidget*> ours = WxWindows();
    std::vector<GtkWindow*> boxes;
    for (GtkWindow* w : VisibleWindows()) {
        if (ours.count(GTK_WIDGET(w)) == 0)
            boxes.push_back(w);
    }
    return boxes;
}

std::string DescribeWindow(GtkWindow* w, bool toolkits)
{
    std::string out = "[" + Quoted(gtk_window_get_title(w));
    out += toolkits ? " a box of the toolkit's own" : "";
    if (gtk_window_get_modal(w))
        out += " modal";
    if (gtk_window_has_toplevel_focus(w))
        out += " focused";
    if (GtkWindow* over = gtk_window_get_transient_for(w))
        out += " over " + Quoted(gtk_window_get_title(over));
    if (GTK_IS_FILE_CHOOSER(w)) {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w));
        out += ", folder " + Quoted(folder);
        g_free(folder);
        out += ", entry " + Quoted(FileChooserEntry(w).c_str());
    }
    if (GTK_IS_MESSAGE_DIALOG(w)) {
        gchar* text = nullptr;
        gchar* secondary = nullptr;
        g_object_get(G_OBJECT(w), "text", &text, "secondary-text", &secondary, nullptr);
        out += ", text " + Quoted(text);
        if (secondary != nullptr && *secondary != '\0')
            out += " " + Quoted(secondary);
        g_free(text);
        g_free(secondary);
    }
    GtkWidget* focus = gtk_window_get_focus(w);
    if (focus != nullptr)
        out += std::string(", focus on a ") + G_OBJECT_TYPE_NAME(focus);
    return out + "]";
}

// The X server's own view: its keyboard focus, named by the first window up
// the tree that has a name.
std::string DescribeServerFocus()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return "no X server";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    std::string name;
    for (Window w = focus; w != 0 && w != PointerRoot && name.empty();) {
        char* fetched = nullptr;
        if (XFetchName(display, w, &fetched) != 0 && fetched != nullptr) {
            name = fetched;
            XFree(fetched);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree(children);
        w = parent == root ? 0 : parent;
    }
    XCloseDisplay(display);
    if (focus == 0 || focus == PointerRoot)
        return "the X server's keyboard focus follows the pointer";
    return "the X server's keyboard focus is on " +
           (name.empty() ? "an unnamed window" : Quoted(name.c_str()));
}

// A file dialog's title is the toolkit's, not wx's.
std::string TitleOf(wxDialog* dialog)
{
    std::string title = dialog->GetTitle().ToStdString();
    if (title.empty() && dialog->GetHandle() != nullptr && GTK_IS_WINDOW(dialog->GetHandle())) {
        const char* own = gtk_window_get_title(GTK_WINDOW(dialog->GetHandle()));
        title = own ? own : "";
    }
    return title;
}

void CloseModals()
{
    // The toolkit's own boxes first: one may run a loop inside a dialog of ours.
    for (GtkWindow* box : ToolkitBoxes()) {
        if (GTK_IS_DIALOG(box))
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
        else
            gtk_window_close(box);
    }
    // Pop-up menus run a loop of their own.
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child))
            gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
    }
    g_list_free(all);
    std::vector<State::Shown> dialogs = State::Get().dialogs;
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        wxDialog* dialog = it->dialog;
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
        else if (dialog->GetHandle() != nullptr && GTK_IS_DIALOG(dialog->GetHandle()))
            gtk_dialog_response(GTK_DIALOG(dialog->GetHandle()), GTK_RESPONSE_CANCEL);
    }
}

void Trip(const std::string& why)
{
    State& state = State::Get();
    if (!state.tripped) {
        state.tripped = true;
        ADD_FAILURE() << "test watchdog: " << why
                      << "; the test is stopped. On the screen: " << DescribeScreen();
    }
    CloseModals();
}

// Sees every modal dialog of wx open and close.
class CDialogWatch : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        State& state = State::Get();
        // A stopped test opens nothing more that would wait.
        if (state.tripped)
            return wxID_CANCEL;
        state.dialogs.push_back({dialog, Clock::now()});
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        auto& dialogs = State::Get().dialogs;
        dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                                     [&](const State::Shown& s) { return s.dialog == dialog; }),
                      dialogs.end());
    }
};

// Fires in whatever loop runs: the test's own pumping, a modal dialog's, the
// toolkit's.
class CWatchTimer : public wxTimer {
protected:
    void Notify() override
    {
        State& state = State::Get();
        if (!state.inTest)
            return;
        if (state.tripped) {
            CloseModals();
            return;
        }
        Clock::time_point now = Clock::now();
        std::vector<GtkWindow*> boxes = ToolkitBoxes();
        if (!boxes.empty() && state.toolkitBoxesAnswered == 0) {
            Trip("a box of the toolkit's own came up: " + DescribeWindow(boxes.front(), true));
            return;
        }
        std::map<GtkWindow*, Clock::time_point> seen;
        for (GtkWindow* box : boxes) {
            auto it = state.toolkitBoxesSeen.find(box);
            const Clock::time_point since = it == state.toolkitBoxesSeen.end() ? now : it->second;
            seen[box] = since;
            if (now - std::max(since, state.lastWaitBegun) > state.dialogBound) {
                Trip("a box of the toolkit's own was up " +
                     std::to_string(SecondsOf(now - std::max(since, state.lastWaitBegun))) +
                     " s with no wait of the test begun inside it: " + DescribeWindow(box, true));
                return;
            }
        }
        state.toolkitBoxesSeen.swap(seen);
        for (const State::Shown& s : state.dialogs) {
            if (now - std::max(s.since, state.lastWaitBegun) > state.dialogBound) {
                Trip("the dialog " + Quoted(TitleOf(s.dialog).c_str()) + " was up " +
                     std::to_string(SecondsOf(now - std::max(s.since, state.lastWaitBegun))) +
                     " s with no wait of the test begun inside it");
                return;
            }
        }
        for (const Wait* w : state.waits) {
            if (State::Overdue(*w, now)) {
                Trip("a wait of " + std::to_string(State::CapOf(*w).count() / 1000) +
                     " s did not end by its cap: a loop inside it (a modal dialog's) holds it");
                return;
            }
        }
    }
};

class CTestListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo&) override
    {
        State& state = State::Get();
        state.inTest = false;
        // What a stopped test left up goes with it.
        if (state.tripped)
            CloseModals();
    }
};

// The last resort: a test stuck where no loop runs (or one that never ends)
// gets every thread's stack printed before ctest would kill it silently.
class CLastResort {
public:
    void Start(const std::string& folder)
    {
        privateFolder = folder;
        long limit = 300;
        if (const char* t = getenv("VM_TEST_TIMEOUT"))
            limit = std::max(60L, std::strtol(t, nullptr, 10));
        // with-display.sh notes when the test began, before its X server.
        double startedAgo = 0;
        const char* s = getenv("VM_TEST_START");
        if (s != nullptr && *s != '\0') {
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            startedAgo =
                std::max(0.0, static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - std::strtod(s, nullptr));
        }
        fireAt = Clock::now() + seconds(limit) - kLastResortMargin -
                 milliseconds(static_cast<long>(startedAgo * 1000));
        limitSeconds = limit;
        thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
    void SetTest(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        test = name;
    }

private:
    void Run()
    {
        std::string name;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (wake.wait_until(lock, fireAt, [this] { return stopping; }))
                return;
            name = test;
        }
        // What is said and the stacks come before anything that can block:
        // the main thread may hold a lock or wait on the X server.
        std::fprintf(stderr,
                     "\ntest watchdog: %s is still running %ld s before its %ld s timeout. "
                     "Every thread's stack:\n",
                     name.c_str(), static_cast<long>(kLastResortMargin.count()), limitSeconds);
        std::fflush(stderr);
        PrintStacks();
        std::fprintf(stderr, "test watchdog: %s\n", BoundedServerFocus().c_str());
        if (!privateFolder.empty())
            RemoveFolder(privateFolder);
        std::fprintf(stderr, "test watchdog: %s stopped\n", name.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    // The server's focus, asked on a thread of its own that is left behind
    // when the server does not answer in time.
    static std::string BoundedServerFocus()
    {
        struct Answer {
            std::mutex mutex;
            std::condition_variable done;
            bool given = false;
            std::string text;
        };
        auto answer = std::make_shared<Answer>();
        std::thread([answer] {
            std::string text = DescribeServerFocus();
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->text = text;
            answer->given = true;
            answer->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(answer->mutex);
        if (!answer->done.wait_for(lock, kServerFocusBound, [&] { return answer->given; }))
            return "the X server did not say where its focus is within " +
                   std::to_string(kServerFocusBound.count()) + " s (another client may hold it)";
        return answer->text;
    }
    static void PrintStacks()
    {
        // gdb attaches to us, so we let it (Yama's ptrace rules).
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        std::string pid = std::to_string(getpid());
        const char* argv[] = {"gdb",
                              "-nx",
                              "-batch",
                              "-p",
                              pid.c_str(),
                              "-ex",
                              "set pagination off",
                              "-ex",
                              "thread apply all bt",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        pid_t child = 0;
        int rc = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            std::fprintf(stderr, "test watchdog: cannot start gdb for the stacks (error %d)\n", rc);
            return;
        }
        // gdb on a sanitized program on a loaded machine takes its time, but not all of it.
        for (int i = 0; i < 300; ++i) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child)
                return;
            usleep(100000);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::string test = ProgramName() + " (no test yet)";
    std::string privateFolder;
    Clock::time_point fireAt;
    long limitSeconds = 0;
};

CDialogWatch* g_watch = nullptr;
CWatchTimer* g_timer = nullptr;
CLastResort* g_lastResort = nullptr;

void CTestListener::OnTestStart(const testing::TestInfo& info)
{
    State& state = State::Get();
    state.tripped = false;
    state.ranOut = milliseconds(0);
    state.inTest = true;
    if (g_lastResort != nullptr)
        g_lastResort->SetTest(std::string(info.test_suite_name()) + "." + info.name());
}

}  // namespace

ToolkitBoxesAnswered::ToolkitBoxesAnswered()
{
    ++State::Get().toolkitBoxesAnswered;
}

ToolkitBoxesAnswered::~ToolkitBoxesAnswered()
{
    --State::Get().toolkitBoxesAnswered;
}

Wait::Wait(milliseconds cap, bool poll)
    : cap(cap),
      poll(poll),
      deadline(Clock::now() + cap),
      depth(g_main_depth()),
      loop(wxEventLoopBase::GetActive())
{
    State::Get().waits.push_back(this);
    State::Get().lastWaitBegun = Clock::now();
}

Wait::~Wait()
{
    auto& waits = State::Get().waits;
    waits.erase(std::remove(waits.begin(), waits.end(), this), waits.end());
}

void Wait::RanOut()
{
    if (poll)
        return;
    State& state = State::Get();
    state.ranOut += cap;
    if (state.inTest && !state.tripped && state.ranOut > state.ranOutBudget)
        Trip("its waits ran out for " + std::to_string(state.ranOut.count() / 1000) + " s in all");
}

bool Tripped()
{
    return State::Get().tripped;
}

void Reset()
{
    State::Get().tripped = false;
    State::Get().ranOut = milliseconds(0);
}

milliseconds SetRanOutBudget(milliseconds budget)
{
    milliseconds previous = State::Get().ranOutBudget;
    State::Get().ranOutBudget = budget;
    return previous;
}

milliseconds RanOut()
{
    return State::Get().ranOut;
}

milliseconds SetDialogBound(milliseconds bound)
{
    milliseconds previous = State::Get().dialogBound;
    State::Get().dialogBound = bound;
    return previous;
}

bool InputPending()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return gdk_events_pending();
    return XPending(gdk_x11_display_get_xdisplay(display)) > 0 || gdk_events_pending();
}

std::string FileChooserEntry(void* dialogWidget)
{
    auto* widget = static_cast<GtkWidget*>(dialogWidget);
    if (widget == nullptr || !GTK_IS_FILE_CHOOSER(widget))
        return std::string();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    GtkFileChooserAction action = gtk_file_chooser_get_action(chooser);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE || action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        std::string text = name ? name : "";
        g_free(name);
        return text;
    }
    // An open dialog has its location entry only when the user types.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    return focus != nullptr && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "";
}

std::string DescribeScreen()
{
    std::set<GtkWidget*> ours = WxWindows();
    std::string out;
    for (GtkWindow* w : VisibleWindows())
        out += DescribeWindow(w, ours.count(GTK_WIDGET(w)) == 0) + " ";
    if (out.empty())
        out = "no window ";
    wxWindow* focus = wxWindow::FindFocus();
    out +=
        focus
            ? "; wx's focus on a " + wxString(focus->GetClassInfo()->GetClassName()).ToStdString() + " in " +
                  Quoted(wxGetTopLevelParent(focus) ? wxGetTopLevelParent(focus)->GetLabel().utf8_str().data()
                                                    : "")
            : "; wx's focus on none of its windows";
    return out + "; " + DescribeServerFocus();
}

void StartLastResort(const std::string& privateFolder)
{
    g_lastResort = new CLastResort;
    g_lastResort->Start(privateFolder);
}

void Install()
{
    g_watch = new CDialogWatch;
    g_watch->Register();
    g_timer = new CWatchTimer;
    g_timer->Start(200);
    testing::UnitTest::GetInstance()->listeners().Append(new CTestListener);
}

void Remove()
{
    if (g_lastResort != nullptr)
        g_lastResort->Stop();
    delete g_lastResort;
    g_lastResort = nullptr;
    delete g_timer;
    g_timer = nullptr;
    if (g_watch != nullptr)
        g_watch->Unregister();
    delete g_watch;
    g_watch = nullptr;
}

}  // namespace TestWatchdog
