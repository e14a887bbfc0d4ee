// SPDX-License-Identifier: MIT
// clean_cif, trim_unicode and the text form on arbitrary bytes (valid and invalid UTF-8)
// and on arbitrary whole, decimal and true/false values. On ASCII input clean_cif must
// agree with a plain reference written from the rule, not from the code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <anaf/cell_value.h>
#include <anaf/cif.h>
#include <anaf_front/texts.h>

#include "fuzz_check.h"

namespace {

using anaf::CellValue;

bool is_ascii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The rule for ASCII text: trim white space, drop a final ".0", keep the digits, drop the
// leading zeros; no digit, or more than MAX_CIF_DIGITS significant ones, is no number.
std::optional<std::int64_t> reference_clean(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_ascii_space(s.back())) {
        s.remove_suffix(1);
    }
    if (s.size() >= 2 && s.substr(s.size() - 2) == ".0") {
        s.remove_suffix(2);
    }
    std::string digits;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0;
    }
    digits.erase(0, first);
    if (digits.size() > static_cast<std::size_t>(anaf::MAX_CIF_DIGITS)) {
        return std::nullopt;
    }
    return std::stoll(digits);
}

void check_number_range(const std::optional<std::int64_t>& n) {
    FUZZ_CHECK(!n || (*n >= 0 && *n <= 9'999'999'999LL));
}

void check_text(const std::string& text) {
    const CellValue value(text);
    FUZZ_CHECK(anaf::text_form(value) == text);
    const auto number = anaf::clean_cif(value);
    check_number_range(number);
    if (is_ascii(text)) {
        FUZZ_CHECK(number == reference_clean(text));
    }
    // White space around a code never changes its number, whatever the bytes inside.
    FUZZ_CHECK(anaf::clean_cif(CellValue(" \t" + text + "\u00a0 ")) == number);

    const std::string_view trimmed = anaf::trim_unicode(text);
    FUZZ_CHECK(trimmed.empty() || (trimmed.data() >= text.data() &&
                                   trimmed.data() + trimmed.size() <= text.data() + text.size()));
    FUZZ_CHECK(anaf::trim_unicode(trimmed) == trimmed);
    if (is_ascii(text) && !trimmed.empty()) {
        FUZZ_CHECK(!is_ascii_space(trimmed.front()) && !is_ascii_space(trimmed.back()));
    }
}

void check_whole(std::int64_t n) {
    const CellValue value(n);
    FUZZ_CHECK(anaf::text_form(value) == std::to_string(n));
    FUZZ_CHECK(anaf::clean_cif(value) == reference_clean(std::to_string(n)));
}

void check_decimal(double d) {
    const CellValue value(d);
    const std::string form = anaf::text_form(value);
    FUZZ_CHECK(is_ascii(form));
    const auto number = anaf::clean_cif(value);
    check_number_range(number);
    FUZZ_CHECK(number == reference_clean(form));
    if (!std::isfinite(d)) {
        return;
    }
    // The text reads back as the same number and always shows it is a decimal.
    FUZZ_CHECK(std::strtod(form.c_str(), nullptr) == d);
    const auto point = form.find('.');
    FUZZ_CHECK(point != std::string::npos || form.find('e') != std::string::npos);
    if (point != std::string::npos) {
        FUZZ_CHECK(point + 1 < form.size() && form[point + 1] >= '0' && form[point + 1] <= '9');
    }
    const double mag = std::fabs(d);
    if (mag == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
        FUZZ_CHECK(form.find('e') == std::string::npos && point != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t kind = data[0] % 4;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (kind) {
        case 0:
        case 1:  // texts get half the inputs
            check_text(rest);
            break;
        case 2: {
            std::int64_t n = 0;
            std::memcpy(&n, rest.data(), std::min(rest.size(), sizeof n));
            check_whole(n);
            break;
        }
        default: {
            double d = 0;
            std::memcpy(&d, rest.data(), std::min(rest.size(), sizeof d));
            check_decimal(d);
            FUZZ_CHECK(!anaf::clean_cif(CellValue(rest.size() % 2 == 0)));
            break;
        }
    }
    return 0;
}
