// SPDX-License-Identifier: MIT
#include "util/json_spans.h"

#include <array>
#include <cstddef>

namespace anaf {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space(s[i])) {
        ++i;
    }
    return i;
}

// One past the closing quote of the string that opens at i: the next quote not escaped,
// that is, not after an odd run of backslashes.
std::size_t skip_string(std::string_view s, std::size_t i) {
    for (std::size_t quote = s.find('"', i + 1); quote != NONE; quote = s.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > i + 1 && s[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
    }
    return NONE;
}

// One past the end of the value that starts at i (no leading blanks).
std::size_t skip_value(std::string_view s, std::size_t i) {
    if (i >= s.size()) {
        return NONE;
    }
    if (s[i] == '"') {
        return skip_string(s, i);
    }
    if (s[i] != '{' && s[i] != '[') {
        while (i < s.size() && !is_space(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') {
            ++i;
        }
        return i;
    }
    // Inside a list or an object only quotes and brackets matter; the rest is passed over
    // by a table look-up a byte.
    static constexpr auto MATTERS = [] {
        std::array<bool, 256> t{};
        for (const unsigned char c : {'"', '{', '[', '}', ']'}) {
            t[c] = true;
        }
        return t;
    }();
    std::size_t depth = 0;
    while (i < s.size()) {
        if (!MATTERS[static_cast<unsigned char>(s[i])]) {
            ++i;
            continue;
        }
        const char c = s[i];
        if (c == '"') {
            i = skip_string(s, i);
            if (i == NONE) {
                return NONE;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
        ++i;
    }
    return NONE;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t first = skip_space(s, 0);
    std::size_t last = s.size();
    while (last > first && is_space(s[last - 1])) {
        --last;
    }
    return s.substr(first, last - first);
}

// The elements of the array that opens at s[i], and one past its closing bracket; NONE and
// no elements when the text there is no whole array.
std::size_t array_elements(std::string_view s, std::size_t i,
                           std::vector<std::string_view>& elements) {
    if (i >= s.size() || s[i] != '[') {
        return NONE;
    }
    i = skip_space(s, i + 1);
    while (i < s.size() && s[i] != ']') {
        const std::size_t end = skip_value(s, i);
        if (end == NONE || end == i) {
            return NONE;
        }
        elements.push_back(s.substr(i, end - i));
        i = skip_space(s, end);
        if (i < s.size() && s[i] == ',') {
            i = skip_space(s, i + 1);
        }
    }
    return i < s.size() ? i + 1 : NONE;
}

// Walks the members of the object `object_text`. `on_key(key, s, value_start, go_on)` gives
// one past the end of the member's value in `s` when it read that value itself, or NONE to
// have it skipped; it clears `go_on` to end the walk there. False when the text is no object
// or breaks off.
template <typename OnKey>
bool walk_members(std::string_view object_text, OnKey on_key) {
    const std::string_view s = trimmed(object_text);
    if (s.empty() || s.front() != '{') {
        return false;
    }
    std::size_t i = skip_space(s, 1);
    while (i < s.size() && s[i] == '"') {
        const std::size_t key_end = skip_string(s, i);
        if (key_end == NONE) {
            return false;
        }
        const std::string_view this_key = s.substr(i + 1, key_end - i - 2);
        i = skip_space(s, key_end);
        if (i >= s.size() || s[i] != ':') {
            return false;
        }
        const std::size_t value_start = skip_space(s, i + 1);
        bool go_on = true;
        std::size_t value_end = on_key(this_key, s, value_start, go_on);
        if (!go_on) {
            return true;
        }
        if (value_end == NONE) {
            value_end = skip_value(s, value_start);
        }
        if (value_end == NONE) {
            return false;
        }
        i = skip_space(s, value_end);
        if (i < s.size() && s[i] == ',') {
            i = skip_space(s, i + 1);
        }
    }
    return true;
}

std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key,
                                            bool first) {
    std::optional<std::string_view> found;
    bool broken = false;
    const bool whole = walk_members(object_text, [&](std::string_view this_key, std::string_view s,
                                                     std::size_t start, bool& go_on) {
        if (this_key != key) {
            return NONE;
        }
        const std::size_t end = skip_value(s, start);
        if (end == NONE) {
            broken = true;
            go_on = false;
            return NONE;
        }
        found = s.substr(start, end - start);
        go_on = !first;
        return end;
    });
    if (!whole || broken) {
        return std::nullopt;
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
    std::vector<std::string_view> elements;
    if (array_elements(s, 0, elements) == NONE) {
        return std::nullopt;
    }
    return elements;
}

std::optional<std::vector<std::string_view>> json_member_element_texts(std::string_view object_text,
                                                                       std::string_view key) {
    std::optional<std::vector<std::string_view>> found;
    bool broken = false;
    const bool whole = walk_members(object_text, [&](std::string_view this_key, std::string_view s,
                                                     std::size_t start, bool& go_on) {
        if (this_key != key) {
            return NONE;
        }
        found.emplace();
        const std::size_t end = array_elements(s, start, *found);
        if (end == NONE) {
            // No array (or a broken one): the member counts, its elements do not.
            found.reset();
            const std::size_t skipped = skip_value(s, start);
            if (skipped == NONE) {
                broken = true;
                go_on = false;
            }
            return skipped;
        }
        return end;
    });
    if (!whole || broken) {
        return std::nullopt;
    }
    return found;
}

}  // namespace anaf
