// Comparisons of result codes that print both codes by name and in hex:
// EXPECT_RESULT(HTTP_E_RECV_TIMEOUT, rc) fails with
// "rc is HTTP_I_CLOSED (0x70010004), expected HTTP_E_RECV_TIMEOUT = HTTP_E_RECV_TIMEOUT (0x8001001D)".
#pragma once

#include "ResultNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace resultcode {

inline std::string Describe(int32_t code)
{
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08X", static_cast<uint32_t>(code));
    return std::string(Support_ResultName(code)) + " (" + hex + ")";
}

inline ::testing::AssertionResult Equal(const char* expectedText, const char* actualText, int32_t expected,
                                        int32_t actual)
{
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " is " << Describe(actual) << ", expected "
                                         << expectedText << " = " << Describe(expected);
}

}  // namespace resultcode

#define EXPECT_RESULT(expected, actual) EXPECT_PRED_FORMAT2(::resultcode::Equal, expected, actual)
#define ASSERT_RESULT(expected, actual) ASSERT_PRED_FORMAT2(::resultcode::Equal, expected, actual)
