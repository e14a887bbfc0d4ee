// SPDX-License-Identifier: MIT
#include "core/whole_number.h"

#include <charconv>
#include <cmath>
#include <string>

#include <anaf/cif.h>
#include <anaf_front/texts.h>

namespace anaf {

namespace {

// 2^63: the first double beyond the int64 range.
constexpr double INT64_LIMIT = 9223372036854775808.0;

std::optional<std::int64_t> from_double(double d) {
    if (!std::isfinite(d)) {
        return std::nullopt;
    }
    const double t = std::trunc(d);
    // Must precede the cast, which is undefined outside the int64 range. The bounds are uneven
    // because -2^63 fits and 2^63 does not.
    if (t >= INT64_LIMIT || t < -INT64_LIMIT) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

// A decimal integer with an optional sign, white space around it allowed.
std::optional<std::int64_t> from_text(const std::string& s) {
    std::string_view t = trim_unicode(s);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Turns away a lone or second sign, inner spaces and "12.0", though the double 12.0 gives 12.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    // Digits beyond the uint64 range fail here, before the signed limit is tested.
    if (ec != std::errc() || ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    // "-9223372036854775808" passes; the same digits unsigned do not.
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) {
        return std::nullopt;
    }
    if (negative) {
        // Negated while unsigned, as +2^63 has no int64 form: 0 - 2^63 wraps to 2^63, which
        // converts to the lowest int64.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::int64_t> whole_number_value(const CellValue& value) {
    if (value.is_int()) {
        return value.as_int();
    }
    if (value.is_double()) {
        return from_double(value.as_double());
    }
    if (value.is_text()) {
        return from_text(value.as_text());
    }
    // Empty cells and booleans end here, so true never counts as 1.
    return std::nullopt;
}

}  // namespace anaf
