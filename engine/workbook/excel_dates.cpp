// SPDX-License-Identifier: MIT
#include "workbook/excel_dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace anaf::detail {

namespace {

// Expects a count below 86400: 49500 gives 49500 / 3600 = 13, 825 % 60 = 45 and 0, so "13:45:00".
std::string clock_text(long long seconds_of_day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds_of_day / 3600,
                  seconds_of_day / 60 % 60, seconds_of_day % 60);
    return buf;
}

std::string calendar_text(int year, unsigned month, unsigned day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
    return buf;
}

// Counts days from a base date. In the 1900 system, serial 61 is 1899-12-30 plus 61 days,
// 1900-03-01, while serial 59 starts one day later and gives 1900-02-28. Serial 60 falls between
// them and has no real calendar day, so it must be answered before the arithmetic. In the 1904
// system day 0 is 1904-01-01 and no correction applies.
std::string day_text(long long days, bool date1904) {
    using namespace std::chrono;
    if (!date1904 && days == 60) {
        return "1900-02-29";  // the leap day Excel believes 1900 had
    }
    sys_days base = date1904 ? sys_days{1904y / January / 1} : sys_days{1899y / December / 30};
    if (!date1904 && days < 60) {
        base += std::chrono::days(1);  // serials before the phantom leap day are off by one
    }
    const year_month_day ymd(base + std::chrono::days(days));
    return calendar_text(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()));
}

// The empty text is refused, although the loop finds nothing wrong with it.
bool is_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

// "HH:MM:SS" at the front of `s` (fractions and zone that follow are dropped).
std::optional<std::string> iso_clock(std::string_view s) {
    // The length test comes first, as the indexing and the substr calls need eight characters.
    // Digits are checked but not their range, so "99:99:99" passes.
    if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !is_digits(s.substr(0, 2)) ||
        !is_digits(s.substr(3, 2)) || !is_digits(s.substr(6, 2))) {
        return std::nullopt;
    }
    return std::string(s.substr(0, 8));
}

}  // namespace

bool is_builtin_date_format(int num_fmt_id) {
    return (num_fmt_id >= 14 && num_fmt_id <= 22) || (num_fmt_id >= 45 && num_fmt_id <= 47);
}

// `"day" 0` gives false, since its letters are quoted, while `[Red]yyyy` gives true at the first
// y.
bool is_date_format_code(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') {
            break;  // the first section decides, as for positive numbers
        }
        if (c == '"') {
            i = code.find('"', i + 1);
        } else if (c == '[') {
            i = code.find(']', i + 1);  // colours, conditions, locales, elapsed [h]
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is literal or padding
        } else {
            // Setting bit 0x20 folds upper case to lower, so "YYYY" and "yyyy" match alike.
            switch (c | 0x20) {
                case 'd':
                case 'm':
                case 'y':
                case 'h':
                case 's':
                    return true;
                default:
                    break;
            }
        }
        // An unclosed quote or bracket leaves `i` at npos. Without this exit the loop's ++i would
        // wrap to 0 and scan the same text again without end.
        if (i == std::string_view::npos) {
            break;
        }
    }
    return false;
}

std::optional<std::string> excel_date_text(double serial, bool date1904) {
    // 2958466 is 10000-01-01 in the 1900 system; Excel shows no date from there on.
    if (!(serial >= 0.0) || serial >= 2958466.0) {
        return std::nullopt;
    }
    long long days = static_cast<long long>(std::floor(serial));
    long long seconds = std::llround((serial - std::floor(serial)) * 86400.0);
    // Rounding can fill up the day: 1.999999 gives 86399.9 seconds, rounded to 86400, which
    // becomes day 2 at 0 seconds, "1900-01-02", and not a clock of 24:00:00.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    // Tested after the carry, so 0.25 gives "06:00:00" but 0.999999 has already become day 1 and
    // gets a date.
    if (days == 0 && serial < 1.0) {
        return clock_text(seconds);
    }
    std::string text = day_text(days, date1904);
    if (seconds != 0) {
        text += ' ' + clock_text(seconds);
    }
    return text;
}

std::string iso_date_text(std::string_view iso) {
    // A time alone is tried first, as it is shorter than the ten characters the date check below
    // asks for.
    if (auto clock = iso_clock(iso)) {
        return *clock;
    }
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-' || !is_digits(iso.substr(0, 4)) ||
        !is_digits(iso.substr(5, 2)) || !is_digits(iso.substr(8, 2))) {
        return std::string(iso);
    }
    std::string text(iso.substr(0, 10));
    if (iso.size() > 11 && (iso[10] == 'T' || iso[10] == ' ')) {
        auto clock = iso_clock(iso.substr(11));
        // A date with an unreadable time comes back whole, so nothing is lost: "2024-01-15T13:45"
        // has no seconds and stays unchanged.
        if (!clock) {
            return std::string(iso);
        }
        // Midnight is left out, which matches what excel_date_text does for a whole serial.
        if (*clock != "00:00:00") {
            text += ' ' + *clock;
        }
    }
    return text;
}

}  // namespace anaf::detail
