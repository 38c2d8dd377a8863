// Set-root-password dialog built from XRC_AccountRelated.xrc.
#include "Dlg_SetRootPassword.h"

#include "CameraRecord.h"
#include "DialogInfo.h"
#include "Dlg_Progress.h"
#include "ErrorStatusText.h"
#include "QuillmapEvents.h"
#include "RootPwdCreator.h"
#include "SysUtility.h"

#include <wx/regex.h>
#include <wx/xrc/xmlres.h>

#include <cstring>

// Routes the OK and Cancel buttons, the window close and the done event that the password creator
// posts back to this dialog when it finishes.
wxBEGIN_EVENT_TABLE(CDlg_SetRootPassword, wxDialog)
    EVT_BUTTON(XRCID("rcButton_OK"), CDlg_SetRootPassword::OnButtonOK)
        EVT_BUTTON(XRCID("rcButton_Cancel"), CDlg_SetRootPassword::OnButtonCancel)
            EVT_CLOSE(CDlg_SetRootPassword::OnClose)
                EVT_COMMAND(wxID_ANY, EVT_ROOT_PASSWORD_DONE, CDlg_SetRootPassword::OnRootPasswordDone)
                    wxEND_EVENT_TABLE()

                        bool IsValidPasswordText(const wxString& text)
{
    // An empty text passes here so that Validate still compares it with the confirmation, and
    // OnButtonOK gives its own message for an empty password.
    if (text.empty())
        return true;
    // In the pattern below, `%-.` is read as a range, which also admits & ' ( ) * + and the comma;
    // this check keeps those characters out before the pattern runs.
    if (text.find_first_of("[]=#&*+(,)'") != wxString::npos)
        return false;
    // Static, so the pattern is compiled only once for every dialog.
    static const wxRegEx rule("[A-Za-z0-9!$%-.@^_~]+", wxRE_EXTENDED);
    size_t start = 0;
    size_t length = 0;
    // Matches finds the first match anywhere in the text, so the start and length checks require
    // that match to be the whole text: for "ab cd" the match is "ab" at 0 with length 2, not 5, so
    // the text fails.
    return rule.Matches(text) && rule.GetMatch(&start, &length) && start == 0 && length == text.length();
}

// The camera reference is kept for the dialog's lifetime; the entry's user and password change
// only when the creator succeeds.
CDlg_SetRootPassword::CDlg_SetRootPassword(CameraEntry& entry)
    : layout("XRC_AccountRelated.xrc"), camera(entry)
{
    LoadDialogLayout(this, nullptr, "rcDlg_SetRootPassword");
    FindControls();
    // Makes Enter press OK; the empty ShowInfo call that follows starts the dialog with a cleared
    // information area.
    okButton->SetDefault();
    ShowInfo(wxString());
    Centre(wxBOTH);
}

CDlg_SetRootPassword::~CDlg_SetRootPassword()
{
    // The progress dialog still exists only if this dialog goes away while a creator runs;
    // otherwise it is null here.
    delete progress;
}

void CDlg_SetRootPassword::FindControls()
{
    userText = FindControl<wxTextCtrl>(this, "rcTextCtrl_Username");
    passwordText = FindControl<wxTextCtrl>(this, "rcTextCtrl_Password");
    confirmText = FindControl<wxTextCtrl>(this, "rcTextCtrl_ConfirmPassword");
    infoBitmap = FindControl<wxStaticBitmap>(this, "rcBmp_Info");
    infoText = FindControl<wxStaticText>(this, "rcStaticText_Info");
    okButton = FindControl<wxButton>(this, "rcButton_OK");
    cancelButton = FindControl<wxButton>(this, "rcButton_Cancel");
}

void CDlg_SetRootPassword::ShowInfo(const wxString& message)
{
    ShowInfoArea(this, infoBitmap, infoText, message);
}

bool CDlg_SetRootPassword::Validate()
{
    // The character check runs before the confirmation check, so a mismatched pair with bad
    // characters reports the characters.
    wxString password = passwordText->GetValue();
    if (!IsValidPasswordText(password)) {
        ShowInfo(wxGetTranslation(wxString::FromUTF8(
            "Please use only A-Z, a-z, 0-9 and ! $ % - . @ ^ _ ~ for \xE2\x80\x9CPassword\xE2\x80\x9D.")));
        return false;
    }
    if (confirmText->GetValue() != password) {
        ShowInfo(wxGetTranslation(wxString::FromUTF8("The passwords don\xE2\x80\x99t match.")));
        return false;
    }
    return true;
}

void CDlg_SetRootPassword::OnButtonOK(wxCommandEvent&)
{
    if (!Validate())
        return;
    wxString password = passwordText->GetValue();
    // The controller camera will log in to this camera with its password, so
    // going on without one would fail later and look like success now.
    if (password.empty()) {
        ShowInfo(wxGetTranslation("Please enter a password for the camera."));
        return;
    }
    // Start takes the creator over; a false result is shown as a memory failure with
    // SYS_E_NO_MEMORY, and no progress dialog appears.
    if (!CRootPwdCreator::Start(std::make_unique<CRootPwdCreator>(this, &camera, password))) {
        ShowInfo(ComposeFailureMessage(wxGetTranslation("Create password failed (%X)."), SYS_E_NO_MEMORY));
        return;
    }
    // A non-null progress marks a running creator: OnClose vetoes closes while it is set, and
    // OnRootPasswordDone clears it.
    progress = new CDlg_Progress(this, wxGetTranslation("Create Password"),
                                 wxGetTranslation("Creating the password for the camera, please wait."));
    progress->Show();
}

void CDlg_SetRootPassword::OnButtonCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

// The creator posts to this dialog: it must not go while one runs.
void CDlg_SetRootPassword::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed goes ahead even while the creator runs.
    if (progress != nullptr && event.CanVeto()) {
        event.Veto();
        return;
    }
    // The dialog may be shown modal or modeless, so it ends whichever way it was shown.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CDlg_SetRootPassword::OnRootPasswordDone(wxCommandEvent& event)
{
    if (progress != nullptr) {
        progress->Finish();
        delete progress;
        progress = nullptr;
    }
    // The client data carries the creator's result code; on a negative code the dialog stays open
    // with the message so the user can try again.
    int32_t result = ClientDataToCode(event.GetClientData());
    if (result < 0) {
        ShowInfo(ComposeFailureMessage(wxGetTranslation("Create password failed (%X)."), result));
        return;
    }
    ShowInfo(wxString());
    // When a value cannot be converted, the buffer's data is null and an empty string is stored;
    // Strncpy keeps the copy within each field's size.
    const wxCharBuffer user = userText->GetValue().mb_str(*wxConvCurrent);
    const wxCharBuffer password = passwordText->GetValue().mb_str(*wxConvCurrent);
    SysUtility_Strncpy(camera.user, user.data() != nullptr ? user.data() : "", sizeof(camera.user));
    SysUtility_Strncpy(camera.password, password.data() != nullptr ? password.data() : "",
                       sizeof(camera.password));
    // Only this path ends with wxID_OK, after the entry holds the new credentials.
    EndModal(wxID_OK);
}
