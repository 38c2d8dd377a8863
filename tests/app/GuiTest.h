// Shared helpers of the GUI tests: event pumping and a stand-in message box.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class wxWindow;

// gtest shows a point as (x, y) rather than its bytes.
inline void PrintTo(const wxPoint& point, std::ostream* out)
{
    *out << "(" << point.x << ", " << point.y << ")";
}

// Lets the toolkit run queued, idle and X events, and deletes windows whose
// Destroy() is pending.
void PumpEvents(int rounds = 5);

// Pumps until the condition holds; false when it has not by the cap, which
// only keeps a broken test from hanging (nothing is timed): a loaded machine
// may take many seconds for what an idle one does in a few rounds.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds cap = std::chrono::seconds(60));

// The same for a poll: one try of something that is tried again until it
// works (the pointer moved again, the window resized again). Its running out
// is no stall: it counts toward no budget of the watchdog.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds cap);

// Removes a folder and everything in it.
void RemoveFolder(const std::string& folder);

// A mouse event handed to target's own handler, as the toolkit would deliver
// it; leftDown is the button state the event carries.
void SendMouse(wxWindow* target, wxEventType type, const wxPoint& at, bool leftDown);

// Replaces ShowMessageBox for one test and records every call.
class CMessageBoxStandIn {
public:
    struct Call {
        long style;
        wxString caption;
        wxString message;
    };

    explicit CMessageBoxStandIn(int answer = 5100 /* wxID_OK */);
    ~CMessageBoxStandIn();

    void SetAnswer(int value) { answer = value; }
    // The next boxes get these answers in turn, the later ones the set answer.
    void SetAnswers(std::vector<int> values) { answers = std::move(values); }
    const std::vector<Call>& Calls() const { return calls; }

private:
    static int Answer(long style, const wxString& caption, const wxString& message);
    static CMessageBoxStandIn* active;
    CMessageBoxStandIn* outer = nullptr;
    int answer;
    std::vector<int> answers;
    std::vector<Call> calls;
    int (*previous)(long, const wxString&, const wxString&);
};

// The folder the tests run in (bin/, with the program and its res/).
wxString GetBinFolder();

// A picture for people to look at, saved into the folder VM_SCREENSHOTS
// names; without one, nowhere: a test writes only into its own temporary
// folder. False when it could not be saved.
bool KeepForPeople(const wxImage& picture, const wxString& name);

// What the screen shows inside rect, read from the X server (wxScreenDC on
// GTK 3 can leave out or keep stale what child windows drew); an invalid
// image when it cannot be read.
wxImage CaptureScreen(const wxRect& rect);

// Wheel steps through the X server with the pointer at a screen point: X
// buttons 4 and 5 scroll up and down, 6 and 7 left and right. False when the
// server takes no test input.
bool SendWheelSteps(const wxPoint& screen, int button, int steps);

// Whether the X server has a mapped top-level window of exactly this place and
// size: the toolkit applies a new frame size some time after it was asked for.
bool ServerHasWindowAt(const wxRect& rect);

// Input through the X server, as a user gives it (false when the server takes
// no test input). A click: the pointer moved to a screen point, a button
// pressed and released there.
bool ClickOnScreen(const wxPoint& screen, int button = 1);
// The pointer brought onto a spot of a window (client position) until the
// window itself sees it there, as a hand does before it clicks: a window just
// made has its place on the X server only after the toolkit's next layout,
// and GTK can lose a click that came with the test device's first events.
// False when it never got there; *lastSeen is where the window last saw it.
bool PointerOnto(wxWindow* window, const wxPoint& at, wxPoint* lastSeen);
bool MovePointerOnScreen(const wxPoint& screen);
// A button pressed or released where the pointer is, for drags.
bool ButtonOnScreen(int button, bool down);
// Keys pressed and released in turn for ASCII text, with Shift where the
// keymap needs it.
bool TypeOnScreen(const std::string& text);
// One key by its keysym name ("s", "Return") with modifier keys held
// ("Control_L", "Shift_L").
bool PressKeyOnScreen(const std::vector<std::string>& modifiers, const std::string& key);
// Whether a mapped top-level window of this title is on the server; with
// focus, it is raised and takes the keyboard, as a window manager gives it
// on a click.
bool ServerHasWindowNamed(const std::string& title, bool focus = false);
// The mapped top-level windows over a screen point, topmost first, with the
// keyboard focus: what a lost click or key went to.
std::string DescribeScreenAt(const wxPoint& screen);

// Answers every modal dialog that would open with Cancel at once and counts
// them, so nothing waits for a user.
class CModalRefusal : public wxModalDialogHook {
public:
    CModalRefusal() { Register(); }
    ~CModalRefusal() override { Unregister(); }
    int Count() const { return count; }

protected:
    int Enter(wxDialog*) override
    {
        ++count;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    int count = 0;
};
