// Typed texts that go into the 8-bit fields of camera records (user name,
// password): UTF-8 whatever the locale, cut at a character boundary.
#pragma once

#include <wx/string.h>

#include <cstddef>

// Stores text in dest as UTF-8, at most destSize - 1 bytes and always
// terminated; a cut never splits a character. False, with dest untouched,
// when the text cannot be written as UTF-8.
bool CopyUtf8Text(char* dest, size_t destSize, const wxString& text);

// Whether CopyUtf8Text can store the text.
bool IsUtf8Convertible(const wxString& text);
