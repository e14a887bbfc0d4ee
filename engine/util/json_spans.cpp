// SPDX-License-Identifier: MIT
#include "util/json_spans.h"

#include <cstddef>

namespace anaf {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space(s[i]))
        ++i;
    return i;
}

// One past the closing quote of the string that opens at i: the next quote not escaped,
// that is, not after an odd run of backslashes.
std::size_t skip_string(std::string_view s, std::size_t i) {
    for (std::size_t quote = s.find('"', i + 1); quote != NONE; quote = s.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > i + 1 && s[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
    }
    return NONE;
}

// One past the end of the value that starts at i (no leading blanks).
std::size_t skip_value(std::string_view s, std::size_t i) {
    if (i >= s.size())
        return NONE;
    if (s[i] == '"')
        return skip_string(s, i);
    if (s[i] != '{' && s[i] != '[') {
        while (i < s.size() && !is_space(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']')
            ++i;
        return i;
    }
    std::size_t depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            i = skip_string(s, i);
            if (i == NONE)
                return NONE;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i + 1;
        }
        ++i;
    }
    return NONE;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t first = skip_space(s, 0);
    std::size_t last = s.size();
    while (last > first && is_space(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key,
                                            bool first) {
    const std::string_view s = trimmed(object_text);
    if (s.empty() || s.front() != '{')
        return std::nullopt;
    std::optional<std::string_view> found;
    std::size_t i = skip_space(s, 1);
    while (i < s.size() && s[i] == '"') {
        const std::size_t key_end = skip_string(s, i);
        if (key_end == NONE)
            return std::nullopt;
        const std::string_view this_key = s.substr(i + 1, key_end - i - 2);
        i = skip_space(s, key_end);
        if (i >= s.size() || s[i] != ':')
            return std::nullopt;
        const std::size_t value_start = skip_space(s, i + 1);
        const std::size_t value_end = skip_value(s, value_start);
        if (value_end == NONE)
            return std::nullopt;
        if (this_key == key) {
            found = s.substr(value_start, value_end - value_start);
            if (first)
                return found;
        }
        i = skip_space(s, value_end);
        if (i < s.size() && s[i] == ',')
            i = skip_space(s, i + 1);
    }
    return found;
}

}  // namespace

std::optional<std::string_view> json_member_text(std::string_view object_text,
                                                 std::string_view key) {
    return member_text(object_text, key, false);
}

std::optional<std::string_view> json_first_member_text(std::string_view object_text,
                                                       std::string_view key) {
    return member_text(object_text, key, true);
}

std::optional<std::vector<std::string_view>> json_element_texts(std::string_view array_text) {
    const std::string_view s = trimmed(array_text);
    if (s.empty() || s.front() != '[')
        return std::nullopt;
    std::vector<std::string_view> elements;
    std::size_t i = skip_space(s, 1);
    while (i < s.size() && s[i] != ']') {
        const std::size_t end = skip_value(s, i);
        if (end == NONE || end == i)
            return std::nullopt;
        elements.push_back(s.substr(i, end - i));
        i = skip_space(s, end);
        if (i < s.size() && s[i] == ',')
            i = skip_space(s, i + 1);
    }
    return elements;
}

}  // namespace anaf
