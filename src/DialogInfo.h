// The information area of a dialog: a bitmap and a text under the fields
// that say what is wrong with the input.
#pragma once

#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

// Shows the bitmap and the text when message is not empty and hides both when
// it is; then lays the text's sizer out again and fits the dialog, so the
// dialog grows and shrinks with the message.
void ShowInfoArea(wxDialog* dialog, wxStaticBitmap* bitmap, wxStaticText* text, const wxString& message);
