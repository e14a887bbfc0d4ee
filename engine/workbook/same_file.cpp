// SPDX-License-Identifier: MIT
#include <system_error>

#include <anaf/workbook.h>

namespace anaf {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    // std::filesystem::equivalent compares st_dev and st_ino (volume serial and file index on
    // Windows); with an error code it answers false for a path that names nothing.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace anaf
