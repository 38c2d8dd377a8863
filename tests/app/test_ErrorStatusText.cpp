// Status texts of failure codes and the failure-message rule.
#include "ErrorStatusText.h"

#include <gtest/gtest.h>

namespace {

// One table row: a failure code as its unsigned 32-bit pattern, and the status text expected for
// it, where an empty text means none is expected.
struct StatusCase {
    uint32_t code;
    const char* text;
};

const StatusCase statusCases[] = {
    {0x80010111u, "400 Bad request"},
    {0x8007008Fu, "400 Bad request"},
    {0x80010112u, "401 Unauthorized"},
    {0x80070082u, "401 Unauthorized"},
    {0x80010114u, "403 Forbidden"},
    {0x80070084u, "403 Forbidden"},
    {0x80010115u, "404 Not found"},
    {0x80070083u, "404 Not found"},
    {0x8009000Bu, "404 Not found"},
    {0x80010123u, "500 Internal server error"},
    {0x80010126u, "503 Service unavailable"},
    // Statuses without a text, and codes outside the table.
    {0x80010113u, ""},
    {0x80010100u, ""},
    {0x80010124u, ""},
    {0x80090009u, ""},
    {0u, ""},
    {0x7FFFFFFFu, ""},
};

TEST(ErrorStatusText, EveryCodeGivesItsText)
{
    for (size_t i = 0; i < sizeof statusCases / sizeof statusCases[0]; ++i) {
        const StatusCase& c = statusCases[i];
        // The cast to int32_t hands codes with the top bit set to GetErrorStatusText as negative
        // values, as callers pass them. A failure names the row index and the code in hex.
        EXPECT_EQ(GetErrorStatusText(static_cast<int32_t>(c.code)), wxString(c.text))
            << "row " << i << " code " << std::hex << c.code;
    }
}

TEST(ErrorStatusText, FailureMessageAddsTheTextOnlyWhenThereIsOne)
{
    // With a text, the message is the formatted line, a newline, then that text. Without one, the
    // formatted line stands alone, with no trailing newline.
    EXPECT_EQ(
        ComposeFailureMessage("Upload point mapping table failed (%X).", static_cast<int32_t>(0x80010112u)),
        "Upload point mapping table failed (80010112).\n401 Unauthorized");
    EXPECT_EQ(
        ComposeFailureMessage("Upload point mapping table failed (%X).", static_cast<int32_t>(0x80010113u)),
        "Upload point mapping table failed (80010113).");
}

}  // namespace
