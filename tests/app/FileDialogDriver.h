// Answers the next file dialog from inside its modal loop, for the GUI tests
// that save and open calibration files.
#pragma once

#include "GuiTest.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <vector>

// The file dialog open at the moment, as the modal hook sees it.
class CFileDialogWatch : public wxModalDialogHook {
public:
    CFileDialogWatch() { Register(); }
    ~CFileDialogWatch() override { Unregister(); }
    wxFileDialog* Shown() const { return shown; }
    // How many file dialogs have opened while it watched.
    int Opened() const { return opened; }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* fileDialog = dynamic_cast<wxFileDialog*>(dialog)) {
            shown = fileDialog;
            ++opened;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == shown)
            shown = nullptr;
    }

private:
    wxFileDialog* shown = nullptr;
    int opened = 0;
};

// Answers the next file dialog as a user would: the path typed in, then OK
// (or Cancel for an empty path). The hook sees the dialog open; a timer then
// answers from inside the dialog's modal loop. Given several paths, it
// answers as many dialogs in turn, one path each.
class CFileDialogDriver : public wxTimer, public CFileDialogWatch {
public:
    explicit CFileDialogDriver(const wxString& path) : CFileDialogDriver(std::vector<wxString>{path}) {}
    explicit CFileDialogDriver(std::vector<wxString> paths) : paths(std::move(paths)) { Start(20); }
    bool Answered() const { return answers == static_cast<int>(paths.size()); }
    int Answers() const { return answers; }
    // What the last dialog answered showed.
    const wxString& Title() const { return title; }
    const wxString& ShownFolder() const { return folder; }
    const wxString& ShownName() const { return name; }
    long Style() const { return style; }

protected:
    void Notify() override
    {
        wxFileDialog* dialog = Shown();
        // Each dialog once: a new one may open where the last one stood.
        if (dialog == nullptr || Answered() || Opened() <= answers || !dialog->IsShown())
            return;
        const wxString path = paths[static_cast<size_t>(answers)];
        title = dialog->GetMessage();
        folder = dialog->GetDirectory();
        name = dialog->GetFilename();
        style = dialog->GetWindowStyle();
        ++answers;
        if (Answered())
            Stop();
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
    std::vector<wxString> paths;
    int answers = 0;
    wxString title, folder, name;
    long style = 0;
};
