// The pure helpers of camera access: hex, resolution lists, the HTTPS answer,
// percent-encoding, numbers, URLs, the discovery filter and the clock.
#include "CameraTestSupport.h"
#include "CameraText.h"
#include "CorvelWrapper.h"
#include "QuillmapEvents.h"
#include "ScoutlWrapper.h"
#include "SnapshotGetter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

// The converter reads two digits per byte, so an odd digit count drops the last digit:
// "001A2B3C4D5" has 11 digits and yields 5 bytes. Each case starts from an 8-byte buffer of 0xEE
// and checks that the byte just past the expected ones is still 0xEE. The longest case has 6
// bytes, so that check stays inside the buffer.
TEST(HexToBytes, DigitPairsInOrderAndTheUpperCaseRule)
{
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"001A2B3C4D5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"001A2B3C4D5", {0x00, 0x1A, 0x2B, 0x3C, 0x4D}},  // odd: last digit ignored
        {"", {}},
        // Lower case is not hex to the camera tool: 'a' counts 97 - 55 = 42.
        {"1a", {static_cast<uint8_t>(1 * 16 + 42)}},
        {"FF", {0xFF}},
    };
    for (const auto& c : cases) {
        uint8_t out[8];
        // 0xEE is the sentinel. A converter that wrote one byte too many would overwrite it and
        // fail the check after the loop.
        memset(out, 0xEE, sizeof(out));
        HexToBytes(c.text, out);
        for (size_t i = 0; i < c.bytes.size(); i++) {
            EXPECT_EQ(out[i], c.bytes[i]) << c.text << " byte " << i;
        }
        // Exactly n bytes are written.
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.text;
    }
}

// The item with the largest width times height wins, and on equal areas the later one wins. For
// example, 1280x960 and 1600x768 are both 1228800, so "1600x768" is chosen. Any item without a
// number on each side of the 'x', such as "CIF", empties the whole result. A trailing comma is
// ignored. "x480" comes back as it stands, with width 0.
TEST(ParseResolutionList, PicksTheLargestAreaAndItsWidth)
{
    struct Case {
        const char* list;
        const char* item;
        int width;
    };
    const Case cases[] = {
        {"640x480,1280x720,1920x1080", "1920x1080", 1920},
        {"1920x1080,1280x720,640x480", "1920x1080", 1920},
        {"1280x720,640x480,1920x1080", "1920x1080", 1920},
        {"1280x960,1600x768", "1600x768", 1600},  // equal areas: the later one
        {"640x480,CIF,1920x1080", "", 0},
        {"4CIF,1920x1080", "", 0},
        {"", "", 0},
        {"800x600", "800x600", 800},
        {"640x480,", "640x480", 640},
        {"x480", "x480", 0},
        // 70000 x 70000 wraps to 605032704 as an unsigned 32-bit product, so
        // 30000x30000 (900000000) wins.
        {"70000x70000,30000x30000", "30000x30000", 30000},
    };
    for (const auto& c : cases) {
        // The width is taken as the digits before the 'x', or the whole item when there is no 'x'.
        // An empty item therefore gives 0.
        std::string item = CCorvelWrapper::ParseResolutionList(c.list);
        EXPECT_EQ(item, c.item) << c.list;
        size_t x = item.find('x');
        EXPECT_EQ(LeadingInt(item.data(), x == std::string::npos ? item.size() : x), c.width) << c.list;
    }
}

// The port line is found wherever it sits in the answer. 443 comes back when the key is absent,
// its value is empty, its value is above the port range (99999), or the key does not start a line
// ("xnetwork_https_port").
TEST(ParseHttpsPort, FindsThePortLineInEitherOrder)
{
    struct Case {
        const char* answer;
        uint32_t port;
    };
    const Case cases[] = {
        {"network_https_port='8443'\r\nhttps_policy='1'\r\n", 8443},
        // A camera that answers in request order still gets its port.
        {"https_policy='1'\r\nnetwork_https_port='8443'\r\n", 8443},
        {"https_policy='1'\r\n", 443},
        {"network_https_port=''\r\n", 443},
        {"network_https_port='99999'\r\n", 443},
        {"xnetwork_https_port='8443'\r\n", 443},
        {"", 443},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCorvelWrapper::ParseHttpsPort(c.answer, strlen(c.answer)), c.port) << c.answer;
    }
}

TEST(ParseHttpsPort, StaysInsideAnAnswerWithoutNul)
{
    // The buffer is a full value of 'a' bytes with no NUL. The parser may rely only on the length
    // it is given.
    std::vector<char> answer(CORVEL_VALUE_SIZE, 'a');
    const char line[] = "network_https_port='8443";
    // The key goes at the very end with its quote left open, and a newline before it so it starts
    // a line. A parser that looked for the closing quote or a NUL would run past the buffer. Here
    // the answer must be 443.
    memcpy(answer.data() + answer.size() - strlen(line), line, strlen(line));
    answer[answer.size() - strlen(line) - 1] = '\n';
    EXPECT_EQ(CCorvelWrapper::ParseHttpsPort(answer.data(), answer.size()), 443u);
    EXPECT_FALSE(ContainsText(answer.data(), answer.size(), "https_policy='1'"));
}

// Letters, digits and "-._~" stay as they are. Every other byte becomes '%' and two upper-case hex
// digits, including '%' itself and a lone non-ASCII byte such as 0xE9.
TEST(PercentEncode, KeepsOnlyTheUnreservedCharacters)
{
    EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(PercentEncode("%!~@ &="), "%25%21~%40%20%26%3D");
    EXPECT_EQ(PercentEncode("\xE9"), "%E9");
    EXPECT_EQ(PercentEncode(""), "");
}

// LeadingInt skips leading spaces, takes a sign and the digits, and gives 0 when no digit comes.
// It clamps an overflow to INT32_MAX and never reads past the given length, so "123" with length 2
// gives 12. LeadingDouble reads the same way with a decimal point.
TEST(CameraText, NumbersAreReadAsAtoiAndStrtodInC)
{
    EXPECT_EQ(LeadingInt("-170", 4), -170);
    EXPECT_EQ(LeadingInt(" 42abc", 6), 42);
    EXPECT_EQ(LeadingInt("abc", 3), 0);
    EXPECT_EQ(LeadingInt("99999999999", 11), INT32_MAX);
    EXPECT_EQ(LeadingInt("123", 2), 12);  // never past the length
    EXPECT_DOUBLE_EQ(LeadingDouble("12.5\r\n", 6), 12.5);
    EXPECT_DOUBLE_EQ(LeadingDouble("-30.25", 6), -30.25);
    EXPECT_DOUBLE_EQ(LeadingDouble("x", 1), 0.0);
}

// FieldText reads a field that has no NUL up to its size. CopyFieldText keeps one byte for the
// NUL, so a 3-byte destination gets "ab".
TEST(CameraText, FieldsAreReadWithinTheirBounds)
{
    char field[4] = {'a', 'b', 'c', 'd'};  // no NUL
    EXPECT_EQ(FieldText(field, sizeof(field)), "abcd");
    char dest[3];
    CopyFieldText(dest, sizeof(dest), field, sizeof(field));
    EXPECT_STREQ(dest, "ab");
}

// A null user means the entry's own user is used; "root" replaces it. HTTPS scheme and port are
// chosen only when the last argument is true. With false the plain port 8080 is used even though
// the entry has HTTPS enabled. The timeout is passed through unchanged.
TEST(DeviceConnectProps, MakeConnectPropsFillsEachUsersForm)
{
    CameraEntry* entry = MakeEntry("127.0.0.1", 8080, "admin", "secret");
    entry->httpsEnabled = 1;
    entry->httpsPort = 8443;
    DeviceConnectProps probe = MakeConnectProps(*entry, nullptr, 500, false);
    EXPECT_STREQ(probe.host, "127.0.0.1");
    EXPECT_STREQ(probe.user, "admin");
    EXPECT_STREQ(probe.password, "secret");
    EXPECT_EQ(probe.port, 8080u);
    EXPECT_EQ(probe.https, 0u);
    EXPECT_EQ(probe.timeoutMs, 500u);
    DeviceConnectProps root = MakeConnectProps(*entry, "root", 60000, true);
    EXPECT_STREQ(root.user, "root");
    EXPECT_EQ(root.port, 8443u);
    EXPECT_EQ(root.https, 1u);
    FreeCameraEntry(entry);
}

// The scheme and port follow httpsEnabled: http with the plain port, or https with httpsPort. The
// second argument of BuildSnapshotUrl picks the shorter /cgi-bin/video.jpg path. The start URL
// carries pan and tilt with six decimals only when panorama is supported and the mode is 1. Each
// case runs under "C" and a German numeric locale, whose decimal separator is a comma, so the URL
// must always show a point.
TEST(SnapshotUrls, SchemePortPathAndAnglesInAnyLocale)
{
    CameraEntry* entry = MakeEntry("127.0.0.7", 8080, "root", "pw");
    EXPECT_EQ(CSnapshotGetter::BuildSnapshotUrl(*entry, false),
              "http://127.0.0.7:8080/cgi-bin/viewer/video.jpg?streamid=0");
    EXPECT_EQ(CSnapshotGetter::BuildSnapshotUrl(*entry, true), "http://127.0.0.7:8080/cgi-bin/video.jpg");
    entry->httpsEnabled = 1;
    entry->httpsPort = 8443;
    EXPECT_EQ(CSnapshotGetter::BuildSnapshotUrl(*entry, false),
              "https://127.0.0.7:8443/cgi-bin/viewer/video.jpg?streamid=0");
    EXPECT_EQ(CSnapshotGetter::BuildPanoramaPictureUrl(*entry),
              "https://127.0.0.7:8443/cgi-bin/admin/panorama.cgi?get=fisheye");
    entry->httpsEnabled = 0;
    entry->pan = 10.5;
    entry->tilt = -30.0;
    const std::string start = "http://127.0.0.7:8080/cgi-bin/admin/panorama.cgi?action=start";
    struct Case {
        uint8_t supported;
        int32_t mode;
        std::string url;
    };
    const Case cases[] = {
        {1, 1, start + "&panangle=10.500000&tiltangle=-30.000000"},
        {1, 2, start},
        {0, 1, start},
    };
    const char* locales[] = {"C", "de_DE.UTF-8"};
    for (const char* locale : locales) {
        // setlocale returns null when the locale is not installed. That locale is then skipped
        // rather than failed.
        bool set = setlocale(LC_NUMERIC, locale) != nullptr;
        if (!set) {
            continue;  // the German locale may not be built here
        }
        for (const auto& c : cases) {
            entry->panoramaSupported = c.supported;
            entry->snapshotMode = c.mode;
            EXPECT_EQ(CSnapshotGetter::BuildPanoramaStartUrl(*entry), c.url) << locale;
        }
    }
    // LC_NUMERIC is process-wide. It is reset to "C" so later tests do not format numbers with a
    // comma.
    setlocale(LC_NUMERIC, "C");
    FreeCameraEntry(entry);
}

namespace {

// noNul: no NUL byte from the address field to the record's end, so a
// comparison that reads past the field runs off the heap block (ASan).
std::vector<uint8_t> RecordBytes(const char* ip, bool noNul = false)
{
    // The pattern i*7+3 (kept to a byte) makes every position distinct enough for a byte-for-byte
    // comparison of the copy. It reaches zero at some index, which noNul replaces with 'x'.
    std::vector<uint8_t> record(DISCOVERY_RECORD_SIZE);
    for (size_t i = 0; i < record.size(); i++) {
        record[i] = static_cast<uint8_t>(i * 7 + 3);
        if (noNul && record[i] == 0) {
            record[i] = 'x';
        }
    }
    // Bytes 50 to 69 are the address field. It is zeroed and then takes at most 20 characters, so
    // a 20-character address leaves the field without a NUL.
    memset(record.data() + 50, 0, 20);
    memcpy(record.data() + 50, ip, strnlen(ip, 20));
    return record;
}

}  // namespace

TEST(OnDiscoveryEvent, PostsACopyOfUsableRecordsOnly)
{
    struct Case {
        const char* ip;
        int32_t code;
        bool posted;
        bool noNul;
    };
    const Case cases[] = {
        {"0.0.0.0", 1, false, false},
        {"169.254.10.20", 1, false, false},
        // The link-local test is a substring test, so these go too.
        {"10.169.254.7", 1, false, false},
        {"127.169.254.1", 1, false, false},
        {"127.0.0.5", 1, true, false},
        {"192.168.1.10", 1, true, false},
        {"127.0.0.5", 2, false, false},
        // Twenty characters and no NUL: read inside the field.
        {"127.000.000.005.0001", 1, true, false},
        // ... and no NUL up to the record's end either.
        {"0.0.0.0.000.000.0000", 1, true, true},
        {"0.0.0.0", 1, false, true},
        {"127.0.0.5.0000000000", 1, true, true},
    };
    for (const auto& c : cases) {
        // A fresh handler for each case, so the event count checked below belongs to that case
        // alone.
        RecordingHandler handler;
        std::vector<uint8_t> record = RecordBytes(c.ip, c.noNul);
        EXPECT_EQ(CScoutlWrapper::OnDiscoveryEvent(&handler, c.code, record.data()), 0);
        std::vector<PostedEvent> events = handler.Events();
        ASSERT_EQ(events.size(), c.posted ? 1u : 0u) << c.ip << " code " << c.code;
        if (c.posted) {
            EXPECT_EQ(events[0].type, EVT_CAMERA_FOUND);
            // All 276 bytes, the library's reserved ones included.
            EXPECT_EQ(memcmp(events[0].clientData, record.data(), record.size()), 0) << c.ip;
            // The posted copy is a separate allocation and is released with FreeDiscoveryCopy, so
            // the leak checker sees nothing left over.
            FreeDiscoveryCopy(events[0].clientData);
        }
    }
}

// A 20 ms sleep must move the counter forward by at least 20000, which shows both the unit and the
// direction.
TEST(GetMicroseconds, CountsMicrosecondsForward)
{
    uint64_t t0 = GetMicroseconds();
    wxMilliSleep(20);
    uint64_t t1 = GetMicroseconds();
    EXPECT_GE(t1 - t0, 20000u);
}
