// UTF-8 camera texts: the byte bound, cuts at character boundaries, texts
// that cannot be converted.
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CutCase {
    const char* name;
    wxString text;
    // The exact bytes the 65-byte field must hold after the copy, without the terminating zero.
    std::string stored;  // the bytes expected in the field
};

// Joins piece to itself times times, so a count of zero or less gives an empty text.
wxString Repeat(const wxString& piece, int times)
{
    wxString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Built from UTF-8 bytes so each character has a known encoded length, which places it across the
// 64-byte bound in the cut cases.
const wxString kEAcute = wxString::FromUTF8("\xC3\xA9");          // 2 bytes
const wxString kEuro = wxString::FromUTF8("\xE2\x82\xAC");        // 3 bytes
const wxString kCamera = wxString::FromUTF8("\xF0\x9F\x93\xB7");  // 4 bytes

TEST(Utf8Text, StoresUtf8CutAtACharacterBoundary)
{
    // A 65-byte field holds at most 64 text bytes and a zero. For example, 63 'a' and an e-acute
    // need 65 bytes, so the whole character is dropped and 63 bytes remain.
    const CutCase cases[] = {
        {"empty", wxString(), ""},
        {"ascii", "root", "root"},
        {"64 bytes fit", Repeat("a", 64), std::string(64, 'a')},
        {"65 bytes lose the last", Repeat("a", 65), std::string(64, 'a')},
        {"non-ASCII", wxString::FromUTF8("J\xC3\xBCrgen"), "J\xC3\xBCrgen"},
        {"2-byte character whole at the end", Repeat("a", 62) + kEAcute, std::string(62, 'a') + "\xC3\xA9"},
        {"2-byte character across the bound", Repeat("a", 63) + kEAcute, std::string(63, 'a')},
        {"3-byte character across the bound", Repeat("a", 62) + kEuro, std::string(62, 'a')},
        {"4-byte character across the bound", Repeat("a", 61) + kCamera + "b", std::string(61, 'a')},
        {"only 2-byte characters", Repeat(kEAcute, 40),
         [] {
             // Forty e-acutes need 80 bytes. Exactly 32 of them fill the 64 bytes.
             std::string s;
             for (int i = 0; i < 32; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        char field[65];
        // Filling with 'x' first shows that every byte after the text is written as zero and not
        // left over from before.
        memset(field, 'x', sizeof(field));
        ASSERT_TRUE(CopyUtf8Text(field, sizeof(field), c.text));
        EXPECT_EQ(std::string(field), c.stored);
        // The rest of the field is cleared, the last byte always.
        for (size_t i = c.stored.size(); i < sizeof(field); ++i)
            ASSERT_EQ(field[i], 0) << i;
        EXPECT_TRUE(IsUtf8Convertible(c.text));
    }
}

TEST(Utf8Text, AnUnconvertibleTextLeavesTheFieldAlone)
{
    // A lone surrogate has no UTF-8 form.
    wxString text = wxString("pass") + wxString(wxUniChar(0xD800));
    // The field starts as "old", so the check below can see that a refused copy wrote nothing.
    char field[65] = "old";
    EXPECT_FALSE(IsUtf8Convertible(text));
    EXPECT_FALSE(CopyUtf8Text(field, sizeof(field), text));
    EXPECT_STREQ(field, "old");
    // A null field of size 0 is refused as well.
    EXPECT_FALSE(CopyUtf8Text(nullptr, 0, "root"));
}

}  // namespace
