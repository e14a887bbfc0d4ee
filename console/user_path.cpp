// SPDX-License-Identifier: MIT
#include "user_path.h"

#include <cstdlib>
#include <string>

#include <anaf/cif.h>
#include <anaf_front/texts.h>

namespace anaf {

namespace {

std::filesystem::path path_from_utf8(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The home folder, or an empty path when the environment names none.
std::filesystem::path home_folder() {
#ifdef _WIN32
    // The wide variable: the narrow one is in the ANSI code page, which cannot hold every name.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
#else
    const char* home = std::getenv("HOME");
    return home != nullptr ? path_from_utf8(home) : std::filesystem::path();
#endif
}

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

std::filesystem::path user_path(std::string_view typed) {
    std::string_view name = trim_unicode(typed);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front()) {
        name = trim_unicode(name.substr(1, name.size() - 2));
    }
    if (name.size() >= 2 && name[0] == '~' && is_separator(name[1])) {
        if (const std::filesystem::path home = home_folder(); !home.empty()) {
            return home / path_from_utf8(name.substr(2));
        }
    }
    return path_from_utf8(name);
}

}  // namespace anaf
