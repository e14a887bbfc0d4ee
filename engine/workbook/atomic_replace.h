// SPDX-License-Identifier: MIT
// Replacing a file only once its new content is complete: written to a file of its own in the
// same folder, flushed to disk, then put in place of the target in one step. A failure leaves
// the old file as it was and removes the new one; so does a process killed meanwhile, where
// the system allows (below).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "util/file_ptr.h"

namespace anaf {

// A new file that takes the place of `target` only on commit(). A process killed before then
// leaves no trace of it where the system allows: on Linux the file has no name until commit
// (O_TMPFILE); on Windows it is marked for deletion from its creation until the moment it is
// renamed over the target, so Windows removes it with the last handle of a killed process.
// Elsewhere (or on a file system without these) it is a hidden temporary file beside the
// target, removed again when the object is destroyed uncommitted. Throws FileNotFoundError
// (missing folder), PermissionError (read-only or locked target, or one another program holds
// open, as Excel holds a workbook), OsError otherwise.
class PendingFile {
  public:
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const;
    // A stream that writes the content from the file's start (once: a file marked for deletion
    // cannot be opened again by name). Close it, checking that the close succeeded, before
    // commit(). Throws OsError when the stream cannot be made.
    detail::FilePtr open_stream();
    // Flushes the file to disk and puts it in place of the target.
    void commit();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Calls write(stream) for the stream of a new PendingFile, then puts the file in place. Throws
// as PendingFile does; failures of `write` pass through.
void replace_atomically(const std::filesystem::path& path,
                        const std::function<void(detail::FilePtr out)>& write);

// The path as UTF-8 text, for messages and for C libraries that take UTF-8 names.
std::string utf8_path(const std::filesystem::path& p);

}  // namespace anaf
