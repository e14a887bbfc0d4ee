// SPDX-License-Identifier: MIT
// Office Open XML writes a character that XML cannot carry as "_xHHHH_" (four hex digits,
// either case) and reads every such sequence of a text back as that UTF-16 code unit.
#pragma once

#include <cstddef>
#include <string_view>

namespace anaf::detail {

inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// The code unit of the "_xHHHH_" that starts at `i`, or -1 when none starts there.
inline long ooxml_escape_at(std::string_view s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') {
        return -1;
    }
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hex_digit_value(s[k]);
        if (h < 0) {
            return -1;
        }
        v = v * 16 + h;
    }
    return v;
}

}  // namespace anaf::detail
