// SPDX-License-Identifier: MIT
// The engine's own Unicode tables against the build machine's ICU, code point by code point.
// A failure after an ICU upgrade means: run scripts/unicode/generate-tables.sh.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "core/unicode_class.h"

namespace anaf {
namespace {

TEST(UnicodeClass, AgreesWithIcuOnEveryCodePoint) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto code_point = static_cast<char32_t>(c);
        ASSERT_EQ(is_unicode_white_space(code_point), static_cast<bool>(u_isUWhiteSpace(c)))
            << "U+" << std::hex << c;
        const int expected = u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1;
        ASSERT_EQ(decimal_digit_value(code_point), expected) << "U+" << std::hex << c;
    }
}

TEST(UnicodeClass, AnswersNoForWhatIsNoCodePoint) {
    EXPECT_FALSE(is_unicode_white_space(0x110000));
    EXPECT_EQ(decimal_digit_value(0x110000), -1);
    EXPECT_EQ(decimal_digit_value(0xFFFFFFFF), -1);
}

}  // namespace
}  // namespace anaf
