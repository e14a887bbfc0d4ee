// SPDX-License-Identifier: MIT
// Small text helpers for protocol text (HTTP header values, failure messages).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace anaf {

// ASCII white space removed at both ends.
inline std::string_view trim_ascii(std::string_view s) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Failure texts end up in a one-line Status cell: line breaks become blanks.
inline std::string one_line(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return std::string(trim_ascii(text));
}

}  // namespace anaf
