// Short status texts for the result codes that stand for HTTP failures.
#pragma once

#include <wx/string.h>

#include <cstdint>

// "401 Unauthorized" and so on; empty for every code without a text.
wxString GetErrorStatusText(int32_t code);

// A failure message: the caller's sentence formatted with the code as "%X",
// then a line feed and the status text when there is one.
wxString ComposeFailureMessage(const wxString& sentence, int32_t code);
