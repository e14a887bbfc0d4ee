// SPDX-License-Identifier: MIT
// A zip archive of named byte strings, with the writer the workbooks use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace anaf {

struct ZipEntry {
    std::string name;  // its path inside the archive, '/' between folders
    std::string_view bytes;
    std::filesystem::path file;  // when not empty, the bytes are this file's, read in pieces
};

// Writes a new archive at `path` holding `entries` in order, deflated, and puts it in place of
// any file there only once it is whole (a failed or killed write leaves that file). Throws the file
// system's error (FileNotFoundError, PermissionError, Error) when the file cannot be made or
// written or an entry's file cannot be read, and Error for an entry past 4 GiB.
void write_zip_file(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace anaf
