// Keeps a window test from waiting without a bound, whatever a dialog or the
// toolkit does. A timer that fires inside every event loop, modal ones
// included, watches for what makes no progress: a wait whose cap passed while
// a modal loop runs inside it, a modal dialog up too long, a box of the
// toolkit's own (the file chooser's questions and errors), waits that ran out
// for too long in all. It then records a failure that says what the screen
// shows, closes the modal windows, and from then on every wait of the test
// gives up at once, so the test ends. As the last resort before ctest's
// timeout, a thread prints every thread's stack and ends the program.
#pragma once

#include <chrono>
#include <string>

namespace TestWatchdog {

// Once, from main(), before the toolkit starts: an X server that does not
// answer holds the toolkit's start too. It removes the program's private
// folder before it ends the program.
void StartLastResort(const std::string& privateFolder);
// Once, from main(), with the toolkit up. Remove before it goes down, also
// where only the last resort was started: it stops that too.
void Install();
void Remove();

// A wait of PumpUntil, registered for as long as it runs. A poll is a wait
// that may run out and is tried again: its running out is no stall.
class Wait {
public:
    explicit Wait(std::chrono::milliseconds cap, bool poll = false);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    // The condition did not hold by the cap.
    void RanOut();

private:
    std::chrono::milliseconds cap;
    bool poll;
    std::chrono::steady_clock::time_point deadline;
    // The toolkit's dispatch depth and wx's event loop where the wait runs.
    int depth;
    const void* loop;
    friend struct State;
};

// While one lives, the toolkit's own boxes (the file chooser's question) are
// the test's to answer: each counts as a modal dialog of the test, bound by
// the dialog bound, instead of stopping the test as soon as it is seen.
class ToolkitBoxesAnswered {
public:
    ToolkitBoxesAnswered();
    ~ToolkitBoxesAnswered();
    ToolkitBoxesAnswered(const ToolkitBoxesAnswered&) = delete;
    ToolkitBoxesAnswered& operator=(const ToolkitBoxesAnswered&) = delete;
};

// The running test was stopped: its waits give up at once.
bool Tripped();
// The watchdog's own tests go on after a stop they caused.
void Reset();

// How long a modal dialog may stay up with no wait of the test begun inside
// it before it counts as stuck; the watchdog's own tests shorten it. Returns
// the bound it replaces.
std::chrono::milliseconds SetDialogBound(std::chrono::milliseconds bound);

// How long a test's waits (polls not counted) may run out in all before it
// counts as stuck; returns the budget it replaces.
std::chrono::milliseconds SetRanOutBudget(std::chrono::milliseconds budget);
// How long the running test's waits ran out in all: the sum of their caps.
std::chrono::milliseconds RanOut();

// The windows the toolkit shows (title, whose, modal, focus; a file
// chooser's folder and entry, a message box's text) and the X server's
// keyboard focus.
std::string DescribeScreen();

// Input the toolkit has been sent but has not handled yet.
bool InputPending();

// The text in the name entry of a file chooser dialog (the GtkWidget of a
// wxFileDialog); empty when there is none.
std::string FileChooserEntry(void* dialogWidget);

}  // namespace TestWatchdog
