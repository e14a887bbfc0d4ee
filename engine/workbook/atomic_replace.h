// SPDX-License-Identifier: MIT
// Replacing a file only once its new content is complete: written to a temporary file beside
// it, flushed to disk, then renamed over it. A failure leaves the old file as it was and
// removes the temporary file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace anaf {

// Calls write(temp) for a new, empty temporary file in path's folder, then puts it in place.
// Throws FileNotFoundError (missing folder), PermissionError (read-only or locked target),
// Error(ErrorKind::os) otherwise; failures of `write` pass through.
void replace_atomically(const std::filesystem::path& path,
                        const std::function<void(const std::filesystem::path& temp)>& write);

// The path as UTF-8 text, for messages and for C libraries that take UTF-8 names.
std::string utf8_path(const std::filesystem::path& p);

}  // namespace anaf
