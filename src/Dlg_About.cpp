// About box built from XRC_MiscDialogs.xrc.
#include "Dlg_About.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

const char* const CDlg_About::VERSION = "1.0.1.401";

wxBEGIN_EVENT_TABLE(CDlg_About, wxDialog) EVT_BUTTON(XRCID("rcButton_OK"), CDlg_About::OnButtonOK)
    wxEND_EVENT_TABLE()

        CDlg_About::CDlg_About()
    : layout("XRC_MiscDialogs.xrc")
{
    LoadDialogLayout(this, nullptr, "rcDlg_About");
    wxString title = wxGetTranslation("Vellumark");
    SetTitle(title);
    FindControl<wxStaticText>(this, "rcStaticText_ProductNameVer")
        ->SetLabel(wxString::Format("%s %s", title, wxGetTranslation(VERSION)));
    FindControl<wxButton>(this, "rcButton_OK")->SetDefault();
    Layout();
    Fit();
    Centre(wxBOTH);
}

CDlg_About::~CDlg_About() = default;

// A plain Close() ends the modal loop with wxID_CANCEL; the caller ignores it.
void CDlg_About::OnButtonOK(wxCommandEvent&)
{
    Close();
}
