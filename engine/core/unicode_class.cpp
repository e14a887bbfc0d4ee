// SPDX-License-Identifier: MIT
#include "core/unicode_class.h"

#include <algorithm>
#include <iterator>

namespace anaf {

namespace {

// Both lookups binary-search ascending tables: upper_bound finds the first entry past the code
// point, so only the entry just before it can match. Both ends of a range are inclusive.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "core/unicode_tables.inc"

}  // namespace

bool is_unicode_white_space(char32_t c) {
    const auto* after = std::upper_bound(
        std::begin(WHITE_SPACE), std::end(WHITE_SPACE), c,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != std::begin(WHITE_SPACE) && c <= std::prev(after)->last;
}

int decimal_digit_value(char32_t c) {
    const auto* after =
        std::upper_bound(std::begin(DECIMAL_DIGIT_ZEROS), std::end(DECIMAL_DIGIT_ZEROS), c);
    if (after == std::begin(DECIMAL_DIGIT_ZEROS)) {
        return -1;
    }
    // Each entry is the zero of ten consecutive digits: U+0665 less U+0660 gives 5.
    const char32_t offset = c - *std::prev(after);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

}  // namespace anaf
