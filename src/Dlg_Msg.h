// The program's own message box: OK, Yes/No or Yes/No/Cancel, no icon.
#pragma once

#include "XrcLayout.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

class CDlg_Msg : public wxDialog {
public:
    CDlg_Msg(const wxString& caption, const wxString& message, long style);
    ~CDlg_Msg() override;

    wxButton* GetOkButton() const { return okButton; }
    wxButton* GetNoButton() const { return noButton; }
    wxButton* GetCancelButton() const { return cancelButton; }

private:
    void ApplyStyle(long style);
    void FitToTitle();
    void OnButtonOK(wxCommandEvent& event);
    void OnButtonNo(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    CXrcFile layout;
    wxStaticText* messageText = nullptr;
    wxButton* okButton = nullptr;
    wxButton* noButton = nullptr;
    wxButton* cancelButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The size that fits a title of width titleWidth with 110 pixels to spare and
// is at least 130 pixels high.
wxSize FitToTitle(const wxSize& size, int titleWidth);

// Shows the box modally and returns wxID_OK, wxID_NO or wxID_CANCEL. Style
// bits: wxNO shows No and calls OK "Yes"; wxCANCEL shows Cancel.
int ShowMessageBox(long style, wxString caption, wxString message);

// Tests replace the box with a function of their own; returns the one before.
using MessageBoxFunction = int (*)(long style, const wxString& caption, const wxString& message);
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);
