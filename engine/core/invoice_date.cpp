// SPDX-License-Identifier: MIT
#include "core/invoice_date.h"

#include <anaf/cif.h>
#include <anaf_front/texts.h>

namespace anaf {
namespace {

// Turns the text of a ledger cell into an ISO date, or none. The text is trimmed, its layout is
// told from where the separators stand, and the fields are read at fixed positions. A field that
// can't be read stays -1 and is refused by the calendar check, so the final formatting sees only
// real dates with a year from 1 to 9999.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number written by `count` digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) {
            return -1;
        }
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool is_calendar_day(int year, int month, int day) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes DAYS. The lower bounds also refuse the -1 of a
    // field that wasn't read.
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    return day <= DAYS[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

std::string iso(int year, int month, int day) {
    // Ten characters and the closing NUL. Each division yields a single digit only because the
    // year has at most four digits and the month and day at most two.
    char text[11];
    text[0] = static_cast<char>('0' + year / 1000);
    text[1] = static_cast<char>('0' + year / 100 % 10);
    text[2] = static_cast<char>('0' + year / 10 % 10);
    text[3] = static_cast<char>('0' + year % 10);
    text[4] = '-';
    text[5] = static_cast<char>('0' + month / 10);
    text[6] = static_cast<char>('0' + month % 10);
    text[7] = '-';
    text[8] = static_cast<char>('0' + day / 10);
    text[9] = static_cast<char>('0' + day % 10);
    text[10] = '\0';
    return text;
}

// A time may follow the date ("2024-01-15 13:45:00", "2024-01-15T13:45"), nothing else.
bool ends_date(std::string_view text, std::size_t at) {
    // The size test comes first, so a text of exactly ten characters is never read past its end.
    return at == text.size() || text[at] == ' ' || text[at] == 'T';
}

}  // namespace

std::optional<std::string> invoice_date(std::string_view text) {
    text = trim_unicode(text);
    int year = -1, month = -1, day = -1;
    // The size test guards the fixed positions read after it. What follows the space or T isn't
    // examined, so "2024-01-15 abc" still gives the date.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && ends_date(text, 10)) {
        year = digits(text, 0, 4);
        month = digits(text, 5, 2);
        day = digits(text, 8, 2);
    } else if (text.size() >= 10 && (text[2] == '.' || text[2] == '/' || text[2] == '-') &&
               text[5] == text[2] && ends_date(text, 10)) {
        // The second separator must equal the first, so "15.01/2024" is refused. Day comes before
        // month: 03/04/2024 is 3 April.
        day = digits(text, 0, 2);
        month = digits(text, 3, 2);
        year = digits(text, 6, 4);
    }
    // Also catches a text of neither layout, whose three fields are still -1.
    if (!is_calendar_day(year, month, day)) {
        return std::nullopt;
    }
    return iso(year, month, day);
}

std::optional<std::string> invoice_date(const CellValue& cell) {
    // A number is not taken for a date, even if its digits could be read as one.
    if (!cell.is_text()) {
        return std::nullopt;
    }
    const std::string_view text = cell.as_text();
    return invoice_date(text);
}

}  // namespace anaf
