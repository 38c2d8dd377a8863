// Message box built from XRC_MiscDialogs.xrc.
#include "Dlg_Msg.h"

#include <wx/xrc/xmlres.h>

namespace {

// While null, ShowMessageBox shows the real box; SetMessageBoxFunction installs a replacement.
MessageBoxFunction messageBoxFunction = nullptr;

}  // namespace

// The Cancel button gets wxID_CANCEL in the constructor, so the wxID_CANCEL entry serves it and
// Escape alike.
wxBEGIN_EVENT_TABLE(CDlg_Msg, wxDialog) EVT_BUTTON(XRCID("rcButton_OK"), CDlg_Msg::OnButtonOK)
    EVT_BUTTON(XRCID("rcButton_No"), CDlg_Msg::OnButtonNo) EVT_BUTTON(wxID_CANCEL, CDlg_Msg::OnCancel)
        EVT_CLOSE(CDlg_Msg::OnClose) wxEND_EVENT_TABLE()

            CDlg_Msg::CDlg_Msg(const wxString& caption, const wxString& message, long style)
    : layout("XRC_MiscDialogs.xrc")
{
    LoadDialogLayout(this, nullptr, "rcDlg_Msg");
    messageText = FindControl<wxStaticText>(this, "rcStaticText_Message");
    messageText->SetLabel(message);
    okButton = FindControl<wxButton>(this, "rcButton_OK");
    okButton->SetDefault();
    noButton = FindControl<wxButton>(this, "rcButton_No");
    cancelButton = FindControl<wxButton>(this, "rcButton_Cancel");
    // With this id, Escape and the Cancel button both reach OnCancel.
    cancelButton->SetId(wxID_CANCEL);
    SetTitle(caption);
    // Buttons are shown and the dialog fitted before FitToTitle, which only enlarges the fitted
    // size.
    ApplyStyle(style);
    FitToTitle();
    Centre(wxBOTH);
}

CDlg_Msg::~CDlg_Msg() = default;

void CDlg_Msg::ApplyStyle(long style)
{
    // The No and Cancel buttons stay hidden unless their style bit is set, so wxOK alone shows
    // just the OK button.
    if (style & wxNO) {
        noButton->Show();
        okButton->SetLabel(wxGetTranslation("Yes"));
    }
    if (style & wxCANCEL)
        cancelButton->Show();
    Layout();
    Fit();
}

wxSize FitToTitle(const wxSize& size, int titleWidth)
{
    wxSize fitted = size;
    // Example: size 300x100 and title width 250: 250 > 300 - 110 = 190, so the width becomes 360;
    // the height 100 is below 130 and becomes 130.
    if (titleWidth > size.x - 110)
        fitted.x = titleWidth + 110;
    if (size.y < 130)
        fitted.y = 130;
    return fitted;
}

void CDlg_Msg::FitToTitle()
{
    // The title's width is measured in the dialog's own font.
    SetSize(::FitToTitle(GetSize(), GetTextExtent(GetTitle()).x));
}

void CDlg_Msg::OnButtonOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void CDlg_Msg::OnButtonNo(wxCommandEvent&)
{
    EndModal(wxID_NO);
}

void CDlg_Msg::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

// wx 3.2 turns the close box into a click on a visible Cancel or, failing
// that, an affirmative button; answer Cancel ourselves in every style.
void CDlg_Msg::OnClose(wxCloseEvent&)
{
    // Outside a modal loop the close request is ignored and the box stays open.
    if (IsModal())
        EndModal(wxID_CANCEL);
}

int ShowMessageBox(long style, wxString caption, wxString message)
{
    if (messageBoxFunction != nullptr)
        return messageBoxFunction(style, caption, message);
    // The box lives on the stack, so it is gone once ShowModal returns its id.
    CDlg_Msg box(caption, message, style);
    return box.ShowModal();
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function)
{
    MessageBoxFunction previous = messageBoxFunction;
    messageBoxFunction = function;
    return previous;
}
