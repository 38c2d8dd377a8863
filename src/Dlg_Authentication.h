// Asks the user name and password of a camera that refused the stored ones.
#pragma once

#include "CameraRecord.h"
#include "XrcLayout.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// A user name or password field of a CameraEntry.
using CameraText = char[CAMERA_TEXT_SIZE];

class CDlg_Authentication : public wxDialog {
public:
    // message: the prompt above the fields; info: shown in the information
    // area when not empty.
    CDlg_Authentication(const wxString& message, const wxString& info);
    ~CDlg_Authentication() override;

    // The typed texts as UTF-8, each cut to CAMERA_TEXT_SIZE - 1 bytes at a
    // character boundary. Read them before the dialog goes. False when a text
    // cannot be converted (the dialog refuses those on OK).
    bool GetCredentials(CameraText& user, CameraText& password) const;

    // Checks the fields and shows what is wrong in the information area.
    bool Validate() override;
    void ShowInfo(const wxString& text);

    wxTextCtrl* GetUserField() const { return userField; }
    wxTextCtrl* GetPasswordField() const { return passwordField; }
    wxStaticText* GetInfoText() const { return infoText; }
    wxStaticBitmap* GetInfoBitmap() const { return infoBitmap; }
    wxButton* GetOkButton() const { return okButton; }
    wxButton* GetCancelButton() const { return cancelButton; }

private:
    void FindControls();
    void InitTexts(const wxString& message, const wxString& info);
    void OnButtonOK(wxCommandEvent& event);

    CXrcFile layout;
    wxStaticText* messageText = nullptr;
    wxTextCtrl* userField = nullptr;
    wxTextCtrl* passwordField = nullptr;
    wxStaticBitmap* infoBitmap = nullptr;
    wxStaticText* infoText = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// Runs the dialog modally; after wxID_OK, user and password hold the typed
// texts, otherwise they are untouched. Returns wxID_OK or wxID_CANCEL.
int AskCredentials(const wxString& message, const wxString& info, CameraText& user, CameraText& password);

// Tests replace the dialog with a function of their own; returns the one before.
using CredentialsFunction = int (*)(const wxString& message, const wxString& info, CameraText& user,
                                    CameraText& password);
CredentialsFunction SetCredentialsFunction(CredentialsFunction function);
