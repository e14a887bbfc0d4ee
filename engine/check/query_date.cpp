// SPDX-License-Identifier: MIT
#include <anaf/query_date.h>

#include <regex>

namespace anaf {

namespace {

// Tells whether a text can serve as a query date, returning a sentence for the first problem found
// or an empty string when there is none.
constexpr const char* EARLIEST = "1990-01-01";

bool is_leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool is_calendar_date(const std::string& text) {
    static const std::regex shape(R"((\d{4})-(\d{2})-(\d{2}))");
    std::smatch m;
    // The whole text must match, so the conversions below get two or four digits and cannot throw.
    if (!std::regex_match(text, m, shape)) {
        return false;
    }
    const int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes DAYS.
    if (mo < 1 || mo > 12 || d < 1) {
        return false;
    }
    // 2024-02-29 passes, as 28 + 1 days are allowed; 1900-02-29 fails, as 1900 divides by 100 but
    // not by 400.
    return d <= DAYS[mo - 1] + (mo == 2 && is_leap(y) ? 1 : 0);
}

}  // namespace

std::string query_date_problem(const std::string& text, const std::string& today) {
    if (!is_calendar_date(text)) {
        return "data „" + text + "” nu este o dată calendaristică de forma AAAA-LL-ZZ";
    }
    // Dates of one shape compare as text.
    if (text < EARLIEST) {
        return "data " + text + " este dinainte de 1990; ANAF nu răspunde pentru asemenea date";
    }
    // This is a text comparison too, so `today` must have the same YYYY-MM-DD form. Today itself
    // is accepted.
    if (text > today) {
        return "data " + text + " este în viitor (azi este " + today + ")";
    }
    return {};
}

}  // namespace anaf
