// Progress dialog built from XRC_MiscDialogs.xrc.
#include "Dlg_Progress.h"

#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CDlg_Progress, wxDialog) EVT_CLOSE(CDlg_Progress::OnClose)
    EVT_TIMER(CDlg_Progress::TIMER_ID, CDlg_Progress::OnTimer) wxEND_EVENT_TABLE()

        CDlg_Progress::CDlg_Progress(wxWindow* parent, const wxString& caption, const wxString& message)
    : layout("XRC_MiscDialogs.xrc"), timer(this, TIMER_ID)
{
    LoadDialogLayout(this, parent, "rcDlg_Progress");
    messageText = FindControl<wxStaticText>(this, "rcStaticText_Message");
    messageText->SetLabel(message);
    gauge = FindControl<wxGauge>(this, "rcGuage_Progress");
    SetTitle(caption);
    Layout();
    Fit();
    owner = parent != nullptr ? wxGetTopLevelParent(parent) : nullptr;
    SetSize(GetSize().x, HEIGHT);
    CentreOnParent(wxBOTH);
}

CDlg_Progress::~CDlg_Progress()
{
    timer.Stop();
}

// GTK sends the show event only once the window is mapped, so start the pulse
// and lock the owner here, where the caller's Show() returns with it done.
bool CDlg_Progress::Show(bool show)
{
    bool changed = wxDialog::Show(show);
    if (show && IsShown()) {
        if (!timer.IsRunning())
            timer.Start(PULSE_MS, wxTIMER_CONTINUOUS);
        if (owner != nullptr && !ownerDisabled) {
            owner->Enable(false);
            ownerDisabled = true;
        }
    }
    return changed;
}

void CDlg_Progress::Finish()
{
    timer.Stop();
    if (IsShown()) {
        finishing = true;
        Close(false);
        finishing = false;
    }
}

void CDlg_Progress::SetMessage(const wxString& message)
{
    messageText->SetLabel(message);
}

// Alt+F4 reaches us even without a close box; only Finish may end the dialog,
// or the owner would take input while its work still runs.
void CDlg_Progress::OnClose(wxCloseEvent& event)
{
    if (!finishing && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (owner != nullptr && ownerDisabled) {
        owner->Enable(true);
        ownerDisabled = false;
    }
    Hide();
}

void CDlg_Progress::OnTimer(wxTimerEvent&)
{
    gauge->Pulse();
}
