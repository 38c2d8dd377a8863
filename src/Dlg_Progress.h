// Modeless "please wait" dialog with a pulsing gauge. Its owner window takes
// no input while it shows; the user cannot close it.
#pragma once

#include "XrcLayout.h"

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class CDlg_Progress : public wxDialog {
public:
    enum { TIMER_ID = 3454, HEIGHT = 130, PULSE_MS = 200 };

    CDlg_Progress(wxWindow* parent, const wxString& caption, const wxString& message);
    ~CDlg_Progress() override;

    bool Show(bool show = true) override;
    // Stops the pulse and, when shown, closes the dialog and enables the owner.
    void Finish();
    void SetMessage(const wxString& message);

    wxWindow* GetOwnerWindow() const { return owner; }
    bool IsPulsing() const { return timer.IsRunning(); }

private:
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);

    CXrcFile layout;
    wxStaticText* messageText = nullptr;
    wxGauge* gauge = nullptr;
    wxTimer timer;
    wxWindow* owner = nullptr;
    bool ownerDisabled = false;
    bool finishing = false;

    wxDECLARE_EVENT_TABLE();
};
