// SPDX-License-Identifier: MIT
#include <anaf/cif.h>
#include <anaf_front/texts.h>

#include <iterator>
#include <string>

#include "core/unicode_class.h"
#include "util/utf8.h"

namespace anaf {

// Invalid UTF-8 decodes to U+FFFD, which is neither a space nor a digit: it is kept by the trim
// and skipped by the cleaning.
std::string_view trim_unicode(std::string_view text) {
    // Decoding moves next past one code point, so begin advances only over whole white-space
    // characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_white_space(decode_utf8(text, next))) {
            break;
        }
        begin = next;
    }
    // The end is the byte just after the last character that isn't white space. The scan runs
    // forward because decode_utf8 reads from a start position. Text that is all blanks leaves end
    // equal to begin and gives an empty view.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        if (!is_unicode_white_space(decode_utf8(text, i))) {
            end = i;
        }
    }
    return text.substr(begin, end - begin);
}

// Gives the number written by the cell's decimal digits, with anything else between them skipped:
// "RO 0123" gives 123. An empty cell, a text without digits or one with more than MAX_CIF_DIGITS
// significant digits gives none.
std::optional<std::int64_t> clean_cif(const CellValue& value) {
    if (value.is_empty()) {
        return std::nullopt;
    }
    const std::string form = text_form(value);
    std::string_view text = trim_unicode(form);
    // Without this, the zero of a number written as "123.0" would count as a digit and give 1230.
    if (text.size() >= 2 && text.substr(text.size() - 2) == ".0") {
        text.remove_suffix(2);
    }

    bool any_digit = false;
    int significant = 0;  // digits after the leading zeros
    std::int64_t number = 0;
    for (std::size_t i = 0; i < text.size();) {
        const int digit = decimal_digit_value(decode_utf8(text, i));
        if (digit < 0) {
            continue;
        }
        any_digit = true;
        // Leading zeros don't use up the digit limit, yet they set any_digit, so "000" gives 0
        // rather than none.
        if (significant == 0 && digit == 0) {
            continue;
        }
        if (++significant > MAX_CIF_DIGITS) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    if (!any_digit) {
        return std::nullopt;
    }
    return number;
}

// The weights line up with the digits from the right, the check digit left out. For 19, the rest
// is 1 and the sum 1 * 2 = 2; 20 % 11 = 9 matches the last digit.
bool has_valid_check_digit(std::int64_t cui) {
    static constexpr int WEIGHTS[] = {7, 5, 3, 2, 1, 7, 5, 3, 2};
    if (cui <= 0) {
        return false;
    }
    const auto check_digit = static_cast<int>(cui % 10);
    std::int64_t rest = cui / 10;
    int sum = 0;
    for (int w = static_cast<int>(std::size(WEIGHTS)) - 1; w >= 0 && rest > 0; --w, rest /= 10) {
        sum += static_cast<int>(rest % 10) * WEIGHTS[w];
    }
    if (rest > 0) {
        return false;  // more digits than a CUI has
    }
    const int expected = sum * 10 % 11;
    // A remainder of 10 doesn't fit in one digit and counts as 0: 60 gives 6 * 2 = 12, then 120 %
    // 11 = 10, so its check digit 0 is accepted.
    return check_digit == (expected == 10 ? 0 : expected);
}

}  // namespace anaf
