// UTF-8 texts for camera record fields.
#include "Utf8Text.h"

#include <cstring>

namespace {

// The locale's multibyte form would turn every non-ASCII text into "" in
// the C locale; cameras expect UTF-8.
bool ToUtf8(const wxString& text, wxScopedCharBuffer* out)
{
    // wx writes a lone surrogate as three bytes that are not UTF-8.
    for (wxUniChar c : text) {
        wxUint32 code = c.GetValue();
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
    }
    *out = text.utf8_str();
    return out->data() != nullptr && (out->length() != 0 || text.empty());
}

}  // namespace

bool IsUtf8Convertible(const wxString& text)
{
    wxScopedCharBuffer bytes;
    return ToUtf8(text, &bytes);
}

bool CopyUtf8Text(char* dest, size_t destSize, const wxString& text)
{
    if (dest == nullptr || destSize == 0)
        return false;
    wxScopedCharBuffer bytes;
    if (!ToUtf8(text, &bytes))
        return false;
    size_t n = strnlen(bytes.data(), bytes.length());
    if (n > destSize - 1) {
        n = destSize - 1;
        // Back off over continuation bytes to the start of the cut character.
        while (n > 0 && (static_cast<unsigned char>(bytes.data()[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(dest, bytes.data(), n);
    memset(dest + n, 0, destSize - n);
    return true;
}
