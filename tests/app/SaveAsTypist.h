// Types a file name into the toolkit's Save As chooser by keys, as a user
// does, for the tests of that road.
#pragma once

#include "FileDialogDriver.h"
#include "GuiTest.h"
#include "PictureOracle.h"
#include "TestWatchdog.h"
#include "ViewWindowTest.h"

#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>

// Types a file name into the Save As dialog once it is on the screen, from
// inside the dialog's modal loop, and presses Return only once the dialog's
// entry holds exactly the name: keys lost or doubled on their way are typed
// again, and a wrong name is never saved somewhere else. A name alone goes
// into the folder the dialog shows, the test's own: a path typed key by key
// makes the chooser list and drop a folder at every "/", so only a test of
// typed paths types one.
class CSaveAsTypist : public wxTimer, public CFileDialogWatch {
public:
    // What one typing sends (the name, unless a test disturbs it); attempts
    // count from 1.
    using Typing = std::function<std::string(int attempt, const std::string& name)>;

    explicit CSaveAsTypist(const std::string& name, Typing typing = {})
        : name(name), typing(std::move(typing))
    {
        Start(50);
    }
    // Return went out with the name in the entry.
    bool Typed() const { return returned; }
    int Attempts() const { return attempts; }
    // What the entry held when last read.
    const std::string& Held() const { return held; }
    // The folder the dialog showed when the typing began.
    const std::string& Folder() const { return shownFolder; }

    static const int kAttempts = 4;

protected:
    void Notify() override
    {
        wxFileDialog* shown = Shown();
        if (returned || shown == nullptr || !shown->IsShown())
            return;
        const auto now = std::chrono::steady_clock::now();
        std::string text = TestWatchdog::FileChooserEntry(shown->GetHandle());
        if (text != held || TestWatchdog::InputPending()) {
            held = text;
            changed = now;
            return;
        }
        // The entry has settled: every key that went out has arrived.
        const bool settled = now - changed > std::chrono::milliseconds(attempts == 0 ? 0 : 1500);
        // The chooser may complete what was typed inline a moment after its
        // last key, the completion selected: Delete drops it, as a user
        // does, and Return waits until the entry has kept the name a while.
        if (attempts > 0 && text.size() > name.size() && text.compare(0, name.size(), name) == 0 &&
            completions < kAttempts) {
            ++completions;
            PressKeyOnScreen({}, "Delete");
            changed = now;
            return;
        }
        if (attempts > 0 && text == name && settled) {
            returned = PressKeyOnScreen({}, "Return");
            return;
        }
        if (!settled || attempts >= kAttempts || !ServerHasWindowNamed("Save As", true))
            return;
        if (attempts == 0)
            shownFolder = shown->GetDirectory().ToStdString();
        ++attempts;
        const std::string keys = typing ? typing(attempts, name) : name;
        PressKeyOnScreen({"Control_L"}, "a") && TypeOnScreen(keys);
        changed = now;
    }

private:
    std::string name;
    Typing typing;
    int attempts = 0;
    int completions = 0;
    bool returned = false;
    std::string held;
    std::string shownFolder;
    std::chrono::steady_clock::time_point changed;
};

// The window with work to save and one file saved into the test's own
// folder, where the next Save As opens: the folder a typist types into.
class CSaveAsWindowTest : public CViewWindowTest {
protected:
    void SetUp() override
    {
        CViewWindowTest::SetUp();
        OpenWindow(TexturedPicture(640, 640), TexturedPicture(640, 640));
        ASSERT_FALSE(HasFatalFailure());
        // Saved once into the test's folder, where the next Save As opens;
        // then work to save: a second pair.
        AddAt(0, 120, 130);
        SaveAs("first.clf");
        AddAt(0, 220, 230);
        ASSERT_TRUE(frame->HasUnsavedChanges());
        WaitForThePointer();
    }
};
