// main() of the GUI test programs: a bare wxApp on the test display, with wx
// assertions turned into test failures instead of dialogs.
#include "GuiTest.h"

#include "Dlg_Msg.h"
#include "TestWatchdog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <glib.h>

#include <ftw.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The test application opens no window at start: OnInit only reports success, and each test makes
// the windows it needs.
class CTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Every wx assertion becomes a non-fatal test failure naming the condition, function, file, line
// and message, so the test goes on and no assertion dialog waits for a user.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "wx assertion \"" << cond.utf8_str() << "\" failed in " << func.utf8_str() << " ("
                  << file.utf8_str() << ":" << line << ") " << msg.utf8_str();
}

}  // namespace

// Only the application factory is made here; main below starts the toolkit itself through
// wxEntryStart, after the test framework has read its flags.
wxIMPLEMENT_APP_NO_MAIN(CTestApp);

// GTK and the desktop libraries under it keep caches for the life of the
// process; LeakSanitizer would count those against every GUI test.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line names a library whose leaks LeakSanitizer should not report; a stack through any
    // of them is not counted.
    return "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgdk_pixbuf-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libcairo.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libX11.so\n"
           "leak:libatk\n";
}

// The event goes straight to the target's handler chain, synchronously and without the X server;
// m_leftDown is set by hand so a handler that asks whether the left button is down sees the drag
// state the caller chose.
void SendMouse(wxWindow* target, wxEventType type, const wxPoint& at, bool leftDown)
{
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.m_leftDown = leftDown;
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
}

// Each round runs queued events, then yields with onlyIfNeeded set so a nested call does no harm,
// then runs idle processing; the header relies on that idle step to delete windows whose Destroy()
// is pending.
void PumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

namespace {

// The condition is checked before any pumping, so one that already holds returns true at once. A
// tripped watchdog ends the wait with false. At the deadline the condition gets one more check, so
// a success in the last round is not reported as a stall; only then does RanOut tell the watchdog.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds cap, bool poll)
{
    // The watchdog sees this wait even while a modal loop runs inside it.
    TestWatchdog::Wait wait(cap, poll);
    const auto deadline = std::chrono::steady_clock::now() + cap;
    while (!condition()) {
        if (TestWatchdog::Tripped())
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (condition())
                return true;
            wait.RanOut();
            return false;
        }
        // One round per pass and a 5 ms sleep keep the loop from spinning while the X server or a
        // timer catches up.
        PumpEvents(1);
        wxMilliSleep(5);
    }
    return true;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds cap)
{
    return PumpUntil(condition, cap, false);
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds cap)
{
    return PumpUntil(condition, cap, true);
}

CMessageBoxStandIn* CMessageBoxStandIn::active = nullptr;

// A stand-in inside another takes the calls while it lives; the outer one
// takes them again after.
CMessageBoxStandIn::CMessageBoxStandIn(int answer) : answer(answer)
{
    outer = active;
    active = this;
    previous = SetMessageBoxFunction(&CMessageBoxStandIn::Answer);
}

CMessageBoxStandIn::~CMessageBoxStandIn()
{
    SetMessageBoxFunction(previous);
    active = outer;
}

int CMessageBoxStandIn::Answer(long style, const wxString& caption, const wxString& message)
{
    active->calls.push_back({style, caption, message});
    std::vector<int>& queued = active->answers;
    if (queued.empty())
        return active->answer;
    const int next = queued.front();
    queued.erase(queued.begin());
    return next;
}

// The current working directory, so the result is bin/ only when the tests are started from there.
wxString GetBinFolder()
{
    return wxFileName::GetCwd();
}

// No VM_SCREENSHOTS, or an empty one, counts as success with nothing written. Otherwise the folder
// is made with any missing parents, and the picture is saved in it as PNG under name.
bool KeepForPeople(const wxImage& picture, const wxString& name)
{
    wxString folder;
    if (!wxGetEnv("VM_SCREENSHOTS", &folder) || folder.empty())
        return true;
    return wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) &&
           picture.SaveFile(folder + "/" + name, wxBITMAP_TYPE_PNG);
}

// wxScreenDC on GTK 3 leaves out what child windows drew; XGetImage of the
// root window takes everything on the screen.
wxImage CaptureScreen(const wxRect& rect)
{
    // A connection of its own, closed before returning; with no display, or when XGetImage fails,
    // the returned image stays invalid.
    wxImage picture;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return picture;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        picture.Create(rect.width, rect.height, false);
        // A channel is scaled from its mask to 0..255. For red_mask 0xFF0000 and pixel 0x804020,
        // the shift is 16 and the mask 0xFF, giving 128. For a 5-bit mask 0xF800, a raw 16 gives
        // 16*255/31 = 131. A zero mask gives 0 rather than a division by zero.
        auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
        };
        for (int y = 0; y < rect.height; ++y) {
            for (int x = 0; x < rect.width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                picture.SetRGB(x, y, channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                               channel(pixel, image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

// The pointer goes to the screen point first, so the wheel buttons land on the window under it.
// Each step is a press and a release of the same button, and XSync sends them all before the
// connection closes.
bool SendWheelSteps(const wxPoint& screen, int button, int steps)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    bool ok = XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
    if (ok) {
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        for (int i = 0; i < steps; ++i) {
            XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
            XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}

namespace {

// One connection for one piece of input, with the XTest extension checked.
class TestInput {
public:
    // ok is false when there is no display or the server lacks XTest; every caller checks it
    // before touching display. The destructor syncs, so events still queued reach the server
    // before the connection closes.
    TestInput() : display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        ok = display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
    }
    ~TestInput()
    {
        if (display != nullptr) {
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
    // A keycode of 0 means no key in the keymap gives this symbol, so nothing is sent.
    bool Key(KeySym symbol, bool down)
    {
        KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            return false;
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        XSync(display, False);
        return true;
    }
    // Shift too when the key gives the symbol only on its second level.
    bool Type(KeySym symbol)
    {
        KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            return false;
        // Level 0 of the key's first group is unshifted; if the symbol is not there it must be on
        // level 1 with Shift, or it cannot be typed. XK_A, for example, sits on the key whose
        // level 0 is a, so Shift goes down first.
        bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        if (shift && XkbKeycodeToKeysym(display, code, 0, 1) != symbol)
            return false;
        // Shift is released even when the key itself failed, so a modifier is never left held on
        // the server.
        bool typed = (!shift || Key(XK_Shift_L, true)) && Key(symbol, true) && Key(symbol, false);
        if (shift)
            Key(XK_Shift_L, false);
        return typed;
    }

    Display* display;
    bool ok = false;
};

}  // namespace

// Syncs between motion, press and release make the server take them in order at the new position;
// the release is sent by the destructor's XSync.
bool ClickOnScreen(const wxPoint& screen, int button)
{
    TestInput input;
    if (!input.ok)
        return false;
    XTestFakeMotionEvent(input.display, -1, screen.x, screen.y, CurrentTime);
    XSync(input.display, False);
    XTestFakeButtonEvent(input.display, static_cast<unsigned>(button), True, CurrentTime);
    XSync(input.display, False);
    XTestFakeButtonEvent(input.display, static_cast<unsigned>(button), False, CurrentTime);
    return true;
}

// Motion only, with no button: the caller watches where the window sees it.
bool MovePointerOnScreen(const wxPoint& screen)
{
    TestInput input;
    if (!input.ok)
        return false;
    XTestFakeMotionEvent(input.display, -1, screen.x, screen.y, CurrentTime);
    return true;
}

// Press or release alone, so a caller can move the pointer in between for a drag.
bool ButtonOnScreen(int button, bool down)
{
    TestInput input;
    if (!input.ok)
        return false;
    XTestFakeButtonEvent(input.display, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    return true;
}

// A motion handler records each position the window sees and marks success once one equals at; it
// skips the event, so the window's own handlers still get it. Each try moves beside the spot and
// then onto it, waiting up to a second each time, for at most 100 tries under one 60-second
// deadline. The loop stops as well when a move could not be sent.
bool PointerOnto(wxWindow* window, const wxPoint& at, wxPoint* lastSeen)
{
    bool there = false;
    wxPoint last(-1, -1);
    auto seen = [&](wxMouseEvent& e) {
        last = e.GetPosition();
        there = there || last == at;
        e.Skip();
    };
    window->Bind(wxEVT_MOTION, seen);
    bool moved = true;
    // One cap for all the steps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int step = 0; step < 100 && !there && moved && std::chrono::steady_clock::now() < deadline; ++step) {
        // From beside the spot: a move to where the pointer is makes no motion.
        const wxPoint beside = at + wxPoint(1, 0);
        moved = MovePointerOnScreen(window->ClientToScreen(beside));
        // A poll, not a wait: its running out is not charged to the watchdog.
        PollUntil([&] { return last == beside; }, std::chrono::seconds(1));
        moved = moved && MovePointerOnScreen(window->ClientToScreen(at));
        PollUntil([&] { return there; }, std::chrono::seconds(1));
    }
    // Unbound before returning, because the handler holds references to locals of this call.
    window->Unbind(wxEVT_MOTION, seen);
    if (lastSeen != nullptr)
        *lastSeen = last;
    return there;
}

// Typing stops at the first character outside printable ASCII, such as a tab or newline, or that
// the keymap cannot give; earlier characters have already been typed.
bool TypeOnScreen(const std::string& text)
{
    TestInput input;
    if (!input.ok)
        return false;
    for (char c : text) {
        // Printable ASCII keysyms are the characters' own codes.
        if (c < 0x20 || c > 0x7e || !input.Type(static_cast<KeySym>(c)))
            return false;
    }
    return true;
}

// Modifiers go down in the given order, then the key is pressed and released, then the held
// modifiers are released in reverse order. If one modifier fails, the key is not pressed, but
// those already held are still released.
bool PressKeyOnScreen(const std::vector<std::string>& modifiers, const std::string& key)
{
    TestInput input;
    if (!input.ok)
        return false;
    std::vector<KeySym> held;
    bool ok = true;
    for (const std::string& name : modifiers) {
        KeySym symbol = XStringToKeysym(name.c_str());
        if (symbol == NoSymbol || !input.Key(symbol, true)) {
            ok = false;
            break;
        }
        held.push_back(symbol);
    }
    KeySym symbol = XStringToKeysym(key.c_str());
    ok = ok && symbol != NoSymbol && input.Key(symbol, true) && input.Key(symbol, false);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        input.Key(*it, false);
    return ok;
}

namespace {

// Calls fn for each mapped top-level window, topmost first, until it returns
// true; whether one did.
bool ForEachTopLevel(Display* display,
                     const std::function<bool(Window, const XWindowAttributes&, const std::string&)>& fn)
{
    bool stopped = false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the root's children from bottom to top of the stacking order, so walking
    // them from last to first gives topmost first.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;
    for (unsigned i = count; i > 0 && !stopped; --i) {
        XWindowAttributes a;
        // Unmapped or unviewable windows are skipped; a window without a name gets an empty title.
        if (XGetWindowAttributes(display, children[i - 1], &a) == 0 || a.map_state != IsViewable)
            continue;
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, children[i - 1], &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        stopped = fn(children[i - 1], a, title);
    }
    XFree(children);
    return stopped;
}

}  // namespace

// The window's geometry must match x, y, width and height exactly; the first match ends the walk.
bool ServerHasWindowAt(const wxRect& rect)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool found = ForEachTopLevel(display, [&](Window, const XWindowAttributes& a, const std::string&) {
        return wxRect(a.x, a.y, a.width, a.height) == rect;
    });
    XCloseDisplay(display);
    return found;
}

// The walk stops at the first viewable window with exactly this title; only that one is raised and
// given the focus.
bool ServerHasWindowNamed(const std::string& title, bool focus)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool found = ForEachTopLevel(display, [&](Window w, const XWindowAttributes&, const std::string& name) {
        if (name != title)
            return false;
        if (focus) {
            XRaiseWindow(display, w);
            XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
        }
        return true;
    });
    XSync(display, False);
    XCloseDisplay(display);
    return found;
}

// The callback always returns false, so every window over the point is listed. The output looks
// like "[Title 10,20 300x200] focus 123", with the focus given as a window id.
std::string DescribeScreenAt(const wxPoint& screen)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return "no display";
    std::string out;
    ForEachTopLevel(display, [&](Window, const XWindowAttributes& a, const std::string& name) {
        if (wxRect(a.x, a.y, a.width, a.height).Contains(screen)) {
            out += "[" + name + " " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                   std::to_string(a.width) + "x" + std::to_string(a.height) +
                   (a.override_redirect ? " override" : "") + "] ";
        }
        return false;
    });
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    out += "focus " + std::to_string(focus);
    XCloseDisplay(display);
    return out;
}

// FTW_DEPTH visits contents before their folder, so std::remove meets each folder empty; FTW_PHYS
// removes symbolic links rather than following them. The walk stops at the first remove that
// fails.
void RemoveFolder(const std::string& folder)
{
    nftw(
        folder.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

namespace {

// Window tests run apart from any desktop session: their home, settings,
// caches and temporary files in a folder of their own, settings kept in
// memory, no session or accessibility bus (the toolkit would try to start
// one), the X server always. The folder goes at the end.
std::string SetUpPrivateSession()
{
    // TMPDIR when set and non-empty, else /tmp, as a mkdtemp template.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vm-gui-XXXXXX";
    // mkdtemp writes the name into its argument, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("cannot make the tests' private folder");
        std::exit(1);
    }
    std::string home(name.data());
    // Errors are ignored here; a missing subfolder shows up later in what uses it.
    for (const char* sub : {"/config", "/data", "/cache", "/state", "/tmp"})
        mkdir((home + sub).c_str(), 0700);
    const std::pair<const char*, std::string> settings[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_RUNTIME_DIR", home},
        {"TMPDIR", home + "/tmp"},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        // A bus address that leads nowhere: nothing is launched to serve it.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-session-bus"},
        {"GIO_USE_VFS", "local"},
        {"GTK_USE_PORTAL", "0"},
        {"GDK_BACKEND", "x11"},
    };
    // Existing values are overwritten. This runs before the toolkit starts, since it reads these
    // variables at start.
    for (const auto& s : settings)
        setenv(s.first, s.second.c_str(), 1);
    return home;
}

// A toolkit warning is a fault of the test or the program, not noise.
GLogWriterOutput FailOnToolkitWarning(GLogLevelFlags level, const GLogField* fields, gsize count,
                                      gpointer data)
{
    // Only errors, criticals and warnings fail the test; every message, at any level, still goes
    // on to the default writer.
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const char* value = static_cast<const char*>(fields[i].value);
            if (value == nullptr)
                continue;
            // A length of -1 marks a NUL-terminated text.
            std::string text =
                fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
            if (std::string(fields[i].key) == "GLIB_DOMAIN")
                domain = text;
            else if (std::string(fields[i].key) == "MESSAGE")
                message = text;
        }
        ADD_FAILURE() << "toolkit warning (" << domain << "): " << message;
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the cases; it needs no toolkit.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The private session and the watchdog come before the toolkit, whose start already reads the
    // environment and may talk to the X server.
    const std::string privateFolder = SetUpPrivateSession();
    // Before the toolkit: a start held by an X server that does not answer
    // ends with every stack too, not silently at ctest's timeout.
    TestWatchdog::StartLastResort(privateFolder);
    // The writer is installed before wxEntryStart, so warnings given while the toolkit starts
    // count as failures too.
    g_log_set_writer_func(FailOnToolkitWarning, nullptr, nullptr);
    // On failure, the watchdog and the private folder are removed before exiting with 1.
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
        TestWatchdog::Remove();
        RemoveFolder(privateFolder);
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget returns the old target, which is deleted; log messages then go to stderr.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // XRC and image handlers are registered once for all tests, which load resources and pictures.
    wxXmlResource::Get()->InitAllHandlers();
    wxInitAllImageHandlers();
    // The watchdog runs only while the tests run.
    TestWatchdog::Install();
    int status = RUN_ALL_TESTS();
    TestWatchdog::Remove();
    // Shutdown runs in this order: the watchdog, then the app's OnExit and the toolkit cleanup,
    // and the private folder goes last because HOME and the other settings still point into it.
    wxTheApp->OnExit();
    wxEntryCleanup();
    RemoveFolder(privateFolder);
    return status;
}
