// main() of the GUI test programs: a bare wxApp on the test display, with wx
// assertions turned into test failures instead of dialogs.
#include "GuiTest.h"

#include "Dlg_Msg.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

namespace {

class CTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "wx assertion \"" << cond.utf8_str() << "\" failed in " << func.utf8_str() << " ("
                  << file.utf8_str() << ":" << line << ") " << msg.utf8_str();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CTestApp);

// GTK and the desktop libraries under it keep caches for the life of the
// process; LeakSanitizer would count those against every GUI test.
extern "C" const char* __lsan_default_suppressions()
{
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

void SendMouse(wxWindow* target, wxEventType type, const wxPoint& at, bool leftDown)
{
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.m_leftDown = leftDown;
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
}

void PumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds cap)
{
    const auto deadline = std::chrono::steady_clock::now() + cap;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        PumpEvents(1);
        wxMilliSleep(5);
    }
    return true;
}

CMessageBoxStandIn* CMessageBoxStandIn::active = nullptr;

CMessageBoxStandIn::CMessageBoxStandIn(int answer) : answer(answer)
{
    active = this;
    previous = SetMessageBoxFunction(&CMessageBoxStandIn::Answer);
}

CMessageBoxStandIn::~CMessageBoxStandIn()
{
    SetMessageBoxFunction(previous);
    active = nullptr;
}

int CMessageBoxStandIn::Answer(long style, const wxString& caption, const wxString& message)
{
    active->calls.push_back({style, caption, message});
    return active->answer;
}

wxString GetBinFolder()
{
    return wxFileName::GetCwd();
}

// wxScreenDC on GTK 3 leaves out what child windows drew; XGetImage of the
// root window takes everything on the screen.
wxImage CaptureScreen(const wxRect& rect)
{
    wxImage picture;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return picture;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, static_cast<unsigned>(rect.width),
                  static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        picture.Create(rect.width, rect.height, false);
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

bool ServerHasWindowAt(const wxRect& rect)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool found = false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            found = XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable &&
                    wxRect(a.x, a.y, a.width, a.height) == rect;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the cases; it needs no toolkit.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxXmlResource::Get()->InitAllHandlers();
    wxInitAllImageHandlers();
    int status = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
