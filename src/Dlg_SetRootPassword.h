// Asks for a new root password twice and sets it on a camera that has none,
// from a worker thread, behind a progress dialog. Ends with wxID_OK once the
// camera has the password (the entry then holds "root" and it), wxID_CANCEL
// when the user gives up.
#pragma once

#include "XrcLayout.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class CDlg_Progress;
struct CameraEntry;

// Letters, digits and ! $ % - . @ ^ _ ~ only; an empty text passes.
bool IsValidPasswordText(const wxString& text);

class CDlg_SetRootPassword : public wxDialog {
public:
    explicit CDlg_SetRootPassword(CameraEntry& camera);
    ~CDlg_SetRootPassword() override;

    // The input checks, with their message in the information area.
    bool Validate() override;
    wxStaticText* GetInfoText() const { return infoText; }
    CDlg_Progress* GetProgress() const { return progress; }

private:
    void FindControls();
    void ShowInfo(const wxString& message);
    void OnButtonOK(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnRootPasswordDone(wxCommandEvent& event);

    CXrcFile layout;
    wxTextCtrl* userText = nullptr;
    wxTextCtrl* passwordText = nullptr;
    wxTextCtrl* confirmText = nullptr;
    wxStaticBitmap* infoBitmap = nullptr;
    wxStaticText* infoText = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    CameraEntry& camera;
    CDlg_Progress* progress = nullptr;

    wxDECLARE_EVENT_TABLE();
};
