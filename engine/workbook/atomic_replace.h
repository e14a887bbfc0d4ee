// SPDX-License-Identifier: MIT
// Replacing a file only once its new content is complete: written to a temporary file beside
// it, flushed to disk, then renamed over it. A failure leaves the old file as it was and
// removes the temporary file.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace anaf {

// Calls write(temp) for a new, empty temporary file in path's folder, then puts it in place.
// Throws FileNotFoundError (missing folder), PermissionError (read-only or locked target),
// OsError otherwise; failures of `write` pass through.
void replace_atomically(const std::filesystem::path& path,
                        const std::function<void(const std::filesystem::path& temp)>& write);

// A new file that takes the place of `target` only on commit(), for a write that lasts a
// whole run. Where the system allows (Linux's O_TMPFILE) the file has no name until then, so
// a process killed meanwhile leaves no trace of it; elsewhere it is a hidden temporary file
// beside the target, removed again when the object is destroyed uncommitted. Throws as
// replace_atomically does.
class PendingFile {
  public:
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write the content: open it for writing (it exists, empty).
    const std::filesystem::path& path() const;
    // Flushes the file to disk and puts it in place of the target.
    void commit();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The path as UTF-8 text, for messages and for C libraries that take UTF-8 names.
std::string utf8_path(const std::filesystem::path& p);

}  // namespace anaf
