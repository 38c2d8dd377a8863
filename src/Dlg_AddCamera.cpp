// Add-camera dialog built from "rcDlg_AddCamera" of XRC_SelectCamera.xrc,
// which its owner holds loaded.
#include "Dlg_AddCamera.h"

#include "CameraSelection.h"
#include "DialogInfo.h"
#include "Dlg_SelectCamera.h"
#include "XrcLayout.h"

#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CDlg_AddCamera, wxDialog) EVT_BUTTON(XRCID("rcButton_Add"), CDlg_AddCamera::OnButtonAdd)
    EVT_BUTTON(XRCID("rcButton_Close"), CDlg_AddCamera::OnButtonClose)
        EVT_COMBOBOX(XRCID("rcComboBox_Protocol"), CDlg_AddCamera::OnProtocolSelected) wxEND_EVENT_TABLE()

            CDlg_AddCamera::CDlg_AddCamera(CDlg_SelectCamera* owner)
    : owner(owner)
{
    // The layout file is not loaded here; loading "rcDlg_AddCamera" relies on the owner's CXrcFile
    // still holding XRC_SelectCamera.xrc.
    LoadDialogLayout(this, nullptr, "rcDlg_AddCamera");
    FindControls();
    Centre(wxBOTH);
    // The information text's sizer is laid out before Fit, so the fitted size takes in the
    // information area as the layout built it.
    if (wxSizer* sizer = infoText->GetContainingSizer())
        sizer->Layout();
    Fit();
}

CDlg_AddCamera::~CDlg_AddCamera() = default;

void CDlg_AddCamera::FindControls()
{
    ipText = FindControl<wxTextCtrl>(this, "rcTextCtrl_IP");
    portSpin = FindControl<wxSpinCtrl>(this, "rcSpinCtrl_Port");
    passwordText = FindControl<wxTextCtrl>(this, "rcTextCtrl_Password");
    infoBitmap = FindControl<wxStaticBitmap>(this, "rcBmp_Info");
    infoText = FindControl<wxStaticText>(this, "rcStaticText_Info");
    addButton = FindControl<wxButton>(this, "rcButton_Add");
    // Enter in any field then presses Add, so every Enter runs Validate and the hand-over.
    addButton->SetDefault();
    // Found by its layout name first: after SetId the toolkit's own cancel
    // handling serves it, and so does the close box.
    closeButton = FindControl<wxButton>(this, "rcButton_Close");
    closeButton->SetId(wxID_CANCEL);
    protocolBox = FindControl<wxComboBox>(this, "rcComboBox_Protocol");
}

bool CDlg_AddCamera::IsHttps() const
{
    // With no selection (wxNOT_FOUND) the camera counts as plain HTTP; only an entry whose text is
    // exactly "HTTPS" selects HTTPS.
    int selection = protocolBox->GetSelection();
    return selection != wxNOT_FOUND &&
           protocolBox->GetString(static_cast<unsigned int>(selection)) == "HTTPS";
}

void CDlg_AddCamera::OnProtocolSelected(wxCommandEvent&)
{
    // Each protocol choice overwrites the port field, so a port typed earlier is lost: choosing
    // "HTTPS" sets 443, any other entry sets 80.
    portSpin->SetValue(IsHttps() ? 443 : 80);
}

void CDlg_AddCamera::OnButtonAdd(wxCommandEvent&)
{
    // A failed check has already focused the field and shown why in the information area.
    if (!Validate())
        return;
    bool https = IsHttps();
    // The dialog stays open after a successful add, so several cameras can be entered one after
    // another; only Close ends it.
    if (!owner->AddManualCamera(ipText->GetValue(), portSpin->GetValue(), passwordText->GetValue(), https)) {
        passwordText->SetFocus();
        ShowInfo(wxGetTranslation("The password cannot be sent to the camera."));
    }
}

void CDlg_AddCamera::OnButtonClose(wxCommandEvent&)
{
    // The dialog is run modally by its owner, so EndModal returns control to the owner's
    // ShowModal.
    EndModal(wxID_CANCEL);
}

bool CDlg_AddCamera::Validate()
{
    wxString ip = ipText->GetValue();
    if (ip.empty()) {
        ipText->SetFocus();
        ShowInfo(
            wxString::Format(wxGetTranslation("The \"%s\" field cannot be empty."), wxGetTranslation("IP")));
        return false;
    }
    // The empty case is checked first so its message names the field; a valid address clears the
    // information area with an empty text.
    if (IsValidIp(ip)) {
        ShowInfo(wxString());
        return true;
    }
    ipText->SetFocus();
    ShowInfo(wxGetTranslation("The IP is invalid."));
    return false;
}

void CDlg_AddCamera::ShowInfo(const wxString& text)
{
    // The shared helper shows or clears the bitmap and text together, so both always match the
    // last message.
    ShowInfoArea(this, infoBitmap, infoText, text);
}
