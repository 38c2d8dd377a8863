// Answers the next file dialog from inside its modal loop, for the GUI tests
// that save and open calibration files.
#pragma once

#include "GuiTest.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

// The file dialog open at the moment, as the modal hook sees it.
class CFileDialogWatch : public wxModalDialogHook {
public:
    CFileDialogWatch() { Register(); }
    ~CFileDialogWatch() override { Unregister(); }
    wxFileDialog* Shown() const { return shown; }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* fileDialog = dynamic_cast<wxFileDialog*>(dialog))
            shown = fileDialog;
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == shown)
            shown = nullptr;
    }

private:
    wxFileDialog* shown = nullptr;
};

// Answers the next file dialog as a user would: the path typed in, then OK
// (or Cancel for an empty path). The hook sees the dialog open; a timer then
// answers from inside the dialog's modal loop.
class CFileDialogDriver : public wxTimer, public CFileDialogWatch {
public:
    explicit CFileDialogDriver(const wxString& path) : path(path) { Start(20); }
    bool Answered() const { return answered; }
    const wxString& Title() const { return title; }
    const wxString& ShownFolder() const { return folder; }
    const wxString& ShownName() const { return name; }
    long Style() const { return style; }

protected:
    void Notify() override
    {
        wxFileDialog* dialog = Shown();
        if (dialog == nullptr || answered || !dialog->IsShown())
            return;
        Stop();
        title = dialog->GetMessage();
        folder = dialog->GetDirectory();
        name = dialog->GetFilename();
        style = dialog->GetWindowStyle();
        answered = true;
        if (path.empty()) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        dialog->SetPath(path);
        // GTK takes the folder and name in asynchronously.
        if (style & wxFD_SAVE) {
            // A moment after the name changes, the chooser may complete it
            // inline (to "x.clf" beside "x"): once the folder is in, the name
            // goes in again just before OK, too soon for a completion.
            const wxFileName target(path);
            PumpUntil([&] { return wxFileName(dialog->GetPath()).GetPath() == target.GetPath(); });
            dialog->SetFilename(target.GetFullName());
        } else {
            PumpUntil([&] { return dialog->GetPath() == path; });
        }
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog);
        dialog->HandleWindowEvent(ok);
    }

private:
    wxString path;
    bool answered = false;
    wxString title, folder, name;
    long style = 0;
};
