// SPDX-License-Identifier: MIT
// Small text helpers for protocol and markup text (HTTP header values, failure messages,
// the values of workbook XML).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace anaf {

// ASCII white space removed at both ends.
inline std::string_view trim_ascii(std::string_view s) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Failure texts end up in a one-line Status cell: line breaks become blanks.
inline std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return std::string(trim_ascii(text));
}

// At most `max_chars` characters of UTF-8 text, the last of them "…" when it was cut. Bytes
// that are not UTF-8 become U+FFFD, so the result is always valid text.
inline std::string shortened(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = decode_utf8(text, i);
        if (++chars == max_chars && i < text.size()) {
            out += "\u2026";
            break;
        }
        if (cp == REPLACEMENT_CHAR) {
            append_utf8(out, cp);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace anaf
