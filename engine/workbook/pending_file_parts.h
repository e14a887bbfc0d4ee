// SPDX-License-Identifier: MIT
// What the platforms' PendingFile share: the checks made before a file is created, the name a
// temporary file takes beside its target, and the failures worded in Romanian.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>

namespace anaf::detail {

// FileNotFoundError, PermissionError or OsError for an errno-style code, naming `path`.
[[noreturn]] void throw_for_errno(int err, const std::string& what,
                                  const std::filesystem::path& path);

// The folder of `path`, once it is known to exist and a file at `path` may be replaced.
std::filesystem::path checked_folder(const std::filesystem::path& path);

// 0 when the file at `path` (if any) may be replaced, else the errno-style reason. Each
// platform's own.
int check_target_writable(const std::filesystem::path& path);

// ".NAME.tmp-XXXXXXXX" in `folder`, with a random tag; NAME is the target's name, cut so that
// the whole stays a name file systems take.
std::filesystem::path temporary_name(const std::filesystem::path& folder,
                                     const std::filesystem::path& target_name);

// Tries to make a file at temporary_name(...) until create(path) gives anything but EEXIST,
// a few times at most; returns that path, or throws for the failure.
template <typename Create>
std::filesystem::path create_temporary(const std::filesystem::path& folder,
                                       const std::filesystem::path& target_name, Create create) {
    constexpr int ATTEMPTS = 16;
    for (int attempt = 1;; ++attempt) {
        std::filesystem::path path = temporary_name(folder, target_name);
        const int err = create(path);
        if (err == 0) {
            return path;
        }
        if (err != EEXIST || attempt == ATTEMPTS) {
            throw_for_errno(err, "Nu am putut crea fișierul temporar", path);
        }
    }
}

}  // namespace anaf::detail
