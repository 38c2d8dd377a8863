// The result-code name table: every code the support headers define has its
// own name, read from the headers themselves so a new code cannot be missed.
#include "ResultCodeAssert.h"
#include "ResultNames.h"

#include "HttpClient.h"
#include "SysUtility.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One "#define" read from a header: the macro's name and its value parsed into the bit pattern the
// code carries at run time.
struct Defined {
    std::string name;
    int32_t code;
};

// Every "#define SYS_E_..., HTTP_I_..., XMLREADER_E_... <value>" of a header.
std::vector<Defined> CodesOf(const std::string& header)
{
    // VM_SUPPORT_DIR comes from the build. A header that cannot be opened fails here and then
    // yields no codes, which the caller's emptiness check reports as well.
    std::ifstream in(std::string(VM_SUPPORT_DIR) + "/" + header);
    EXPECT_TRUE(in.good()) << header;
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Group 1 takes the macro name, limited to the OK, E_ and I_ forms of the three prefixes, and
    // group 2 takes the first token after the spaces. Other macros, such as HTTP_STATUS_RESULT,
    // never match.
    static const std::regex define(R"(#define ((?:SYS|HTTP|XMLREADER)_(?:OK|E_\w+|I_\w+)) +(\S+))");
    // Only two value shapes are accepted: a hexadecimal literal cast to int32_t, or a bare 0. Each
    // alternative fills just one of the two groups, which is why the parse below picks whichever
    // matched.
    static const std::regex value(R"(^(?:\(\(int32_t\)(0x[0-9a-fA-F]+)\)|(0))$)");
    std::vector<Defined> codes;
    for (std::sregex_iterator i(all.begin(), all.end(), define), end; i != end; ++i) {
        std::smatch v;
        std::string raw = (*i)[2];
        // An unreadable value is reported and skipped rather than guessed, so the name check still
        // runs for every other code.
        if (!std::regex_match(raw, v, value)) {
            ADD_FAILURE() << (*i)[1] << " has a value the test cannot read: " << raw;
            continue;
        }
        std::string digits = v[1].matched ? v[1].str() : v[2].str();
        // Base 0 lets strtoul read the 0x prefix. The cast keeps the bit pattern, so 0x8001001D
        // becomes a negative int32_t, just as the header's own cast does.
        codes.push_back({(*i)[1], static_cast<int32_t>(std::strtoul(digits.c_str(), nullptr, 0))});
    }
    return codes;
}

// Cuts a name-table entry at each '/'; a name with no slash gives a single part.
std::vector<std::string> Split(const std::string& joined)
{
    std::vector<std::string> parts;
    std::stringstream in(joined);
    for (std::string part; std::getline(in, part, '/');) {
        parts.push_back(part);
    }
    return parts;
}

TEST(ResultNames, EveryHeaderCodeIsNamed)
{
    std::vector<Defined> codes;
    for (const char* header : {"SysUtility.h", "HttpClient.h", "XmlReader.h"}) {
        std::vector<Defined> some = CodesOf(header);
        EXPECT_FALSE(some.empty()) << header;
        codes.insert(codes.end(), some.begin(), some.end());
    }
    // Codes that share a value are gathered under it, so every alias must appear in that code's
    // one name, joined by '/'. Order does not matter because sets are compared.
    std::map<int32_t, std::set<std::string>> byCode;
    for (const Defined& d : codes) {
        byCode[d.code].insert(d.name);
    }
    for (const auto& [code, names] : byCode) {
        std::vector<std::string> parts = Split(Support_ResultName(code));
        EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()), names)
            << "0x" << std::hex << static_cast<uint32_t>(code) << " is named " << Support_ResultName(code);
    }
}

// A status result is named by its argument unless a header gives it its own define, as with 18 and
// 0. The rows pin the edge, with 41 still named and 42 not, and a code from no header reads as
// unknown.
TEST(ResultNames, StatusResultsAndUnknownCodes)
{
    struct Row {
        int32_t code;
        const char* name;
    } rows[] = {
        {HTTP_STATUS_RESULT(21), "HTTP_STATUS_RESULT(21)"},
        {HTTP_STATUS_RESULT(1), "HTTP_STATUS_RESULT(1)"},
        {HTTP_STATUS_RESULT(41), "HTTP_STATUS_RESULT(41)"},
        {HTTP_STATUS_RESULT(18), "HTTP_E_UNAUTHORIZED"},
        {HTTP_STATUS_RESULT(0), "HTTP_E_STATUS"},
        {HTTP_STATUS_RESULT(42), "unknown"},
        {static_cast<int32_t>(0x80090009), "unknown"},
        {-1, "unknown"},
        {1, "unknown"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(Support_ResultName(row.code), row.name) << std::hex << row.code;
    }
}

// Calls the assertion helper directly so its failure message can be inspected instead of failing
// this test.
TEST(ResultNames, FailedComparisonPrintsBothNames)
{
    ::testing::AssertionResult result =
        resultcode::Equal("HTTP_E_RECV_TIMEOUT", "rc", HTTP_E_RECV_TIMEOUT, HTTP_I_CLOSED);
    ASSERT_FALSE(result);
    std::string message = result.message();
    EXPECT_NE(message.find("HTTP_I_CLOSED (0x70010004)"), std::string::npos) << message;
    EXPECT_NE(message.find("HTTP_E_RECV_TIMEOUT (0x8001001D)"), std::string::npos) << message;
    // Equal values pass whatever the expression texts say.
    EXPECT_TRUE(resultcode::Equal("a", "b", XMLREADER_E_PARSE, XMLREADER_E_PARSE));
}

}  // namespace
