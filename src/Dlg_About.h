// The About box: product title and version.
#pragma once

#include "XrcLayout.h"

#include <wx/dialog.h>

class CDlg_About : public wxDialog {
public:
    static const char* const VERSION;

    CDlg_About();
    ~CDlg_About() override;

private:
    void OnButtonOK(wxCommandEvent& event);

    CXrcFile layout;

    wxDECLARE_EVENT_TABLE();
};
