// Adds a camera that discovery did not find, by address, protocol, port and
// password; every valid Add hands one camera to the selection dialog, which
// keeps this dialog's layout file loaded.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class CDlg_SelectCamera;

class CDlg_AddCamera : public wxDialog {
public:
    explicit CDlg_AddCamera(CDlg_SelectCamera* owner);
    ~CDlg_AddCamera() override;

    bool IsHttps() const;
    bool Validate() override;
    void ShowInfo(const wxString& text);

    wxTextCtrl* GetIpField() const { return ipText; }
    wxSpinCtrl* GetPortField() const { return portSpin; }
    wxTextCtrl* GetPasswordField() const { return passwordText; }
    wxStaticText* GetInfoText() const { return infoText; }
    wxStaticBitmap* GetInfoBitmap() const { return infoBitmap; }
    wxButton* GetAddButton() const { return addButton; }
    wxButton* GetCloseButton() const { return closeButton; }
    wxComboBox* GetProtocolBox() const { return protocolBox; }

private:
    void FindControls();
    void OnButtonAdd(wxCommandEvent& event);
    void OnButtonClose(wxCommandEvent& event);
    void OnProtocolSelected(wxCommandEvent& event);

    wxTextCtrl* ipText = nullptr;
    wxSpinCtrl* portSpin = nullptr;
    wxTextCtrl* passwordText = nullptr;
    wxStaticBitmap* infoBitmap = nullptr;
    wxStaticText* infoText = nullptr;
    wxButton* addButton = nullptr;
    wxButton* closeButton = nullptr;
    wxComboBox* protocolBox = nullptr;
    CDlg_SelectCamera* owner;

    wxDECLARE_EVENT_TABLE();
};
