// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <anaf/cif.h>

#include "core/whole_number.h"
#include "record/reference_reader.h"

namespace anaf {
namespace {

struct CleanCase {
    CellValue input;
    std::optional<std::int64_t> number;
};

TEST(CleanCif, DrawsTheNumberOutOfAnyCode) {
    const CleanCase cases[] = {
        {" RO 123  ", 123},
        {"abc12 3xyz", 123},
        {"  123.0  ", 123},
        {"RO", std::nullopt},
        {"", std::nullopt},
        {CellValue(), std::nullopt},
        {"RO 456", 456},
        {"007", 7},
        {"000", 0},
        {"12.5", 125},
        {"123.00", 12300},
        {".0", std::nullopt},
        {"-42", 42},
        {"123.0 ", 123},
        {"\u00a0\u2003RO 99\u00a0", 99},  // no-break and em spaces are white space too
        {"\u00a0123.0\u3000", 123},       // trimmed, then ".0" dropped
        {"\uff11\uff12\uff13", 123},      // full-width digits
        {"\u0661\u0662", 12},             // Arabic-Indic digits
        {"\U0001D7CF\U0001D7D0", 12},     // mathematical bold digits, beyond the basic plane
        {"RO 1.234/5", 12345},
        {CellValue(456), 456},
        {CellValue(456.0), 456},
        {CellValue(123.45), 12345},
        {CellValue(-17), 17},
        {CellValue(true), std::nullopt},
        {"1234567890", 1234567890},
        {"0001234567890", 1234567890},  // leading zeros do not count toward the limit
        {"12345678901", std::nullopt},  // more than 10 digits is no CUI
        {"99999999999999999999999999", std::nullopt},
        {"\xff\xfe"
         "12",
         12},  // invalid UTF-8 is skipped, not fatal
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_cif(c.input), c.number) << "input: " << text_form(c.input);
    }
}

TEST(CheckDigit, WeighsTheDigitsBeforeTheLast) {
    struct Case {
        std::int64_t cui;
        bool valid;
    };
    const Case cases[] = {
        {2816464, true},      // 7 digits: the weights' last six apply
        {14399840, true},     // sum * 10 mod 11 is 0
        {123456789, true},    // nine digits before the last use every weight
        {10900, true},        // sum * 10 mod 11 is 10, which counts as 0
        {10901, false},       // ... and not as 1
        {2816463, false},     // a typing slip in the last digit
        {2816446, false},     // two digits swapped
        {20240115, false},    // a date read as a number
        {4, false},           // no digits before the last: the check digit must be 0
        {12345678901, false}  // longer than any CUI
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_valid_check_digit(c.cui), c.valid) << c.cui;
    }
}

TEST(TextForm, MatchesTheCodeAsShown) {
    const std::pair<CellValue, std::string> cases[] = {
        {CellValue(), ""},
        {"  RO 1 ", "  RO 1 "},
        {CellValue(456), "456"},
        {CellValue(-456), "-456"},
        {CellValue(456.0), "456.0"},
        {CellValue(123.45), "123.45"},
        {CellValue(0.1), "0.1"},
        {CellValue(-0.0), "-0.0"},
        {CellValue(1e15), "1000000000000000.0"},
        {CellValue(1e16), "1e+16"},
        {CellValue(1.5e-5), "1.5e-05"},
        {CellValue(true), "True"},
        {CellValue(false), "False"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(text_form(value), text);
    }
}

TEST(WholeNumberValue, ReadsJsonAndCells) {
    using nlohmann::json;
    const std::pair<json, std::optional<std::int64_t>> cases[] = {
        {json(123), 123},
        {json(-5), -5},
        {json(123.9), 123},
        {json(-7.9), -7},
        {json("123"), 123},
        {json("  +42 "), 42},
        {json("-3"), -3},
        {json("12a"), std::nullopt},
        {json("RO123"), std::nullopt},
        {json(""), std::nullopt},
        {json("1.5"), std::nullopt},
        {json(nullptr), std::nullopt},
        {json(true), std::nullopt},
        {json::array({1}), std::nullopt},
        {json::object(), std::nullopt},
        {json(1e300), std::nullopt},
        {json(18446744073709551615ull), std::nullopt},
        {json("99999999999999999999"), std::nullopt},
    };
    for (const auto& [value, number] : cases) {
        EXPECT_EQ(whole_number_value(value), number) << value.dump();
    }
    EXPECT_EQ(whole_number_value(CellValue(" 77 ")), 77);
    EXPECT_EQ(whole_number_value(CellValue(8.5)), 8);
    EXPECT_EQ(whole_number_value(CellValue()), std::nullopt);
}

}  // namespace
}  // namespace anaf
