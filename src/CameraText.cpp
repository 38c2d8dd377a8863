// Bounded reads of camera texts and locale-free numbers.
#include "CameraText.h"

#include <charconv>
#include <cstring>

std::string FieldText(const char* field, size_t fieldSize)
{
    if (field == nullptr) {
        return std::string();
    }
    // Example: a 4-byte field "ABCD" without NUL gives "ABCD"; the read never goes past fieldSize.
    return std::string(field, strnlen(field, fieldSize));
}

void CopyFieldText(char* dest, size_t destSize, const char* field, size_t fieldSize)
{
    if (dest == nullptr || destSize == 0) {
        return;
    }
    size_t n = field == nullptr ? 0 : strnlen(field, fieldSize);
    // Keeping one byte back and clearing everything from n to the end leaves dest zero-filled
    // after the text, not just terminated.
    if (n > destSize - 1) {
        n = destSize - 1;
    }
    if (n > 0) {
        memcpy(dest, field, n);
    }
    memset(dest + n, 0, destSize - n);
}

bool ContainsText(const char* text, size_t length, const char* needle)
{
    if (text == nullptr || needle == nullptr) {
        return false;
    }
    // Raw bytes are compared, so the caller's length alone decides how far the search reaches.
    return memmem(text, length, needle, strlen(needle)) != nullptr;
}

static size_t SkipSpaces(const char* text, size_t length, size_t i)
{
    // Space plus tab through carriage return, the same set isspace has in the "C" locale.
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        i++;
    }
    return i;
}

int32_t LeadingInt(const char* text, size_t length)
{
    if (text == nullptr) {
        return 0;
    }
    size_t i = SkipSpaces(text, length, 0);
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        // Accumulation stops once the value exceeds INT32_MAX, so more digits cannot overflow
        // int64; "-2147483648" ends at 2147483648 and negates to INT32_MIN exactly, while longer
        // texts are clamped below.
        if (value <= INT32_MAX) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

double LeadingDouble(const char* text, size_t length)
{
    if (text == nullptr) {
        return 0.0;
    }
    size_t i = SkipSpaces(text, length, 0);
    // from_chars takes no '+'.
    if (i < length && text[i] == '+') {
        i++;
    }
    double value = 0.0;
    // A text with no number and a value out of range both end in 0.0.
    auto result = std::from_chars(text + i, text + length, value);
    if (result.ec != std::errc()) {
        return 0.0;
    }
    return value;
}

std::string FormatFixed6(double value)
{
    // 400 bytes hold the largest finite double in fixed form: about 309 integer digits plus sign,
    // point and six decimals.
    char text[400];
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        return std::string("0.000000");
    }
    return std::string(text, result.ptr);
}
