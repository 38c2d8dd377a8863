// The information area shared by the input dialogs.
#include "DialogInfo.h"

#include <wx/sizer.h>

void ShowInfoArea(wxDialog* dialog, wxStaticBitmap* bitmap, wxStaticText* text, const wxString& message)
{
    bool show = !message.empty();
    text->SetLabel(message);
    bitmap->Show(show);
    text->Show(show);
    // A text placed in no sizer skips its own layout; the dialog is still laid out and fitted to
    // the new label.
    wxSizer* sizer = text->GetContainingSizer();
    if (sizer != nullptr)
        sizer->Layout();
    dialog->Layout();
    dialog->Fit();
}
