// Closes every modal dialog that opens while it lives, once the dialog is on
// the screen, from inside its modal loop: a user who reads the box and
// presses OK.
#pragma once

#include "GuiTest.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <vector>

class CModalCloser : public wxTimer, public wxModalDialogHook {
public:
    CModalCloser()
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
        shown = nullptr;
        closed.push_back(dialog->GetTitle());
        dialog->EndModal(wxID_OK);
    }

private:
    wxDialog* shown = nullptr;
    std::vector<wxString> closed;
};
