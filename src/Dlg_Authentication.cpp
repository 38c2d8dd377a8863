// Authentication dialog built from XRC_AccountRelated.xrc.
#include "Dlg_Authentication.h"

#include "DialogInfo.h"
#include "Utf8Text.h"

#include <wx/xrc/xmlres.h>

#include <cstring>

namespace {

// While null, AskCredentials shows the real dialog; SetCredentialsFunction installs a replacement.
CredentialsFunction credentialsFunction = nullptr;

}  // namespace

// Cancel has no entry of its own: FindControls gives it wxID_CANCEL, which the dialog's default
// handling ends with wxID_CANCEL.
wxBEGIN_EVENT_TABLE(CDlg_Authentication, wxDialog)
    EVT_BUTTON(XRCID("rcButton_OK"), CDlg_Authentication::OnButtonOK) wxEND_EVENT_TABLE()

        CDlg_Authentication::CDlg_Authentication(const wxString& message, const wxString& info)
    : layout("XRC_AccountRelated.xrc")
{
    // LoadDialogLayout needs the layout member, built first in the initializer list, to hold
    // XRC_AccountRelated.xrc loaded.
    LoadDialogLayout(this, nullptr, "rcDlg_Authentication");
    FindControls();
    InitTexts(message, info);
    Fit();
    // Made default after Fit, so Enter in either field presses OK and so runs Validate.
    okButton->SetDefault();
    Centre(wxBOTH);
}

CDlg_Authentication::~CDlg_Authentication() = default;

void CDlg_Authentication::FindControls()
{
    messageText = FindControl<wxStaticText>(this, "rcStaticText_Msg");
    userField = FindControl<wxTextCtrl>(this, "rcTextCtrl_Username");
    passwordField = FindControl<wxTextCtrl>(this, "rcTextCtrl_Password");
    infoBitmap = FindControl<wxStaticBitmap>(this, "rcBmp_Info");
    infoText = FindControl<wxStaticText>(this, "rcStaticText_Info");
    okButton = FindControl<wxButton>(this, "rcButton_OK");
    cancelButton = FindControl<wxButton>(this, "rcButton_Cancel");
    // The dialog's own cancel handling then serves the button and the close box.
    cancelButton->SetId(wxID_CANCEL);
}

void CDlg_Authentication::InitTexts(const wxString& message, const wxString& info)
{
    messageText->SetLabel(message);
    // ChangeValue fills in "root" without sending a text event, and the focus goes to the
    // password, which is what the user usually types.
    userField->ChangeValue("root");
    passwordField->SetFocus();
    // An empty info leaves the information area as the layout built it.
    if (!info.empty())
        ShowInfo(info);
}

void CDlg_Authentication::ShowInfo(const wxString& text)
{
    ShowInfoArea(this, infoBitmap, infoText, text);
}

bool CDlg_Authentication::Validate()
{
    // Checks run in order and stop at the first problem, so only one message shows: emptiness of
    // the user name, then of the password, then convertibility of each.
    if (userField->GetValue().empty()) {
        ShowInfo(wxGetTranslation("The \"Username\" field cannot be empty."));
        return false;
    }
    if (passwordField->GetValue().empty()) {
        ShowInfo(wxGetTranslation("The \"Password\" field cannot be empty."));
        return false;
    }
    // An unconvertible text would reach the camera as an empty one.
    if (!IsUtf8Convertible(userField->GetValue())) {
        ShowInfo(wxGetTranslation(
            "The \"Username\" field contains characters that cannot be sent to the camera."));
        return false;
    }
    if (!IsUtf8Convertible(passwordField->GetValue())) {
        ShowInfo(wxGetTranslation(
            "The \"Password\" field contains characters that cannot be sent to the camera."));
        return false;
    }
    return true;
}

void CDlg_Authentication::OnButtonOK(wxCommandEvent&)
{
    if (Validate())
        EndModal(wxID_OK);
}

bool CDlg_Authentication::GetCredentials(CameraText& user, CameraText& password) const
{
    // Both texts are converted into locals first, so the caller's buffers change only when both
    // conversions succeed.
    char newUser[CAMERA_TEXT_SIZE];
    char newPassword[CAMERA_TEXT_SIZE];
    if (!CopyUtf8Text(newUser, sizeof(newUser), userField->GetValue()) ||
        !CopyUtf8Text(newPassword, sizeof(newPassword), passwordField->GetValue())) {
        return false;
    }
    // The whole buffer is copied, terminator and all, so the result stays a terminated string of
    // at most CAMERA_TEXT_SIZE - 1 bytes.
    memcpy(user, newUser, sizeof(newUser));
    memcpy(password, newPassword, sizeof(newPassword));
    return true;
}

int AskCredentials(const wxString& message, const wxString& info, CameraText& user, CameraText& password)
{
    // A replacement function takes over entirely; no dialog is built.
    if (credentialsFunction != nullptr)
        return credentialsFunction(message, info, user, password);
    CDlg_Authentication dialog(message, info);
    // Cancel, Escape or the close box return here with user and password untouched.
    if (dialog.ShowModal() != wxID_OK)
        return wxID_CANCEL;
    // The texts are read while the dialog still exists; a conversion failure after OK also counts
    // as cancel.
    return dialog.GetCredentials(user, password) ? wxID_OK : wxID_CANCEL;
}

CredentialsFunction SetCredentialsFunction(CredentialsFunction function)
{
    // The previous function is returned so the caller can put it back afterwards.
    CredentialsFunction previous = credentialsFunction;
    credentialsFunction = function;
    return previous;
}
