// XML reader: conversions, calibration-file-shaped records, schema checks,
// expat errors, and identical results however the input is cut into pieces.
#include "XmlReader.h"

#include "ClfTestSchema.h"
#include "ResultCodeAssert.h"
#include "SysUtility.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Harness: one reader, one document, fed whole or in pieces.

struct Log {
    // Collects every callback as "code:name;" in call order, so a whole run's callbacks compare as
    // one string and a second parse appends to what the first left.
    std::string text;
};

// Records the code and element name from the reader; a null name is logged as "(null)" so it still
// shows in the compared text.
int record_callback(void* context, int32_t code, const char* name)
{
    Log* log = (Log*)context;
    log->text += std::to_string(code) + ":" + (name != nullptr ? name : "(null)") + ";";
    return 0;
}

// Zeroes the whole struct first so fields the tests don't set, such as reserved and ignorePath,
// start at 0; size is the full struct size, which Create checks (ArgumentChecks shows a size of 32
// refused).
XmlReaderParams make_params(const XmlSchemaEntry* schema, Log* log, const char* ns = nullptr)
{
    XmlReaderParams p;
    memset(&p, 0, sizeof p);
    p.size = sizeof p;
    p.version = 1;
    p.schema = schema;
    p.callback = record_callback;
    p.context = log;
    p.nameSpace = ns;
    return p;
}

// A pieceLength of 0 means the whole document in one final call: it becomes doc.size() + 1, so the
// loop never runs. Otherwise, for a 10-byte document in pieces of 3, non-final calls go out at 0,
// 3 and 6 (10, 7 and 4 bytes remain, each more than 3), then the last byte goes at 9 with final
// set.
int32_t feed(XmlReaderHandle* r, const std::string& doc, size_t pieceLength)
{
    XmlParseInput in;
    memset(&in, 0, sizeof in);
    in.size = sizeof in;
    size_t at = 0;
    if (pieceLength == 0)
        pieceLength = doc.size() + 1;
    // The strict comparison keeps the final call non-empty whenever the document is; an empty
    // document still gets one final call with length 0.
    while (doc.size() - at > pieceLength) {
        in.data = doc.data() + at;
        in.length = (uint32_t)pieceLength;
        in.final = 0;
        int32_t rc = XmlReader_Parse(r, &in);
        // The first non-zero code ends the feed, and the remaining pieces are never sent.
        if (rc != 0)
            return rc;
        at += pieceLength;
    }
    in.data = doc.data() + at;
    in.length = (uint32_t)(doc.size() - at);
    in.final = 1;
    return XmlReader_Parse(r, &in);
}

// Split at one position: two pieces.
int32_t feed_split(XmlReaderHandle* r, const std::string& doc, size_t split)
{
    // The first call keeps final at 0 from the memset. It is skipped when split is 0, because a
    // zero-length non-final call is refused (see ArgumentChecks). A split equal to doc.size()
    // leaves a zero-length final call.
    XmlParseInput in;
    memset(&in, 0, sizeof in);
    in.size = sizeof in;
    if (split > 0) {
        in.data = doc.data();
        in.length = (uint32_t)split;
        int32_t rc = XmlReader_Parse(r, &in);
        if (rc != 0)
            return rc;
    }
    in.data = doc.data() + split;
    in.length = (uint32_t)(doc.size() - split);
    in.final = 1;
    return XmlReader_Parse(r, &in);
}

using Describe = std::function<std::string(const void* record)>;

// Everything a caller can observe from one parse, as text.
std::string observe(XmlReaderHandle* r, Log* log, int32_t rc, const Describe& describe)
{
    // Starts as null so a record is described only when GetResult supplies one; a failed GetResult
    // also clears it (ArgumentChecks).
    void* result = nullptr;
    int32_t got = XmlReader_GetResult(r, &result);
    // Puts the parse code, the GetResult code, the callbacks and the record into one string, so a
    // single comparison covers everything a caller can see.
    std::string s = "rc=" + std::to_string(rc) + " get=" + std::to_string(got) + " cb=" + log->text + " rec=";
    if (result != nullptr)
        s += describe(result);
    return s;
}

// Parses doc whole, then at every split position, then in 1-byte pieces,
// on one reader with Reset between; all must agree. Returns the whole run.
std::string parse_all_ways(const XmlSchemaEntry* schema, const std::string& doc, const Describe& describe,
                           const char* ns = nullptr)
{
    // One reader is reused for every pass, so this also checks that Reset brings the reader back
    // to the state a fresh one starts in.
    Log log;
    XmlReaderParams p = make_params(schema, &log, ns);
    XmlReaderHandle* r = nullptr;
    EXPECT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
    // A failed Create returns a text no expected string matches, so the caller's comparison fails
    // as well.
    if (r == nullptr)
        return "no reader";
    // The whole-document pass is the reference; each later pass must produce exactly this string.
    std::string whole = observe(r, &log, feed(r, doc, 0), describe);
    // The split runs from 0 to doc.size() inclusive, so it covers both the empty-first-piece case
    // and the empty-last-piece case.
    for (size_t split = 0; split <= doc.size(); split++) {
        // The log is cleared because callbacks would otherwise pile up across passes and never
        // match the whole-document text.
        log.text.clear();
        EXPECT_RESULT(SYS_OK, XmlReader_Reset(r));
        std::string s = observe(r, &log, feed_split(r, doc, split), describe);
        EXPECT_EQ(s, whole) << "split at " << split;
        // Stops at the first split that disagrees, so one fault reports once instead of at every
        // later position.
        if (s != whole)
            break;
    }
    log.text.clear();
    EXPECT_RESULT(SYS_OK, XmlReader_Reset(r));
    // Pieces of one byte cut through every tag, entity and CDATA marker.
    EXPECT_EQ(observe(r, &log, feed(r, doc, 1), describe), whole) << "1-byte pieces";
    EXPECT_RESULT(SYS_OK, XmlReader_Destroy(&r));
    // Destroy also clears the caller's handle.
    EXPECT_EQ(r, nullptr);
    return whole;
}

// Two lower-case hex digits per byte; b holds two digits and the terminator.
std::string hex_of(const uint8_t* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Byte-string fields are stored as a pointer with a uint32_t count in the 4 bytes just before it,
// hence the read at at - 4. Holder's 8-byte head gives that room. A null pointer prints "none", so
// a refused value reads differently from an empty one ("0:").
std::string bytes_field(const uint8_t* at)
{
    uint32_t count;
    uint8_t* bytes;
    memcpy(&count, at - 4, 4);
    memcpy(&bytes, at, sizeof bytes);
    if (bytes == nullptr)
        return "none";
    return std::to_string(count) + ":" + hex_of(bytes, count);
}

// ---------------------------------------------------------------------------
// One field of every type.

struct Holder {
    // Room in front of value for the count a byte-string field keeps before its pointer.
    uint8_t head[8];
    // Wider than any field the cases declare (at most 16 bytes), so the byte just past a field can
    // be checked for a write beyond it.
    uint8_t value[56];
};

// One conversion case: the field's flags and size, its text, the expected description and the
// expected callback log.
struct TypeCase {
    const char* label;
    uint32_t flags;  // form | type
    uint32_t size;
    const char* text;
    const char* expected;  // description of the field
    // Expected callback log; a 5 or 7 in it marks a case whose parse ends with XMLREADER_E_PARSE
    // (see stops in the test).
    const char* callbacks;
};

// INT, INT32 and BOOL are all read as 4-byte int32_t. A byte reports "+overrun" if the byte after
// it is non-zero. A string is read up to size and reports "+overrun" if the byte at size is not
// zero.
std::string describe_value(uint32_t type, uint32_t size, const uint8_t* at)
{
    char b[64];
    switch (type) {
    case XML_TYPE_INT32:
    case XML_TYPE_INT:
    case XML_TYPE_BOOL: {
        int32_t v;
        memcpy(&v, at, 4);
        return std::to_string(v);
    }
    case XML_TYPE_INT64: {
        int64_t v;
        memcpy(&v, at, 8);
        return std::to_string(v);
    }
    case XML_TYPE_BYTE:
        return std::to_string(at[0]) + (at[1] == 0 ? "" : "+overrun");
    case XML_TYPE_DOUBLE: {
        double v;
        memcpy(&v, at, 8);
        // %.17g gives enough digits to show any difference in the stored double, and %g drops
        // trailing zeros, so exact values print as 12.5 or 0.001.
        snprintf(b, sizeof b, "%.17g", v);
        return b;
    }
    case XML_TYPE_STRING: {
        std::string s((const char*)at, strnlen((const char*)at, size));
        if (at[size] != 0)
            s += "+overrun";
        return s;
    }
    case XML_TYPE_BYTES:
        return bytes_field(at);
    }
    // Any type not handled above prints "?", which matches no expected text.
    return "?";
}

// The expected texts give the conversion rules. Integers skip leading blanks and stop at the first
// non-digit, and out-of-range integers clamp to the type's limits. A byte keeps the low 8 bits
// ("300" gives 44, "-1" gives 255). Only the exact texts "true" and "1" make a bool 1. A string
// field of 16 keeps 15 characters. Odd hex keeps whole bytes. Partial base64 keeps its complete
// groups (TWFuTW gives 3 bytes), and a bad character or inner padding leaves no bytes at all.
const TypeCase kTypeCases[] = {
    {"int32", XML_FORM_TEXT | XML_TYPE_INT32, 4, "-123", "-123", ""},
    {"int32 spaces", XML_FORM_TEXT | XML_TYPE_INT32, 4, " \t42abc", "42", ""},
    {"int32 clamps high", XML_FORM_TEXT | XML_TYPE_INT32, 4, "99999999999", "2147483647", ""},
    {"int32 clamps low", XML_FORM_TEXT | XML_TYPE_INT32, 4, "-99999999999", "-2147483648", ""},
    {"int32 minimum", XML_FORM_TEXT | XML_TYPE_INT, 4, "-2147483648", "-2147483648", ""},
    {"int32 empty", XML_FORM_TEXT | XML_TYPE_INT, 4, "", "0", ""},
    {"int64", XML_FORM_TEXT | XML_TYPE_INT64, 8, "-9000000000", "-9000000000", ""},
    {"int64 max", XML_FORM_TEXT | XML_TYPE_INT64, 8, "9223372036854775807", "9223372036854775807", ""},
    {"int64 clamps", XML_FORM_TEXT | XML_TYPE_INT64, 8, "-99999999999999999999", "-9223372036854775808", ""},
    {"bool true", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "true", "1", ""},
    {"bool 1", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "1", "1", ""},
    {"bool TRUE", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "TRUE", "0", ""},
    {"bool True", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "True", "0", ""},
    {"bool 0", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "0", "0", ""},
    {"bool yes", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "yes", "0", ""},
    {"bool empty", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "", "0", ""},
    {"bool 11", XML_FORM_TEXT | XML_TYPE_BOOL, 4, "11", "0", ""},
    {"byte", XML_FORM_TEXT | XML_TYPE_BYTE, 1, "300", "44", ""},
    {"byte negative", XML_FORM_TEXT | XML_TYPE_BYTE, 1, "-1", "255", ""},
    {"double", XML_FORM_TEXT | XML_TYPE_DOUBLE, 8, "12.5", "12.5", ""},
    {"double exponent", XML_FORM_TEXT | XML_TYPE_DOUBLE, 8, "1e-3", "0.001", ""},
    {"double negative", XML_FORM_TEXT | XML_TYPE_DOUBLE, 8, "-0.25", "-0.25", ""},
    {"string cut", XML_FORM_TEXT | XML_TYPE_STRING, 16, "0123456789abcdefXYZ", "0123456789abcde", ""},
    {"string exact", XML_FORM_TEXT | XML_TYPE_STRING, 16, "0123456789abcde", "0123456789abcde", ""},
    {"string empty", XML_FORM_TEXT | XML_TYPE_STRING, 16, "", "", ""},
    {"string entities", XML_FORM_TEXT | XML_TYPE_STRING, 16, "a&amp;b&#x41;&lt;", "a&bA<", ""},
    {"string cdata", XML_FORM_TEXT | XML_TYPE_STRING, 16, "x<![CDATA[<y>]]>z", "x<y>z", ""},
    {"string crlf", XML_FORM_TEXT | XML_TYPE_STRING, 16, "a\r\nb", "a\nb", ""},
    {"hex", XML_FORM_HEX | XML_TYPE_BYTES, 8, "00ff7Fa0", "4:00ff7fa0", ""},
    {"hex odd", XML_FORM_HEX | XML_TYPE_BYTES, 8, "0aF", "1:0a", "4:V;"},
    {"hex bad", XML_FORM_HEX | XML_TYPE_BYTES, 8, "0g", "none", "5:V;"},
    {"hex empty", XML_FORM_HEX | XML_TYPE_BYTES, 8, "", "0:", ""},
    {"base64", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TWFu", "3:4d616e", ""},
    {"base64 padded", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TWE=", "2:4d61", ""},
    {"base64 two pads", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TQ==", "1:4d", ""},
    {"base64 partial", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TWFuTW", "3:4d616e", "6:V;"},
    {"base64 bad char", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TW-u", "none", "7:V;"},
    {"base64 inner pad", XML_FORM_BASE64 | XML_TYPE_BYTES, 8, "TQ==TWFu", "none", "7:V;"},
};

// Each row of kTypeCases runs as its own test, named from its label.
class TypeTable : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeTable, ConvertsWholeAndInEveryPiece)
{
    const TypeCase& c = GetParam();
    // The mask drops the form bits, so describe_value sees only the type.
    uint32_t type = c.flags & XML_TYPE_MASK;
    // The root record is Holder-sized, with one optional child V at Holder::value carrying the
    // case's form and type; the all-zero row ends the table.
    const XmlSchemaEntry schema[] = {
        {XML_REL_ROOT | XML_FORM_TEXT | XML_TYPE_RECORD | XML_KIND_VALUE, "R", 0, sizeof(Holder), 1, 1,
         nullptr},
        {XML_REL_CHILD | c.flags | XML_KIND_VALUE, "V", offsetof(Holder, value), c.size, 0, 1, nullptr},
        {0, nullptr, 0, 0, 0, 0, nullptr},
    };
    std::string doc = std::string("<R><V>") + c.text + "</V></R>";
    // Only callback codes 5 and 7 end a parse in these cases; the other logged codes leave rc at
    // 0.
    bool stops = std::string(c.callbacks).find('5') != std::string::npos ||
                 std::string(c.callbacks).find('7') != std::string::npos;
    std::string got = parse_all_ways(schema, doc, [&](const void* rec) {
        return describe_value(type, c.size, ((const Holder*)rec)->value);
    });
    // get=0 is expected even after a stop, so the record stays readable, and what was stored
    // before or instead of the bad value is part of the check.
    std::string expected = std::string("rc=") + std::to_string(stops ? XMLREADER_E_PARSE : 0) +
                           " get=0 cb=" + c.callbacks + " rec=" + c.expected;
    EXPECT_EQ(got, expected);
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'. The unsigned char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Types, TypeTable, ::testing::ValuesIn(kTypeCases),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             std::string n = info.param.label;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// Under de_DE.UTF-8 the decimal separator is a comma, so a locale-dependent number conversion
// would stop at the '.' of "12.5"; the reader must still store 12.5.
TEST(XmlReader, NumbersIgnoreCommaLocale)
{
    // The returned text may be overwritten by the next setlocale call, so it is copied into saved
    // before the locale is changed.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old != nullptr ? old : "C";
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "!!! de_DE.UTF-8 locale missing (tools/install-deps makes it)";
    const XmlSchemaEntry schema[] = {
        {XML_REL_ROOT | XML_FORM_TEXT | XML_TYPE_RECORD | XML_KIND_VALUE, "R", 0, sizeof(Holder), 1, 1,
         nullptr},
        {XML_REL_CHILD | XML_FORM_TEXT | XML_TYPE_DOUBLE | XML_KIND_VALUE, "V", offsetof(Holder, value), 8, 1,
         1, nullptr},
        {0, nullptr, 0, 0, 0, 0, nullptr},
    };
    std::string got = parse_all_ways(schema, "<R><V>12.5</V></R>", [](const void* rec) {
        double v;
        memcpy(&v, ((const Holder*)rec)->value, 8);
        // The value is compared rather than printed, since printing under this locale would itself
        // write "12,5".
        return std::string(v == 12.5 ? "12.5" : "wrong");
    });
    // The locale is restored before the check, so a failure here cannot leave later tests running
    // with a comma separator.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(got, "rc=0 get=0 cb= rec=12.5");
}

// ---------------------------------------------------------------------------
// The calibration file's shape (ClfTestSchema.h).

std::string clf_camera(int type, const char* ip, int points, const std::string& extra = "")
{
    std::string s = "<Camera Type='" + std::to_string(type) + "'>\r\n<IP>" + ip +
                    "</IP>\r\n<Port>80</Port>\r\n<MAC>0002D1AABBCC</MAC>\r\n<Points>\r\n" + extra;
    for (int i = 1; i <= points; i++)
        s += "<Point ID='" + std::to_string(i) + "'>\r\n<X>" + std::to_string(i * 10) + "</X>\r\n<Y>" +
             std::to_string(-i) + "</Y>\r\n</Point>\r\n";
    return s + "</Points>\r\n</Camera>\r\n";
}

// Two cameras, types 0 and 1. Only the first receives extra. The snapshot block with pan 12.5,
// tilt -3.25 and mode 2 is optional.
std::string clf_file(int points0, int points1, bool snapshot = true, const std::string& extra = "")
{
    std::string s = "<CalibrationFile>\r\n" + clf_camera(0, "192.168.0.10", points0, extra) +
                    clf_camera(1, "192.168.0.11", points1);
    if (snapshot)
        s += "<PointForGetSnapshot>\r\n<PanAngle>12.500000</PanAngle>\r\n<TiltAngle>-3.250000</TiltAngle>\r\n"
             "</PointForGetSnapshot>\r\n<GetSnapshotMode>2</GetSnapshotMode>\r\n";
    return s + "</CalibrationFile>\r\n";
}

// The expected text shows that the CRLF whitespace between elements never reaches a stored value.
TEST(XmlReader, CalibrationFileShape)
{
    std::string got = parse_all_ways(kClfSchema, clf_file(3, 2), describe_clf);
    EXPECT_EQ(got,
              "rc=0 get=0 cb= rec=cams=2 pan=12.5 tilt=-3.25 mode=2"
              " [type=0 ip=192.168.0.10 port=80 mac=0002D1AABBCC n=3 1:10,-1 2:20,-2 3:30,-3]"
              " [type=1 ip=192.168.0.11 port=80 mac=0002D1AABBCC n=2 1:10,-1 2:20,-2]");
}

// Without the snapshot block its fields keep 0, and a Points element with no Point is accepted as
// n=0.
TEST(XmlReader, OptionalPartsAndEmptyLists)
{
    std::string got = parse_all_ways(kClfSchema, clf_file(0, 1, false), describe_clf);
    EXPECT_EQ(got,
              "rc=0 get=0 cb= rec=cams=2 pan=0 tilt=0 mode=0"
              " [type=0 ip=192.168.0.10 port=80 mac=0002D1AABBCC n=0]"
              " [type=1 ip=192.168.0.11 port=80 mac=0002D1AABBCC n=1 1:10,-1]");
}

// 256 points per camera must be accepted with no callback; the last point, ID 256, has X = 2560.
TEST(XmlReader, TwoHundredFiftySixPointsFit)
{
    Log log;
    XmlReaderParams p = make_params(kClfSchema, &log);
    XmlReaderHandle* r = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
    EXPECT_RESULT(SYS_OK, feed(r, clf_file(256, 256), 0));
    void* result = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_GetResult(r, &result));
    const ClfFile* f = (const ClfFile*)result;
    ASSERT_EQ(f->cameraCount, 2u);
    EXPECT_EQ(f->cameras[1].pointCount, 256u);
    EXPECT_EQ(f->cameras[1].points[255].id, 256);
    EXPECT_EQ(f->cameras[1].points[255].x, 2560);
    EXPECT_EQ(log.text, "");
    XmlReader_Destroy(&r);
}

// A document that breaks one occurrence bound, and the callback log it must produce.
struct BoundCase {
    const char* label;
    std::string doc;
    const char* callbacks;
};

// Several documents end right after the offending element, without closing the root. They still
// expect XMLREADER_E_PARSE rather than an expat end-of-input code, so the stop must come before
// the end of input is reached.
TEST(XmlReader, OccurrenceBoundsAtEachLevel)
{
    const BoundCase cases[] = {
        {"one camera", "<CalibrationFile>" + clf_camera(0, "1.1.1.1", 1) + "</CalibrationFile>", "1:Camera;"},
        {"three cameras",
         "<CalibrationFile>" + clf_camera(0, "a", 0) + clf_camera(1, "b", 0) + clf_camera(1, "c", 0) +
             "</CalibrationFile>",
         "2:Camera;"},
        {"257 points", clf_file(257, 0), "2:Point;"},
        {"missing IP", "<CalibrationFile><Camera Type='0'><Port>1</Port><MAC>x</MAC><Points/></Camera>",
         "1:IP;"},
        {"two X",
         "<CalibrationFile><Camera><IP>a</IP><Port>1</Port><MAC>x</MAC><Points><Point ID='1'>"
         "<X>1</X><X>2</X><Y>3</Y></Point>",
         "2:X;"},
        {"no Points", "<CalibrationFile><Camera><IP>a</IP><Port>1</Port><MAC>x</MAC></Camera>", "1:Points;"},
    };
    for (const auto& c : cases) {
        Log log;
        XmlReaderParams p = make_params(kClfSchema, &log);
        XmlReaderHandle* r = nullptr;
        ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
        EXPECT_RESULT(XMLREADER_E_PARSE, feed(r, c.doc, 0)) << c.label;
        EXPECT_EQ(log.text, c.callbacks) << c.label;
        // After a stop the reader answers no more events and the parse stays failed.
        XmlParseInput in = {sizeof(XmlParseInput), 0, "", 0, 1};
        // After the stop the reader keeps returning XMLREADER_E_PARSE, and the unchanged log shows
        // no further callbacks are made.
        EXPECT_RESULT(XMLREADER_E_PARSE, XmlReader_Parse(r, &in)) << c.label;
        EXPECT_EQ(log.text, c.callbacks) << c.label;
        EXPECT_RESULT(SYS_OK, XmlReader_Destroy(&r));
    }
}

// expat accepts the document, so rc is 0, but no element matches the schema, so GetResult fails.
// Both the unknown root and the Camera inside it are logged.
TEST(XmlReader, ForeignRootIsNotASuccess)
{
    std::string got = parse_all_ways(kClfSchema, "<Settings><Camera Type='1'/></Settings>", describe_clf);
    EXPECT_EQ(got, "rc=0 get=" + std::to_string(XMLREADER_E_NO_ELEMENTS) + " cb=3:Settings;3:Camera; rec=");
}

// Extra is logged and skipped, yet its Point child is stored among the first camera's points.
// Because it comes before the generated points, 7:70,71 is listed first and n becomes 2.
TEST(XmlReader, UnknownElementsAreSkippedButTheirKnownChildrenCount)
{
    std::string doc =
        clf_file(1, 1, true, "<Extra note='x'><Point ID='7'><X>70</X><Y>71</Y></Point></Extra>\r\n");
    std::string got = parse_all_ways(kClfSchema, doc, describe_clf);
    EXPECT_EQ(got,
              "rc=0 get=0 cb=3:Extra; rec=cams=2 pan=12.5 tilt=-3.25 mode=2"
              " [type=0 ip=192.168.0.10 port=80 mac=0002D1AABBCC n=2 7:70,71 1:10,-1]"
              " [type=1 ip=192.168.0.11 port=80 mac=0002D1AABBCC n=1 1:10,-1]");
}

TEST(XmlReader, UnknownElementNamedLikeItsParentDoesNotCloseIt)
{
    // An unknown <Points> inside <Points> must not end the outer one.
    std::string doc = clf_file(2, 1, true, "<Points>junk</Points>\r\n");
    std::string got = parse_all_ways(kClfSchema, doc, describe_clf);
    EXPECT_EQ(got,
              "rc=0 get=0 cb=3:Points; rec=cams=2 pan=12.5 tilt=-3.25 mode=2"
              " [type=0 ip=192.168.0.10 port=80 mac=0002D1AABBCC n=2 1:10,-1 2:20,-2]"
              " [type=1 ip=192.168.0.11 port=80 mac=0002D1AABBCC n=1 1:10,-1]");
}

// ---------------------------------------------------------------------------
// Attributes, extents, repeated strings, names.

struct Tagged {
    // Filled from the root T's id attribute.
    int32_t id;
    // Filled from the flag attribute; 'true' stores 1.
    int32_t flag;
    XmlElementExtent extentOfText;  // value kind 5: 16 bytes before text
    // Keeps text exactly 16 bytes after extentOfText, as the static_assert below requires.
    uint32_t pad;
    char text[8];
    // Receives only the Box element's extent.
    XmlElementExtent extentOfBox;
    // Number of Name items stored; it must sit right before names, as the second static_assert
    // requires.
    uint32_t nameCount;
    char* names;  // repeated string items of 12 bytes: text then a 4-byte attribute
};
static_assert(offsetof(Tagged, text) - 16 == offsetof(Tagged, extentOfText), "layout");
static_assert(offsetof(Tagged, nameCount) + 4 == offsetof(Tagged, names), "count before pointer");

// Rows in order: the root T, its attributes id and flag, the Text child, Box, and the repeated
// Name (up to 10 items of 12 bytes). The last row is an attribute n stored at offset 8 inside each
// Name item.
const XmlSchemaEntry kTaggedSchema[] = {
    {XML_REL_ROOT | 0x1a2, "T", 0, sizeof(Tagged), 1, 1, nullptr},
    {XML_REL_ATTRIBUTE | 0x112, "id", offsetof(Tagged, id), 4, 0, 1, nullptr},
    {XML_REL_ATTRIBUTE | 0x142, "flag", offsetof(Tagged, flag), 4, 0, 1, nullptr},
    {XML_REL_CHILD | 0x185, "Text", offsetof(Tagged, text), 8, 0, 1, nullptr},
    {XML_REL_SIBLING | 0x1a4, "Box", offsetof(Tagged, extentOfBox), 12, 0, 1, nullptr},
    {XML_REL_SIBLING | 0x183, "Name", offsetof(Tagged, names), 12, 0, 10, nullptr},
    {XML_REL_ATTRIBUTE | 0x112, "n", 8, 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// Prints an extent as {started startTagLength endTagLength contentLength @position}.
std::string describe_extent(const XmlElementExtent& e)
{
    char b[64];
    snprintf(b, sizeof b, "{%u %u %u %u @%u}", e.started, e.startTagLength, e.endTagLength, e.contentLength,
             e.position);
    return b;
}

// Reads each Name item as up to 8 characters of text followed by the int32_t attribute at offset 8
// of the 12-byte item.
std::string describe_tagged(const void* record)
{
    const Tagged* t = (const Tagged*)record;
    std::string s = "id=" + std::to_string(t->id) + " flag=" + std::to_string(t->flag) +
                    " text=" + std::string(t->text, strnlen(t->text, 8)) + describe_extent(t->extentOfText) +
                    " box=" + describe_extent(t->extentOfBox) + " names=" + std::to_string(t->nameCount);
    for (uint32_t i = 0; i < t->nameCount; i++) {
        const char* item = t->names + i * 12;
        int32_t n;
        memcpy(&n, item + 8, 4);
        s += " " + std::string(item, strnlen(item, 8)) + "/" + std::to_string(n);
    }
    return s;
}

// other='9' is not in the schema and logs nothing, while the unknown element x logs 3:x.
TEST(XmlReader, AttributesExtentsAndRepeatedStrings)
{
    std::string doc =
        "<T id='-7' flag='true' other='9'><Text>ab&amp;c</Text><Box> <x/> </Box>"
        "<Name n='1'>0123456789</Name><Name n='2'>short</Name></T>";
    // Position is a byte offset in the input. The root start tag <T id='-7' flag='true' other='9'>
    // is 33 bytes, so Text starts at 33, and Box at 33 + 6 + 8 + 7 = 54. The content length counts
    // "ab&amp;c" as written (8 bytes), not the 4 decoded characters.
    std::string got = parse_all_ways(kTaggedSchema, doc, describe_tagged);
    // Text at 33: start tag 6 bytes, content 8 input bytes; Box at 54 with 6 bytes
    // of content. A repeated string keeps 12 - 1 - 4 = 7 characters.
    EXPECT_EQ(got,
              "rc=0 get=0 cb=3:x; rec=id=-7 flag=1 text=ab&c{1 6 7 8 @33} box={1 5 6 6 @54} names=2"
              " 0123456/1 short/2");
}

// A self-closing element counts its whole tag as the start tag with no end tag or content: <Text/>
// is 7 bytes at 3, and <Box/> 6 bytes at 3 + 7 = 10.
TEST(XmlReader, EmptyElementHasNoContent)
{
    std::string got = parse_all_ways(kTaggedSchema, "<T><Text/><Box/></T>", describe_tagged);
    EXPECT_EQ(got, "rc=0 get=0 cb= rec=id=0 flag=0 text={1 7 0 0 @3} box={1 6 0 0 @10} names=0");
}

// A string value longer than its field is stored cut, silently as before;
// the reader counts the cuts for callers that must not take a cut text.
const XmlSchemaEntry kAttributeStringSchema[] = {
    {XML_REL_ROOT | 0x1a2, "A", 0, 8, 1, 1, nullptr},
    {XML_REL_ATTRIBUTE | 0x182, "s", 0, 8, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// A document, the schema to read it with, and how many string values it must report as cut.
struct CutCase {
    const char* label;
    const XmlSchemaEntry* schema;
    const char* doc;
    uint32_t cut;
};

// Each case is parsed whole and in pieces of 1 and 3 bytes, on one reader reset between runs; the
// cut count must not depend on where the input is split.
TEST(XmlReader, CountsStringValuesCutToTheirField)
{
    // Text keeps 7 characters, a repeated Name 7 (its attribute shares the
    // item), the attribute s 7.
    const CutCase cases[] = {
        {"text that fits", kTaggedSchema, "<T><Text>1234567</Text></T>", 0},
        {"text one over", kTaggedSchema, "<T><Text>12345678</Text></T>", 1},
        {"entities decode to fit", kTaggedSchema, "<T><Text>a&amp;b&#x41;&lt;cd</Text></T>", 0},
        {"CDATA decodes to fit", kTaggedSchema, "<T><Text><![CDATA[1234567]]></Text></T>", 0},
        {"repeated strings", kTaggedSchema,
         "<T><Name n='1'>1234567</Name><Name n='2'>12345678</Name><Name>123456789</Name></T>", 2},
        {"attribute that fits", kAttributeStringSchema, "<A s='1234567'/>", 0},
        {"attribute one over", kAttributeStringSchema, "<A s='12345678'/>", 1},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.label);
        Log log;
        XmlReaderParams p = make_params(c.schema, &log);
        XmlReaderHandle* r = nullptr;
        ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
        for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
            EXPECT_RESULT(SYS_OK, XmlReader_Reset(r));
            EXPECT_RESULT(SYS_OK, feed(r, c.doc, piece));
            // Preset to 99 so a call that writes nothing cannot pass as a correct count.
            uint32_t cut = 99;
            EXPECT_RESULT(SYS_OK, XmlReader_GetCutTexts(r, &cut));
            EXPECT_EQ(cut, c.cut) << "pieces of " << piece;
        }
        EXPECT_EQ(log.text, "");  // no callback: other callers see what they saw
        // The count is the document's: the next one starts from 0.
        ASSERT_RESULT(SYS_OK, XmlReader_Reset(r));
        uint32_t cut = 99;
        EXPECT_RESULT(SYS_OK, XmlReader_GetCutTexts(r, &cut));
        EXPECT_EQ(cut, 0u);
        // A null output pointer is refused.
        EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_GetCutTexts(r, nullptr));
        EXPECT_RESULT(SYS_OK, XmlReader_Destroy(&r));
    }
    uint32_t cut = 0;
    // A null handle is refused.
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_GetCutTexts(nullptr, &cut));
}

struct Named {
    int32_t a;
    int32_t b;
    int32_t c;
};

// The first child's name is exactly 31 characters, the longest that still matches.
const XmlSchemaEntry kNamedSchema[] = {
    {XML_REL_ROOT | 0x1a2, "Root", 0, sizeof(Named), 1, 1, nullptr},
    {XML_REL_CHILD | 0x112, "N234567890123456789012345678901", offsetof(Named, a), 4, 0, 1, nullptr},
    {XML_REL_SIBLING | 0x112, "Short", offsetof(Named, b), 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

std::string describe_named(const void* record)
{
    const Named* n = (const Named*)record;
    return std::to_string(n->a) + "," + std::to_string(n->b);
}

TEST(XmlReader, NameLengths)
{
    // 31 characters match and 32 are unknown. A name longer than our
    // namespace's 42 characters plus the separator loses those 43 unchecked:
    // 45 leaves "45"; 76 leaves 33, still too long, and is reported whole.
    std::string n31 = "N234567890123456789012345678901";
    std::string n32 = n31 + "2";
    std::string n45 = n32 + "3456789012345";
    std::string n76 = n45 + "6789012345678901234567890123456";
    std::string doc = "<Root>";
    // Each element's content is its own name length, so the record shows which name, if any,
    // matched; only n31 reaches field a.
    for (const std::string& n : {n31, n32, n45, n76})
        doc += "<" + n + ">" + std::to_string(n.size()) + "</" + n + ">";
    doc += "<Short>8</Short></Root>";
    // rec=31,8 shows only the 31-character name matched; n32 and n76 are logged whole, n45 as
    // "45".
    EXPECT_EQ(parse_all_ways(kNamedSchema, doc, describe_named),
              "rc=0 get=0 cb=3:" + n32 + ";3:45;3:" + n76 + "; rec=31,8");
}

TEST(XmlReader, Namespaces)
{
    // Reused below as a prefixed namespace and as the length of the all-'q' twin.
    std::string same = "urn:vellumark:calibration:clf-namespace:v1";  // the default, 42 characters
    // 37 characters, shorter than the default, so its names are neither matched nor cut.
    std::string other = "urn:other:namespace:of-another-length";
    std::string body = "<a:Short>1</a:Short></a:Root>";
    // Default namespace, and a prefixed one: both reduce to the local name.
    EXPECT_EQ(
        parse_all_ways(kNamedSchema, "<Root xmlns='" + same + "'><Short>3</Short></Root>", describe_named),
        "rc=0 get=0 cb= rec=0,3");
    EXPECT_EQ(parse_all_ways(kNamedSchema, "<a:Root xmlns:a='" + same + "'>" + body, describe_named),
              "rc=0 get=0 cb= rec=0,1");
    // Only the length of our namespace matters: one of the same length is read alike.
    std::string twin(same.size(), 'q');
    EXPECT_EQ(parse_all_ways(kNamedSchema, "<a:Root xmlns:a='" + twin + "'>" + body, describe_named),
              "rc=0 get=0 cb= rec=0,1");
    // A shorter one leaves the names as reported, so nothing matches.
    EXPECT_EQ(
        parse_all_ways(kNamedSchema, "<Root xmlns='" + other + "'><Short>3</Short></Root>", describe_named),
        "rc=0 get=" + std::to_string(XMLREADER_E_NO_ELEMENTS) + " cb=3:" + other + "|Root;3:" + other +
            "|Short; rec=");
    // The caller's own namespace.
    EXPECT_EQ(parse_all_ways(kNamedSchema, "<Root xmlns='" + other + "'><Short>4</Short></Root>",
                             describe_named, other.c_str()),
              "rc=0 get=0 cb= rec=0,4");
}

// ---------------------------------------------------------------------------
// Base64 longer than one decoding piece, against OpenSSL.

struct Blob {
    // Puts count at offset 4, right before the bytes pointer at offset 8, where a bytes field
    // keeps its count.
    uint32_t pad;
    uint32_t count;
    uint8_t* bytes;
};

TEST(XmlReader, LongBase64MatchesOpenSsl)
{
    const XmlSchemaEntry schema[] = {
        {XML_REL_ROOT | 0x1a2, "B", 0, sizeof(Blob), 1, 1, nullptr},
        {XML_REL_CHILD | XML_FORM_BASE64 | XML_TYPE_BYTES | XML_KIND_VALUE, "D", offsetof(Blob, bytes), 8, 1,
         1, nullptr},
        {0, nullptr, 0, 0, 0, 0, nullptr},
    };
    // A fixed seed makes every run use the same data.
    std::mt19937 rng(7);
    // The lengths sit just below, at, and just above 45000 bytes, plus one well past it.
    for (size_t length : {(size_t)44999, (size_t)45000, (size_t)45001, (size_t)100000}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = (uint8_t)rng();
        // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a terminating
        // NUL, hence the +1. It returns the length without the NUL, which the resize keeps.
        std::string text(4 * ((length + 2) / 3) + 1, 0);
        int n = EVP_EncodeBlock((unsigned char*)&text[0], data.data(), (int)length);
        text.resize(n);
        Log log;
        XmlReaderParams p = make_params(schema, &log);
        XmlReaderHandle* r = nullptr;
        ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
        // 4096-byte pieces split the base64 text across many Parse calls, at points that do not
        // line up with 4-character groups.
        ASSERT_RESULT(SYS_OK, feed(r, "<B><D>" + text + "</D></B>", 4096)) << length;
        void* result = nullptr;
        ASSERT_RESULT(SYS_OK, XmlReader_GetResult(r, &result));
        const Blob* blob = (const Blob*)result;
        // The stored count must equal the original length, and the bytes must match what OpenSSL
        // encoded.
        ASSERT_EQ(blob->count, length);
        EXPECT_EQ(memcmp(blob->bytes, data.data(), length), 0) << length;
        EXPECT_EQ(log.text, "");
        XmlReader_Destroy(&r);
    }
}

// ---------------------------------------------------------------------------
// expat's errors.

TEST(XmlReader, ExpatErrors)
{
    // Each malformed document must map to its own reader code. A document whose root never closes,
    // and an empty one, report XMLREADER_E_NO_ELEMENTS, while an unterminated tag reports
    // XMLREADER_E_UNCLOSED_TOKEN.
    const struct {
        const char* doc;
        int32_t rc;
    } cases[] = {
        {"<R><V>1</V>", XMLREADER_E_NO_ELEMENTS},
        {"<R><V>1</W></R>", XMLREADER_E_TAG_MISMATCH},
        {"<R a='1' a='2'/>", XMLREADER_E_DUPLICATE_ATTRIBUTE},
        {"<R><\x01/></R>", XMLREADER_E_INVALID_TOKEN},
        {"", XMLREADER_E_NO_ELEMENTS},
        {"<R/>junk", XMLREADER_E_PARSE},
        {"<R", XMLREADER_E_UNCLOSED_TOKEN},
        {"<R>&undefined;</R>", XMLREADER_E_PARSE},
    };
    // V is stored as a 4-byte value at offset 8 of a Holder-sized record.
    const XmlSchemaEntry schema[] = {
        {XML_REL_ROOT | 0x1a2, "R", 0, sizeof(Holder), 1, 1, nullptr},
        {XML_REL_CHILD | 0x112, "V", 8, 4, 0, 1, nullptr},
        {0, nullptr, 0, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        Log log;
        XmlReaderParams p = make_params(schema, &log);
        XmlReaderHandle* r = nullptr;
        ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
        EXPECT_RESULT(c.rc, feed(r, c.doc, 0)) << c.doc;
        XmlReader_Destroy(&r);
    }
}

// ---------------------------------------------------------------------------
// Creation checks: each bad table is refused, and nothing leaks (LSan).

const XmlSchemaEntry kGoodChild[] = {
    {XML_REL_ROOT | 0x1a2, "C", 0, 8, 1, 1, nullptr},
    {XML_REL_CHILD | 0x112, "V", 0, 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};
// Differs from kGoodChild only in V's flags, and the same flags are refused directly as "type
// 0x90" below, so this table is only refused if Create checks the child table a row points to.
const XmlSchemaEntry kBadChild[] = {
    {XML_REL_ROOT | 0x1a2, "C", 0, 8, 1, 1, nullptr},
    {XML_REL_CHILD | 0x192, "V", 0, 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// Up to three rows and an end row. Rows left out of an initializer are zeroed, which equals kEnd.
struct SchemaCase {
    const char* label;
    XmlSchemaEntry rows[4];
};

// All-zero row ending each table.
const XmlSchemaEntry kEnd = {0, nullptr, 0, 0, 0, 0, nullptr};
// A 32-byte root, the limit the bounds cases below are measured against.
const XmlSchemaEntry kRoot = {XML_REL_ROOT | 0x1a2, "R", 0, 32, 1, 1, nullptr};

// Worked bounds against the 32-byte root: an int at 29 ends at 33; a 16-byte string at 20 ends at
// 36; a 12-byte extent at 24 ends at 36; D at 4 with size 8 ends at 12, past C's 8 bytes;
// 0xfffffff0 + 0x20 wraps past 32 bits.
const SchemaCase kBadSchemas[] = {
    {"first row not a root", {{XML_REL_CHILD | 0x112, "V", 0, 4, 0, 1, nullptr}, kEnd}},
    {"second root", {kRoot, {XML_REL_ROOT | 0x1a2, "S", 0, 4, 0, 1, nullptr}, kEnd}},
    {"min above max", {kRoot, {XML_REL_CHILD | 0x112, "V", 0, 4, 2, 1, nullptr}, kEnd}},
    {"open max needs open min", {kRoot, {XML_REL_CHILD | 0x112, "V", 0, 4, 0, -1, nullptr}, kEnd}},
    {"duplicate child",
     {kRoot,
      {XML_REL_CHILD | 0x112, "V", 0, 4, 0, 1, nullptr},
      {XML_REL_SIBLING | 0x112, "V", 4, 4, 0, 1, nullptr},
      kEnd}},
    {"duplicate attribute",
     {kRoot,
      {XML_REL_ATTRIBUTE | 0x112, "a", 0, 4, 0, 1, nullptr},
      {XML_REL_ATTRIBUTE | 0x112, "a", 4, 4, 0, 1, nullptr},
      kEnd}},
    {"repeated attribute", {kRoot, {XML_REL_ATTRIBUTE | 0x113, "a", 8, 4, 0, 1, nullptr}, kEnd}},
    {"hex on an integer", {kRoot, {XML_REL_CHILD | 0x212, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"base64 on a string", {kRoot, {XML_REL_CHILD | 0x382, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"no text form", {kRoot, {XML_REL_CHILD | 0x012, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"type 0x90", {kRoot, {XML_REL_CHILD | 0x192, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"type 0", {kRoot, {XML_REL_CHILD | 0x102, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"kind 0", {kRoot, {XML_REL_CHILD | 0x110, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"kind 6", {kRoot, {XML_REL_CHILD | 0x116, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"empty name", {kRoot, {XML_REL_CHILD | 0x112, "", 8, 4, 0, 1, nullptr}, kEnd}},
    {"null name", {kRoot, {XML_REL_CHILD | 0x112, nullptr, 8, 4, 0, 1, nullptr}, kEnd}},
    {"size 0", {kRoot, {XML_REL_CHILD | 0x112, "V", 8, 0, 0, 1, nullptr}, kEnd}},
    {"error in child table", {kRoot, {XML_REL_CHILD | 0x1a2, "C", 8, 8, 0, 1, kBadChild}, kEnd}},
    {"sibling of the root", {kRoot, {XML_REL_SIBLING | 0x112, "V", 0, 4, 0, 1, nullptr}, kEnd}},
    {"level up past the root", {kRoot, {XML_REL_UP | 0x112, "V", 0, 4, 0, 1, nullptr}, kEnd}},
    {"int past the record", {kRoot, {XML_REL_CHILD | 0x112, "V", 29, 4, 0, 1, nullptr}, kEnd}},
    {"string past the record", {kRoot, {XML_REL_CHILD | 0x182, "V", 20, 16, 0, 1, nullptr}, kEnd}},
    {"array without room for its count", {kRoot, {XML_REL_CHILD | 0x113, "V", 0, 4, 0, 1, nullptr}, kEnd}},
    {"array pointer past the record", {kRoot, {XML_REL_CHILD | 0x113, "V", 28, 4, 0, 1, nullptr}, kEnd}},
    {"bytes without room for the count", {kRoot, {XML_REL_CHILD | 0x262, "V", 0, 8, 0, 1, nullptr}, kEnd}},
    {"extent past the record", {kRoot, {XML_REL_CHILD | 0x1a4, "V", 24, 12, 0, 1, nullptr}, kEnd}},
    {"value extent without room before", {kRoot, {XML_REL_CHILD | 0x115, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"record child past the record",
     {kRoot,
      {XML_REL_CHILD | 0x1a2, "C", 24, 8, 0, 1, nullptr},
      {XML_REL_CHILD | 0x172, "D", 4, 8, 0, 1, nullptr},
      kEnd}},
    {"repeated item too small", {kRoot, {XML_REL_CHILD | 0x133, "V", 8, 4, 0, 1, nullptr}, kEnd}},
    {"repeated string without room",
     {kRoot,
      {XML_REL_CHILD | 0x183, "V", 8, 4, 0, 1, nullptr},
      {XML_REL_ATTRIBUTE | 0x112, "a", 0, 4, 0, 1, nullptr},
      kEnd}},
    {"offset overflow",
     {kRoot,
      {XML_REL_CHILD | 0x1a2, "C", 0xfffffff0u, 8, 0, 1, nullptr},
      {XML_REL_CHILD | 0x112, "D", 0x20u, 4, 0, 1, nullptr},
      kEnd}},
};

// Every table must be refused with XMLREADER_E_SCHEMA. The log is null because no parse happens.
TEST(XmlReader, CreateRefusesMalformedTables)
{
    for (const auto& c : kBadSchemas) {
        XmlReaderParams p = make_params(c.rows, nullptr);
        // Points at unrelated memory, so any write by a failed Create shows as a changed value.
        XmlReaderHandle* r = (XmlReaderHandle*)&p;  // must be left alone
        EXPECT_RESULT(XMLREADER_E_SCHEMA, XmlReader_Create(&r, &p)) << c.label;
        EXPECT_EQ(r, (XmlReaderHandle*)&p) << c.label;
    }
}

// C's row points at kGoodChild, which supplies V. Inner then follows as a further child of C,
// XML_REL_UP returns to C's level, and D is a sibling of C.
TEST(XmlReader, CreateAcceptsChildTablesAndMarkers)
{
    const XmlSchemaEntry rows[] = {
        kRoot,
        {XML_REL_CHILD | 0x1a2, "C", 8, 8, 0, 1, kGoodChild},
        {XML_REL_CHILD | 0x112, "Inner", 4, 4, 0, 1, nullptr},  // first child of C
        {XML_REL_UP, nullptr, 0, 0, 0, 0, nullptr},             // back to C's level
        {XML_REL_SIBLING | 0x112, "D", 16, 4, 0, 1, nullptr},
        kEnd,
    };
    XmlReaderParams p = make_params(rows, nullptr);
    XmlReaderHandle* r = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
    XmlParseInput in = {sizeof in, 0, "<R><C><V>3</V><Inner>4</Inner></C><D>5</D></R>", 0, 1};
    // The brace initializer left length 0, which Parse refuses, so it is set from the text here.
    in.length = (uint32_t)strlen((const char*)in.data);
    ASSERT_RESULT(SYS_OK, XmlReader_Parse(r, &in));
    void* result = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_GetResult(r, &result));
    // w[2] is byte 8, C's start, where V at C-offset 0 lands; w[3] is 8 + 4 for Inner; w[4] is D
    // at 16.
    const int32_t* w = (const int32_t*)result;
    EXPECT_EQ(w[2], 3);  // C at 8, V at 0 within it
    EXPECT_EQ(w[3], 4);  // Inner at 8 + 4
    EXPECT_EQ(w[4], 5);
    XmlReader_Destroy(&r);
}

TEST(XmlReader, ArgumentChecks)
{
    Log log;
    XmlReaderParams p = make_params(kClfSchema, &log);
    XmlReaderHandle* r = nullptr;
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Create(nullptr, &p));
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Create(&r, nullptr));
    XmlReaderParams q = p;
    q.size = 32;  // the 32-bit size
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Create(&r, &q));
    q = p;
    q.schema = nullptr;
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Create(&r, &q));
    q = p;
    q.version = 2;
    // A wrong version or a non-zero reserved field gives SYS_E_BAD_PARAMS, not SYS_E_BAD_ARGUMENT.
    EXPECT_RESULT(SYS_E_BAD_PARAMS, XmlReader_Create(&r, &q));
    q = p;
    q.reserved = 1;
    EXPECT_RESULT(SYS_E_BAD_PARAMS, XmlReader_Create(&r, &q));
    q = p;
    // reserved = -5 is accepted where 1 is refused; this Create is the reader the later checks
    // use.
    q.reserved = -5;
    ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &q));

    // One byte, not final, so each check below varies only the field under test.
    XmlParseInput in = {sizeof in, 0, "<", 1, 0};
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Parse(nullptr, &in));
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Parse(r, nullptr));
    XmlParseInput bad = in;
    bad.size = 16;
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Parse(r, &bad));
    bad = in;
    bad.length = 0;
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Parse(r, &bad));
    bad = in;
    bad.data = nullptr;
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Parse(r, &bad));
    uint32_t wrong = 0x12345678;
    // A pointer to unrelated memory is told apart from a reader and refused as SYS_E_BAD_HANDLE.
    EXPECT_RESULT(SYS_E_BAD_HANDLE, XmlReader_Parse((XmlReaderHandle*)&wrong, &in));
    void* result = (void*)&wrong;
    // Before any document is parsed there is no result, and the output pointer is cleared even
    // though it held a value.
    EXPECT_RESULT(XMLREADER_E_NO_ELEMENTS, XmlReader_GetResult(r, &result));
    EXPECT_EQ(result, nullptr);
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_GetResult(r, nullptr));
    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Reset(nullptr));

    EXPECT_RESULT(SYS_E_BAD_ARGUMENT, XmlReader_Destroy(nullptr));
    XmlReaderHandle* none = nullptr;
    // A pointer to a null handle gives SYS_E_BAD_HANDLE, while a null pointer gives
    // SYS_E_BAD_ARGUMENT.
    EXPECT_RESULT(SYS_E_BAD_HANDLE, XmlReader_Destroy(&none));
    EXPECT_RESULT(SYS_OK, XmlReader_Destroy(&r));
    EXPECT_EQ(r, nullptr);
}

// After a full parse, Reset must drop the record, and a second document must then read with no
// trace of the first.
TEST(XmlReader, ResetFreesTheFirstDocumentAndDestroyAfterAStop)
{
    Log log;
    XmlReaderParams p = make_params(kClfSchema, &log);
    XmlReaderHandle* r = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
    ASSERT_RESULT(SYS_OK, feed(r, clf_file(5, 5), 7));
    ASSERT_RESULT(SYS_OK, XmlReader_Reset(r));
    void* result = nullptr;
    EXPECT_RESULT(XMLREADER_E_NO_ELEMENTS, XmlReader_GetResult(r, &result));
    ASSERT_RESULT(SYS_OK, feed(r, clf_file(1, 2), 0));
    ASSERT_RESULT(SYS_OK, XmlReader_GetResult(r, &result));
    EXPECT_EQ(describe_clf(result),
              "cams=2 pan=12.5 tilt=-3.25 mode=2"
              " [type=0 ip=192.168.0.10 port=80 mac=0002D1AABBCC n=1 1:10,-1]"
              " [type=1 ip=192.168.0.11 port=80 mac=0002D1AABBCC n=2 1:10,-1 2:20,-2]");
    ASSERT_RESULT(SYS_OK, XmlReader_Reset(r));
    // Stopped half-way through the first camera's points.
    std::string doc = clf_file(300, 1);
    // Half of a final document leaves a tag open, which expat reports as
    // XMLREADER_E_UNCLOSED_TOKEN.
    EXPECT_RESULT(XMLREADER_E_UNCLOSED_TOKEN, feed(r, doc.substr(0, doc.size() / 2), 0));
    ASSERT_RESULT(SYS_OK, XmlReader_Reset(r));
    // 300 points pass the 256 allowed, so the parse stops in 100-byte pieces, and Destroy must
    // still succeed afterwards.
    EXPECT_RESULT(XMLREADER_E_PARSE, feed(r, doc, 100));
    EXPECT_RESULT(SYS_OK, XmlReader_Destroy(&r));
}

TEST(XmlReader, IgnoredPath)
{
    XmlReaderParams p = make_params(kClfSchema, nullptr);
    // Elements under this path are skipped: pan stays 0 while GetSnapshotMode, outside it, is
    // still read.
    p.ignorePath = "CalibrationFile/PointForGetSnapshot";
    XmlReaderHandle* r = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_Create(&r, &p));
    ASSERT_RESULT(SYS_OK, feed(r, clf_file(1, 1), 0));
    void* result = nullptr;
    ASSERT_RESULT(SYS_OK, XmlReader_GetResult(r, &result));
    const ClfFile* f = (const ClfFile*)result;
    EXPECT_EQ(f->pan, 0.0);
    EXPECT_EQ(f->snapshotMode, 2);
    EXPECT_EQ(f->cameraCount, 2u);
    XmlReader_Destroy(&r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocation failures: every block of a run, the parser's own included, is
// failed in turn; each run must end in a clean code and leave nothing behind.

#include "Codec.h"
#include "FailingHeap.h"

namespace {

// The pad fields keep each count in the 4 bytes right before its pointer, where byte-string and
// repeated fields keep their counts.
struct HeapDoc {
    uint32_t pad0;
    uint32_t hexCount;
    uint8_t* hex;
    uint32_t pad1;
    uint32_t base64Count;
    uint8_t* base64;
    char note[64];
    uint32_t pad2;
    uint32_t itemCount;
    int32_t* items;
    XmlElementExtent span;
};

// Byte strings, a text longer than the first text buffer (and an element
// right behind it, which swaps the grown buffer for a small one), a string
// field, a repeated element past one pool block and an extent.
const XmlSchemaEntry kHeapSchema[] = {
    {XML_REL_ROOT | XML_FORM_TEXT | XML_TYPE_RECORD | XML_KIND_VALUE, "Doc", 0, sizeof(HeapDoc), 1, 1,
     nullptr},
    {XML_REL_CHILD | XML_FORM_HEX | XML_TYPE_BYTES | XML_KIND_VALUE, "Hex", offsetof(HeapDoc, hex), 8, 0, 1,
     nullptr},
    {XML_REL_SIBLING | XML_FORM_BASE64 | XML_TYPE_BYTES | XML_KIND_VALUE, "B64", offsetof(HeapDoc, base64), 8,
     0, 1, nullptr},
    {XML_REL_SIBLING | XML_FORM_TEXT | XML_TYPE_STRING | XML_KIND_VALUE, "Note", offsetof(HeapDoc, note), 64,
     0, 1, nullptr},
    {XML_REL_SIBLING | XML_FORM_TEXT | XML_TYPE_INT32 | XML_KIND_REPEATED, "Item", offsetof(HeapDoc, items),
     4, -1, -1, nullptr},
    {XML_REL_SIBLING | XML_FORM_TEXT | XML_TYPE_INT32 | XML_KIND_EXTENT, "Span", offsetof(HeapDoc, span), 12,
     0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// 3000 bytes of (i * 7) mod 256, base64-encoded into exactly 4 * 1000 characters; a 2000-character
// Note, far longer than its 64-byte field; 40 Items holding 3, 6, …, 120; and a Span.
std::string heap_doc()
{
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(i * 7);
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    Codec_Base64EncodeBuffer(bytes.data(), bytes.size(), &encoded[0], encoded.size());
    std::string s = "<Doc>\r\n<Hex>00ff10</Hex>\r\n<B64>" + encoded + "</B64><Note>" +
                    std::string(2000, 'n') + "</Note>\r\n";
    for (int i = 1; i <= 40; i++)
        s += "<Item>" + std::to_string(i * 3) + "</Item>\r\n";
    return s + "<Span>abc</Span>\r\n</Doc>\r\n";
}

// The base64 bytes are checked against the same (i * 7) pattern and stop at the first wrong one,
// so a long mismatch adds only one entry.
std::string describe_heap_doc(const void* record)
{
    const HeapDoc* d = (const HeapDoc*)record;
    std::string s = "hex=" + hex_of(d->hex, d->hexCount) + " b64=" + std::to_string(d->base64Count);
    for (uint32_t i = 0; i < d->base64Count; i++) {
        if (d->base64[i] != (uint8_t)(i * 7)) {
            s += " wrong at " + std::to_string(i);
            break;
        }
    }
    s += " note=" + std::to_string(strlen(d->note)) + " items=" + std::to_string(d->itemCount) + ":";
    for (uint32_t i = 0; i < d->itemCount; i++)
        s += std::to_string(d->items[i]) + ",";
    return s + " span=" + std::to_string(d->span.started) + "/" + std::to_string(d->span.contentLength);
}

// Create, parse whole, read, reset, parse in 7-byte pieces, read, destroy.
// The first failure's code; what was read goes to seen.
int32_t reader_run(const XmlSchemaEntry* schema, const std::string& doc, const Describe& describe, Log* log,
                   std::string* seen)
{
    // Log and seen are cleared because the callers reuse them across runs.
    log->text.clear();
    seen->clear();
    XmlReaderParams p = make_params(schema, log);
    XmlReaderHandle* r = nullptr;
    int32_t rc = XmlReader_Create(&r, &p);
    if (rc != 0) {
        // A failed Create must leave the handle null, which also means there is nothing to
        // destroy.
        EXPECT_EQ(r, nullptr);
        return rc;
    }
    const size_t pieces[] = {0, 7};
    // The second pass resets first, so a run exercises Reset as well as two parses, whole and in
    // 7-byte pieces.
    for (size_t i = 0; i < 2 && rc == 0; i++) {
        if (i > 0)
            rc = XmlReader_Reset(r);
        if (rc == 0)
            rc = feed(r, doc, pieces[i]);
        void* result = nullptr;
        if (rc == 0)
            rc = XmlReader_GetResult(r, &result);
        if (rc == 0)
            *seen += describe(result) + "|";
    }
    // Destroy runs even after a failure, and must succeed, so a failure partway through a run
    // cannot leave a reader behind.
    EXPECT_EQ(XmlReader_Destroy(&r), 0);
    return rc;
}

// fallbacks: the runs that may still succeed (with the same result).
void expect_clean_reader_failures(const XmlSchemaEntry* schema, const std::string& doc,
                                  const Describe& describe, int fallbacks)
{
    // The first run uses the normal heap; it is the result every successful run must repeat, and
    // it must log no callback.
    int succeeded = 0;
    Log log;
    std::string clean;
    ASSERT_EQ(reader_run(schema, doc, describe, &log, &clean), 0) << log.text;
    ASSERT_EQ(log.text, "");
    // Each run returns its first failing code to the second lambda, together with the failure
    // index k and the heap it used.
    long total = ForEachAllocationFailure(
        [&] {
            std::string seen;
            int32_t rc = reader_run(schema, doc, describe, &log, &seen);
            // A run that got through saw the same document.
            if (rc == 0) {
                EXPECT_EQ(seen, clean);
            }
            return rc;
        },
        [&](long k, int32_t rc, const FailingHeap& heap) {
            // Every run must have reached its failing allocation and must end with no block still
            // live.
            EXPECT_TRUE(heap.Failed()) << "k=" << k;
            EXPECT_EQ(heap.Live(), 0u) << "k=" << k;
            if (rc == 0) {
                succeeded++;
                return;
            }
            // Only these codes may come out of an allocation failure.
            EXPECT_TRUE(rc == SYS_E_NO_MEMORY || rc == XMLREADER_E_PARSER_CREATE || rc == XMLREADER_E_RESET ||
                        rc == XMLREADER_E_PARSE)
                << "k=" << k << " rc=" << std::hex << rc;
            // A stop of ours comes from a lost block, and says so.
            if (rc == XMLREADER_E_PARSE) {
                // A reader stop caused by a lost block must be reported with callback code 8.
                EXPECT_NE(log.text.find("8:"), std::string::npos) << "k=" << k << " cb=" << log.text;
            }
        });
    // Fewer than 10 runs would mean the documents barely allocate, and the check would prove
    // little.
    EXPECT_GT(total, 10);
    EXPECT_EQ(succeeded, fallbacks);
}

}  // namespace

TEST(XmlReaderHeap, CalibrationFileRunFailsCleanlyAtEveryAllocation)
{
    // With the calibration file no run may succeed once any allocation fails.
    expect_clean_reader_failures(kClfSchema, clf_file(3, 2), describe_clf, 0);
}

TEST(XmlReaderHeap, ByteStringsAndGrowingTextFailCleanlyAtEveryAllocation)
{
    // Reset keeps the grown text buffer when a fresh small one cannot be had.
    expect_clean_reader_failures(kHeapSchema, heap_doc(), describe_heap_doc, 1);
}

// Parser blocks must be counted by the failing heap too, so a failure inside the parse shows up
// here.
TEST(XmlReaderHeap, ParserBlocksComeFromTheLibraryHeap)
{
    Log log;
    XmlReaderParams p = make_params(kClfSchema, &log);
    XmlReaderHandle* r = nullptr;
    long creating = 0;
    {
        FailingHeap heap;
        ASSERT_EQ(XmlReader_Create(&r, &p), 0);
        EXPECT_EQ(XmlReader_Destroy(&r), 0);
        // The number of heap calls made by one create and destroy; the limit below is set to the
        // call after these.
        creating = heap.Calls();
    }
    // The parser keeps the heap it was made with. expat takes its tag block
    // before it reports the first start tag, so the first block of the parse
    // is expat's: its own out-of-memory error, not a stop of ours.
    FailingHeap heap(creating + 1);
    ASSERT_EQ(XmlReader_Create(&r, &p), 0);
    // expat's own failure comes back as SYS_E_NO_MEMORY, and no callback is logged.
    EXPECT_EQ(feed(r, clf_file(1, 1), 0), SYS_E_NO_MEMORY);
    EXPECT_TRUE(heap.Failed());
    EXPECT_EQ(log.text, "");
    EXPECT_EQ(XmlReader_Destroy(&r), 0);
    // After Destroy, no block from the create or the failed parse may still be live.
    EXPECT_EQ(heap.Live(), 0u);
}
