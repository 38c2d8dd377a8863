// Status texts of failure codes.
#include "ErrorStatusText.h"

#include <wx/translation.h>

wxString GetErrorStatusText(int32_t code)
{
    // Compared as unsigned so that the hex case labels match the negative int32 codes; several
    // codes share each text.
    switch (static_cast<uint32_t>(code)) {
    case 0x80010111u:
    case 0x8007008Fu:
        return wxGetTranslation("400 Bad request");
    case 0x80010112u:
    case 0x80070082u:
        return wxGetTranslation("401 Unauthorized");
    case 0x80010114u:
    case 0x80070084u:
        return wxGetTranslation("403 Forbidden");
    case 0x80010115u:
    case 0x80070083u:
    case 0x8009000Bu:
        return wxGetTranslation("404 Not found");
    case 0x80010123u:
        return wxGetTranslation("500 Internal server error");
    case 0x80010126u:
        return wxGetTranslation("503 Service unavailable");
    default:
        return wxString();
    }
}

wxString ComposeFailureMessage(const wxString& sentence, int32_t code)
{
    // The code is printed as unsigned, so -1 gives FFFFFFFF under "%X"; the sentence needs exactly
    // one such field.
    wxString message = wxString::Format(sentence, static_cast<unsigned>(code));
    wxString status = GetErrorStatusText(code);
    if (!status.empty())
        message += "\n" + status;
    return message;
}
