// Closes every modal dialog that opens while it lives, once the dialog is on
// the screen, from inside its modal loop: a user who reads the box and
// presses OK. Given something to do while the box is up, it closes the box
// only once that returns true (asked again on every tick).
#pragma once

#include "GuiTest.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <functional>
#include <utility>
#include <vector>

class CModalCloser : public wxTimer, public wxModalDialogHook {
public:
    explicit CModalCloser(std::function<bool()> whileUp = {}) : whileUp(std::move(whileUp))
    {
        Register();
        Start(20);
    }
    ~CModalCloser() override { Unregister(); }
    // The titles of the dialogs closed, in order.
    const std::vector<wxString>& Closed() const { return closed; }

protected:
    int Enter(wxDialog* dialog) override
    {
        shown = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == shown)
            shown = nullptr;
    }
    void Notify() override
    {
        wxDialog* dialog = shown;
        if (dialog == nullptr || !dialog->IsModal() || !dialog->IsShownOnScreen())
            return;
        if (whileUp && !whileUp())
            return;
        shown = nullptr;
        closed.push_back(dialog->GetTitle());
        dialog->EndModal(wxID_OK);
    }

private:
    std::function<bool()> whileUp;
    wxDialog* shown = nullptr;
    std::vector<wxString> closed;
};
