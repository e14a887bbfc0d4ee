// SPDX-License-Identifier: MIT
// PendingFile on Linux and other POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <anaf/errors.h>

#include "util/system_error_text.h"
#include "workbook/atomic_replace.h"
#include "workbook/pending_file_parts.h"

namespace anaf {

namespace fs = std::filesystem;
using detail::throw_for_errno;

namespace detail {

// A file that may not be written stays as it is, although the folder would let us replace it.
// A directory in the way is left to the rename, which refuses it.
int check_target_writable(const fs::path& path) {
    if (::access(path.c_str(), F_OK) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace detail

namespace {

// Makes the rename itself durable; a failure here changes nothing for the caller.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

detail::FilePtr open_for_writing(const fs::path& path) {
    errno = 0;
    detail::FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw_for_errno(errno ? errno : EIO, "Nu am putut deschide", path);
    }
    return file;
}

// Flushes `path` to disk; throws when it fails.
void flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int rc = fd < 0 ? -1 : ::fsync(fd);
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (rc != 0) {
        throw_for_errno(err, "Nu am putut scrie pe disc", path);
    }
}

void rename_over(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw_for_errno(errno, "Nu am putut înlocui", to);
    }
}

// A dot-file beside the target, removed again unless it was renamed into place.
class TempFile {
  public:
    TempFile(const fs::path& folder, const fs::path& target_name)
        : path_(detail::create_temporary(folder, target_name, [](const fs::path& p) {
              const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
              if (fd < 0) {
                  return errno;
              }
              ::close(fd);
              return 0;
          })) {}
    ~TempFile() {
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void put_in_place(const fs::path& target) {
        flush_file(path_);
        rename_over(path_, target);
        committed_ = true;
    }

  private:
    fs::path path_;
    bool committed_ = false;
};

// Linux's O_TMPFILE, where the folder's file system has it: a file without a name, written
// through its /proc/self/fd link, linked under a temporary name only once complete and then
// renamed over the target. -1 where the system makes none.
int unnamed_file(const fs::path& folder, fs::path& proc_path) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        proc_path = "/proc/self/fd/" + std::to_string(fd);
        if (std::error_code ec; fs::exists(proc_path, ec)) {
            return fd;
        }
        ::close(fd);
    }
#else
    (void)folder;
    (void)proc_path;
#endif
    return -1;
}

}  // namespace

struct PendingFile::Impl {
    fs::path target, folder;
    int fd = -1;
    fs::path proc_path;
    std::optional<TempFile> named;  // where there is no unnamed file

    explicit Impl(const fs::path& path) : target(path), folder(detail::checked_folder(path)) {
        fd = unnamed_file(folder, proc_path);
        if (fd < 0) {
            named.emplace(folder, target.filename());
        }
    }
    ~Impl() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void commit() {
        if (named) {
            named->put_in_place(target);
        } else {
            if (::fsync(fd) != 0) {
                throw_for_errno(errno, "Nu am putut scrie pe disc", target);
            }
            link_and_replace();
        }
        flush_folder(folder);
    }

    void link_and_replace() {
        const fs::path temp =
            detail::create_temporary(folder, target.filename(), [&](const fs::path& p) {
                return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, p.c_str(),
                                AT_SYMLINK_FOLLOW) == 0
                           ? 0
                           : errno;
            });
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            const int err = errno;
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw_for_errno(err, "Nu am putut înlocui", target);
        }
    }
};

PendingFile::PendingFile(const fs::path& target) : impl_(std::make_unique<Impl>(target)) {}
PendingFile::~PendingFile() = default;

const fs::path& PendingFile::target() const {
    return impl_->target;
}

detail::FilePtr PendingFile::open_stream() {
    return open_for_writing(impl_->named ? impl_->named->path() : impl_->proc_path);
}

void PendingFile::commit() {
    impl_->commit();
}

}  // namespace anaf
