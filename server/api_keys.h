// SPDX-License-Identifier: MIT
// The keys an office server accepts in `Authorization: Bearer <key>`: read from a file that
// only its owner may read, one key a line, compared in constant time, never shown.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace anaf {

class ApiKeys {
  public:
    // One key a line; blank lines and lines starting with # are skipped, white space around a
    // key is not part of it. Throws InputError (a Romanian sentence) for a file that cannot be
    // read, that others than its owner can read, or that holds no key.
    static ApiKeys load(const std::filesystem::path& file);
    static ApiKeys of(std::vector<std::string> keys);

    // Whether the value of an Authorization header names one of the keys. Takes as long for
    // a key that differs in its first byte as for one that differs in its last.
    bool accepts_header(std::string_view authorization) const;

  private:
    std::vector<std::string> keys_;
};

// Whether nobody but the file's owner may read it (always true where the system keeps no
// such mode bits: Windows guards a profile's files by their ACL).
bool readable_by_owner_only(const std::filesystem::path& file);

}  // namespace anaf
