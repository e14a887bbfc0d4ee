// SPDX-License-Identifier: MIT
#include "api_keys.h"

#include <fstream>
#include <sstream>

#include <anaf/errors.h>

namespace anaf {

namespace {

// The result is a view into the caller's text and is valid only as long as that text is. Text made
// up of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Every byte of `expected` is looked at whatever `given` holds, so the time taken tells
// nothing about how much of a key was right.
bool same_in_constant_time(std::string_view given, std::string_view expected) {
    // Differences are gathered in one value and not returned early. For "abc" against "abcd" it
    // starts at 1, and the loop still runs four times, comparing a zero byte with the "d".
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g =
            i < given.size() ? static_cast<unsigned char>(given[i]) : static_cast<unsigned char>(0);
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

std::string utf8_name(const std::filesystem::path& file) {
    const std::u8string name = file.u8string();
    return {name.begin(), name.end()};
}

}  // namespace

ApiKeys ApiKeys::load(const std::filesystem::path& file) {
    const std::string name = utf8_name(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw InputError("Fișierul de chei " + name + " nu poate fi citit.");
    }
    // Permissions are checked before any key is read, so a file open to other users stops the
    // load.
    if (!readable_by_owner_only(file)) {
        throw InputError("Fișierul de chei " + name +
                         " poate fi citit și de alți utilizatori decât proprietarul; "
                         "restrângeți-i drepturile (chmod 600).");
    }
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view key = trimmed(line);
        // The line is trimmed first, so an indented # also starts a comment, and files with
        // Windows line ends work. A # later in the line belongs to the key.
        if (!key.empty() && !key.starts_with('#')) {
            keys.emplace_back(key);
        }
    }
    // A file with just comments or blank lines is an error here; otherwise the result would be a
    // key set that refuses every request.
    if (keys.empty()) {
        throw InputError("Fișierul de chei " + name + " nu conține nicio cheie.");
    }
    return of(std::move(keys));
}

// Keys are taken exactly as given. accepts_header trims what it receives, so a key passed here
// with blanks around it would never match.
ApiKeys ApiKeys::of(std::vector<std::string> keys) {
    ApiKeys out;
    out.keys_ = std::move(keys);
    return out;
}

bool ApiKeys::accepts_header(std::string_view authorization) const {
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is compared with case and with its one space, and something must follow it:
    // "bearer x" and a bare "Bearer " are both refused.
    if (authorization.size() <= scheme.size() || authorization.substr(0, scheme.size()) != scheme) {
        return false;
    }
    const std::string_view given = trimmed(authorization.substr(scheme.size()));
    bool accepted = false;
    for (const std::string& key : keys_) {
        // The comparison stands on the left of || so that it runs for each key. The other way
        // round, it would be skipped after a match, and the time taken would depend on the
        // matching key's place in the list.
        accepted = same_in_constant_time(given, key) || accepted;
    }
    return accepted;
}

}  // namespace anaf
