// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "workbook/excel_dates.h"

namespace anaf::detail {
namespace {

// Checks the steps that turn a date cell into text: telling from a format's id or code whether it
// shows a date, converting a serial number, and rewriting ISO text. The whole part of a serial
// counts days and the fraction is the time of day, so 0.5729166667 of 24 hours is 13:45:00. A
// whole serial gives the date alone, and one below 1 gives the time alone. The two date systems
// count from different days, so the same serial needs the date1904 flag to be read.
TEST(ExcelDates, SerialsBecomeTheTextExcelShows) {
    struct Case {
        double serial;
        bool date1904;
        const char* text;
    } cases[] = {
        {45306, false, "2024-01-15"},
        {45306.5729166667, false, "2024-01-15 13:45:00"},
        {0.5729166667, false, "13:45:00"},
        {0, false, "00:00:00"},
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {60, false, "1900-02-29"},  // Excel's phantom leap day
        {61, false, "1900-03-01"},
        {43844, true, "2024-01-15"},  // the 1904 system counts from 1904-01-01
        {0, true, "00:00:00"},
        {1, true, "1904-01-02"},
        {45306.99999999, false, "2024-01-16"},  // rounds up into the next day
        {2958465, false, "9999-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto text = excel_date_text(c.serial, c.date1904);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
    // Both lie just outside the accepted range: serials start at 0, and 2958465 is already
    // 9999-12-31. No text is returned for them.
    EXPECT_FALSE(excel_date_text(-1, false));
    EXPECT_FALSE(excel_date_text(2958466, false));
}

// Brackets cannot simply be ignored: [h] makes a code a time, while [Red] does not, although it
// contains a d.
TEST(ExcelDates, FormatCodesThatShowDates) {
    struct Case {
        const char* code;
        bool date;
    } cases[] = {
        {"yyyy-mm-dd", true},
        {"dd.mm.yyyy hh:mm", true},
        {"[$-418]d mmmm yyyy", true},
        {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"General", false},
        {"0.00", false},
        {"#,##0.00 \"days\"", false},  // the letters are quoted text
        {"[Red]0.00", false},          // a colour, not a date
        {"0\\d", false},               // an escaped letter
        {"0_m", false},                // padding the width of an "m"
        {"0;[Red]-0;\"dd\"", false},
        {"@", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
    }
    // The ids probe the edges of the ranges: 14, 22, 45 and 47 are dates, their neighbours 13, 23,
    // 44 and 48 are not.
    for (int id : {14, 17, 22, 45, 47}) {
        EXPECT_TRUE(is_builtin_date_format(id)) << id;
    }
    for (int id : {0, 1, 13, 23, 44, 48, 49}) {
        EXPECT_FALSE(is_builtin_date_format(id)) << id;
    }
}

// Fractions of a second and the Z are dropped, a time of midnight is left out, and text that is no
// date comes back unchanged.
TEST(ExcelDates, IsoTextInDateCells) {
    struct Case {
        const char* iso;
        const char* text;
    } cases[] = {
        {"2024-01-15T13:45:00", "2024-01-15 13:45:00"},
        {"2024-01-15T13:45:00.123Z", "2024-01-15 13:45:00"},
        {"2024-01-15T00:00:00", "2024-01-15"},
        {"2024-01-15", "2024-01-15"},
        {"13:45:00", "13:45:00"},
        {"not a date", "not a date"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso_date_text(c.iso), c.text) << c.iso;
    }
}

}  // namespace
}  // namespace anaf::detail
