// Reading the fixed text fields of camera records and answers. A field that
// came from the network may lack its NUL, so every read stops at the field's
// end; numbers are read the same way whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The text of a field of fieldSize bytes, up to its first NUL or its end.
std::string FieldText(const char* field, size_t fieldSize);

// Bounded copy of a field into dest (dest keeps at most destSize - 1 bytes and
// always ends with NUL).
void CopyFieldText(char* dest, size_t destSize, const char* field, size_t fieldSize);

// Whether needle occurs in the first length bytes of text.
bool ContainsText(const char* text, size_t length, const char* needle);

// The decimal integer at the start of text, as atoi reads it (spaces, a sign,
// digits; 0 when there are none), clamped to the int32 range.
int32_t LeadingInt(const char* text, size_t length);

// The floating-point number at the start of text in the "C" form; 0 when
// there is none.
double LeadingDouble(const char* text, size_t length);

// "%f" of value (six decimals), independent of the locale.
std::string FormatFixed6(double value);
