// The selection dialog's rules without windows: the address check against
// the regular expression it stands for, acceptance of discovered cameras,
// cell and status texts, filters, sort comparisons and stored texts.
#include "CameraSelection.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

// Each octet is 0 to 255 with at most three digits, so leading zeros pass. The expression has no
// anchors; Accepts does the anchoring.
const char* const kIpRegex =
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\\."
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])";

// The rule the dialog stands for: a match that starts at the first character
// and covers the whole text.
class RegexOracle {
public:
    // ok is false when compilation fails. The destructor frees the compiled expression only when
    // it succeeded.
    RegexOracle() { ok = regcomp(&re, kIpRegex, REG_EXTENDED) == 0; }
    ~RegexOracle()
    {
        if (ok) {
            regfree(&re);
        }
    }
    bool Accepts(const std::string& text) const
    {
        regmatch_t m;
        if (regexec(&re, text.c_str(), 1, &m, 0) != 0) {
            return false;
        }
        return m.rm_so == 0 && static_cast<size_t>(m.rm_eo) == text.size();
    }
    bool ok;

private:
    regex_t re;
};

// Each row is checked against both IsValidIp and the regex, so the two rules must agree. The rows
// cover 255 against 256, three and five octets, spaces, a newline, a sign, a letter and a
// four-digit octet.
TEST(CameraSelection, IsValidIpTable)
{
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"192.168.0.1", true}, {"0.0.0.0", true},    {"255.255.255.255", true}, {"001.002.003.004", true},
        {"1.2.3.45", true},    {"256.1.1.1", false}, {"1.2.3", false},          {"1.2.3.4.5", false},
        {" 1.2.3.4", false},   {"1.2.3.4 ", false},  {"1..2.3", false},         {"1.2.3.0255", false},
        {"", false},           {"1.2.3.4\n", false}, {"1.2.3.-4", false},       {"1.2.3.a", false},
        {"299.1.1.1", false},  {"099.1.1.1", true},
    };
    RegexOracle oracle;
    ASSERT_TRUE(oracle.ok);
    for (const auto& row : rows) {
        EXPECT_EQ(IsValidIp(wxString::FromUTF8(row.text)), row.valid) << '"' << row.text << '"';
        EXPECT_EQ(oracle.Accepts(row.text), row.valid) << '"' << row.text << '"';
    }
    // Full-width digits are no ASCII digits.
    EXPECT_FALSE(IsValidIp(wxString::FromUTF8("\xEF\xBC\x91.2.3.4")));
}

// An ASSERT in a helper ends only the helper. The callers test HasFatalFailure to stop at the
// first disagreement.
void CheckAgainstOracle(const RegexOracle& oracle, const std::string& text)
{
    ASSERT_EQ(IsValidIp(wxString::FromUTF8(text.c_str())), oracle.Accepts(text)) << '"' << text << '"';
}

// With 7 characters and lengths 0 to 7 there are (7^8 - 1) / 6 = 960800 texts, each compared with
// the regex.
TEST(CameraSelection, IsValidIpAgreesWithRegexecOnEveryShortText)
{
    RegexOracle oracle;
    ASSERT_TRUE(oracle.ok);
    const char alphabet[] = {'0', '1', '2', '5', '9', '.', ' '};
    const size_t n = sizeof(alphabet);
    // Every text of up to seven characters: the shortest addresses and all
    // their near misses.
    for (size_t length = 0; length <= 7; ++length) {
        // digits works as an odometer in base n, with the lowest place first. The while loop adds
        // one and carries. When the carry runs off the last place, every text of this length has
        // been seen. For length 0 this happens at once, after the single empty text.
        std::vector<size_t> digits(length, 0);
        for (;;) {
            std::string text;
            for (size_t d : digits) {
                text += alphabet[d];
            }
            CheckAgainstOracle(oracle, text);
            if (HasFatalFailure()) {
                return;
            }
            size_t i = 0;
            while (i < length && ++digits[i] == n) {
                digits[i++] = 0;
            }
            if (i == length) {
                break;
            }
        }
    }
    // Longer texts built from parts, so that many of them are addresses.
    std::mt19937 random(14);
    const char* const parts[] = {"0",   "1",   "9",   "25",   "99", "200", "255",
                                 "256", "199", "010", "0255", "",   " 1",  "5 "};
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // There are 3 to 5 parts. One join in ten is "..", which must always be rejected.
        int count = 3 + static_cast<int>(random() % 3);
        for (int p = 0; p < count; ++p) {
            if (p > 0) {
                text += random() % 10 == 0 ? ".." : ".";
            }
            text += parts[random() % (sizeof(parts) / sizeof(parts[0]))];
        }
        CheckAgainstOracle(oracle, text);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Valid addresses come back with each octet as a decimal number without leading zeros, so "010"
// becomes 10, not octal 8. Invalid text gives an empty string.
TEST(CameraSelection, CanonicalIpDropsLeadingZerosAsDecimal)
{
    EXPECT_EQ(CanonicalIp("001.002.003.004"), "1.2.3.4");
    EXPECT_EQ(CanonicalIp("010.000.000.012"), "10.0.0.12");
    EXPECT_EQ(CanonicalIp("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(CanonicalIp("256.0.0.1"), "");
    EXPECT_EQ(CanonicalIp(" 1.2.3.4"), "");
}

// The record starts all zero. Firmware and model are copied up to their field sizes, so a text of
// full size keeps no NUL.
DiscoveryRecord Record(const char* firmware, const char* model = "")
{
    DiscoveryRecord r = {};
    // A text of the field's full size keeps no NUL, as a camera may send it.
    std::memcpy(r.firmwareVersion, firmware, std::min(std::strlen(firmware), sizeof(r.firmwareVersion)));
    std::memcpy(r.modelName, model, std::min(std::strlen(model), sizeof(r.modelName)));
    return r;
}

// The rows show that the vendor check is case-sensitive ("hlvn" fails) and that a code may stand
// anywhere in the firmware text. The model check rejects some texts whose vendor passes, and
// passes the empty text.
TEST(CameraSelection, AcceptanceByVendorAndModelCode)
{
    const struct {
        const char* firmware;
        bool vendor;
        bool model;
    } rows[] = {
        {"FE8180-HLVN-0102", true, true},
        {"FE8180-NVR-HLVN-0102", true, false},
        {"FE8180-hlvn-0102", false, true},
        {"QZ", true, true},
        {"X-RW-1", true, true},
        {"7TRB", true, true},
        {"MURD9", true, true},
        {"KX-HLVN", true, false},
        {"KT3318-QZ", true, false},
        {"WD5526 MURD", true, false},
        {"", false, true},
        {"ACME-0100", false, true},
    };
    for (const auto& row : rows) {
        DiscoveryRecord r = Record(row.firmware);
        EXPECT_EQ(IsAcceptedVendor(r), row.vendor) << row.firmware;
        EXPECT_EQ(IsAcceptedModel(r), row.model) << row.firmware;
    }
    // A firmware field without its NUL is read only to its end.
    DiscoveryRecord full = {};
    // The firmware field is all 'A' with no NUL. The code "HLVN" is written into mac, so a check
    // that read beyond the firmware field into mac would accept the record.
    std::memset(full.firmwareVersion, 'A', sizeof(full.firmwareVersion));
    std::memcpy(full.mac, "HL", 2);
    std::memcpy(full.mac + 2, "VN", 2);
    EXPECT_FALSE(IsAcceptedVendor(full));
}

// For "FE8180-HLVN-0102" the model column falls back to "FE8180" when no model is set, and the
// firmware column shows "0102". A model name that is not valid UTF-8 gives an empty text rather
// than the fallback.
TEST(CameraSelection, ModelAndFirmwareColumnTexts)
{
    const struct {
        const char* firmware;
        const char* model;
        const char* modelText;
        const char* firmwareText;
    } rows[] = {
        {"FE8180-HLVN-0102", "FE8180 Pro", "FE8180 Pro", "0102"},
        {"FE8180-HLVN-0102", "", "FE8180", "0102"},
        {"NODASH", "", "NODASH", "NODASH"},
        {"-HLVN-", "", "", ""},
        {"FE8180-HLVN-0102", "\xFF\xFE", "", "0102"},  // not UTF-8: empty, no stand-in
        {"", "", "", ""},
    };
    for (const auto& row : rows) {
        DiscoveryRecord r = Record(row.firmware, row.model);
        EXPECT_EQ(GetCameraModelText(r), wxString::FromUTF8(row.modelText))
            << row.firmware << "/" << row.model;
        EXPECT_EQ(GetFirmwareColumnText(r), wxString::FromUTF8(row.firmwareText)) << row.firmware;
    }
    // StringHead keeps the characters through the given index, so index 2 gives three characters.
    // Utf8ToString stops at the NUL when it comes before the given length.
    EXPECT_EQ(StringHead("abcdef", 2), "abc");
    EXPECT_EQ(Utf8ToString(nullptr, 4), "");
    EXPECT_EQ(Utf8ToString("\xC3\xA9t\xC3\xA9", 16), wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
}

// Status 3 reads "find" when the MAC is all zero and "connect" when it is not, and it appends
// lastResult as eight hex digits. For status 4 the text depends on the column (1 or 2) and the
// role. An unknown status returns false and leaves the text untouched.
TEST(CameraSelection, StatusTexts)
{
    const struct {
        int32_t status;
        int32_t lastResult;
        int32_t role;
        bool macKnown;
        const char* controllerText;
        const char* auxiliaryText;
    } rows[] = {
        {0, 0, 0, false, "Waiting for connecting", "Waiting for connecting"},
        {1, 0, 0, true, "Connecting", "Connecting"},
        {2, (int32_t)0x80090009, 0, true, "Authentication failed", "Authentication failed"},
        {3, (int32_t)0x80090008, 0, true, "Cannot connect to the camera. (80090008)",
         "Cannot connect to the camera. (80090008)"},
        {3, (int32_t)0x80090008, 0, false, "Cannot find the camera. (80090008)",
         "Cannot find the camera. (80090008)"},
        {4, 0, 1, true, "Controller", "Not auxiliary"},
        {4, 0, 2, true, "Not controller", "Auxiliary"},
        {4, 0, 0, true, "Not controller", "Not auxiliary"},
    };
    for (const auto& row : rows) {
        DiscoveryRecord r = Record("FE-HLVN-1");
        if (row.macKnown) {
            // A nonzero last byte is enough to make the MAC known.
            r.mac[5] = 1;
        }
        CameraEntry entry;
        entry.discoveryRecord = &r;
        entry.status = row.status;
        entry.lastResult = row.lastResult;
        entry.role = row.role;
        wxString text;
        ASSERT_TRUE(GetStatusText(entry, 1, &text)) << row.status;
        EXPECT_EQ(text, row.controllerText);
        ASSERT_TRUE(GetStatusText(entry, 2, &text));
        EXPECT_EQ(text, row.auxiliaryText);
        // r is a local of this loop turn. The pointer is cleared so the entry never points at a
        // dead record.
        entry.discoveryRecord = nullptr;
    }
    CameraEntry other;
    other.status = 9;
    wxString kept = "kept";
    EXPECT_FALSE(GetStatusText(other, 1, &kept));
    EXPECT_EQ(kept, "kept");
}

// A filter counts only when its box is checked. Role 0 fails any role filter. The address filter
// matches from the start, so "168" fails. Model text is compared in upper case. The MAC is matched
// against its dashed form, and lower-case input passes.
TEST(CameraSelection, FilterTable)
{
    DiscoveryRecord r = Record("FE8180-HLVN-0102", "FE8180");
    SysUtility_Strncpy(r.ipAddress, "192.168.0.5", sizeof(r.ipAddress));
    const uint8_t mac[6] = {0x00, 0x02, 0xD1, 0xAB, 0x00, 0x10};
    std::memcpy(r.mac, mac, 6);
    CameraEntry entry;
    entry.discoveryRecord = &r;
    entry.role = 1;
    struct Row {
        int32_t listRole;
        bool roleOn, ipOn, modelOn, macOn;
        const char *ip, *model, *mac;
        int32_t entryRole;
        bool passes;
    };
    const Row rows[] = {
        {1, false, false, false, false, "", "", "", 1, true},
        {1, true, false, false, false, "", "", "", 1, true},
        {2, true, false, false, false, "", "", "", 1, false},
        {1, true, false, false, false, "", "", "", 0, false},  // not read yet: hidden
        {1, false, true, false, false, "192.168", "", "", 1, true},
        {1, false, true, false, false, "168", "", "", 1, false},
        {1, false, false, false, false, "168", "x", "y", 1, true},  // unchecked boxes are ignored
        {1, false, true, true, true, "", "", "", 1, true},          // empty texts pass
        {1, false, false, true, false, "", "fe81", "", 1, true},    // model filter in upper case
        {1, false, false, true, false, "", "SD", "", 1, false},
        {1, false, false, false, true, "", "", "00-02-d1-ab", 1, true},
        {1, false, false, false, true, "", "", "0002D1", 1, false},  // the dashed text is matched
        {1, true, true, true, true, "192.168.0.5", "FE8180", "00-02-D1-AB-00-10", 1, true},
        {1, true, true, true, true, "192.168.0.5", "FE8180", "00-02-D1-AB-00-11", 1, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        CameraFilter filter;
        filter.role = row.listRole;
        filter.roleOn = row.roleOn;
        filter.ipOn = row.ipOn;
        filter.modelOn = row.modelOn;
        filter.macOn = row.macOn;
        filter.ip = row.ip;
        filter.model = row.model;
        filter.mac = row.mac;
        entry.role = row.entryRole;
        EXPECT_EQ(MatchesCameraFilter(filter, entry), row.passes) << "row " << i;
    }
    // The pointer is cleared before r goes out of scope, for the same reason as in the status
    // test.
    entry.discoveryRecord = nullptr;
}

TEST(CameraSelection, SortComparisons)
{
    // The third argument 1 keeps the natural order and 0 reverses it. INT32_MIN against INT32_MAX
    // still gives -1, so the result is no plain subtraction, which would overflow.
    EXPECT_EQ(CompareForSort(1, 2, 1), -1);
    EXPECT_EQ(CompareForSort(2, 1, 1), 1);
    EXPECT_EQ(CompareForSort(1, 2, 0), 1);
    EXPECT_EQ(CompareForSort(2, 1, 0), -1);
    EXPECT_EQ(CompareForSort(3, 3, 1), 0);
    EXPECT_EQ(CompareForSort(3, 3, 0), 0);
    EXPECT_EQ(CompareForSort(INT32_MIN, INT32_MAX, 1), -1);

    const struct {
        int column;
        const char* a;
        const char* b;
        int expected;
    } rows[] = {
        {2, "9.0.0.1", "10.0.0.1", -1},
        {2, "10.0.0.1", "192.168.0.1", -1},
        {2, "10.0.0.2", "10.0.0.10", -1},
        {2, "", "255.255.255.254", 1},
        {2, "x", "255.255.255.255", 0},
        {2, "1.2.3.4", "001.002.003.004", 0},
        {1, "", "00-01", -1},
        {1, "B", "a", -1},
        {3, "10", "9", -1},
        {6, "Connecting", "Connecting", 0},
    };
    // Each row is also checked with its two texts swapped, so every comparison must be
    // antisymmetric. The rows show column 2 comparing octet by octet as numbers, with text that is
    // not an address ranking like 255.255.255.255. Column 1 compares bytes ("B" before "a"), and
    // column 3 compares text ("10" before "9").
    for (const auto& row : rows) {
        EXPECT_EQ(CompareColumnTexts(row.column, row.a, row.b), row.expected) << row.a << " vs " << row.b;
        EXPECT_EQ(CompareColumnTexts(row.column, row.b, row.a), -row.expected) << row.b << " vs " << row.a;
    }
}

// The key is the entry's address in upper-case hex, and it parses back to the full pointer value.
// Two distinct entries therefore always get distinct keys.
TEST(CameraSelection, EntryKeysAreTheWholeAddress)
{
    CameraEntry a;
    CameraEntry b;
    EXPECT_NE(GetEntryKey(&a), GetEntryKey(&b));
    auto value = reinterpret_cast<uintptr_t>(&a);
    unsigned long long parsed = 0;
    ASSERT_TRUE(GetEntryKey(&a).ToULongLong(&parsed, 16));
    EXPECT_EQ(parsed, static_cast<unsigned long long>(value));
    EXPECT_EQ(GetEntryKey(&a), GetEntryKey(&a).Upper());
}

}  // namespace
