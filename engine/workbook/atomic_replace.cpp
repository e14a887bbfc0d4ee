// SPDX-License-Identifier: MIT
#include "workbook/atomic_replace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "util/system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace anaf {

namespace fs = std::filesystem;

std::string utf8_path(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

namespace {

// ---- Failures ----

[[noreturn]] void throw_for_errno(int err, const std::string& what, const fs::path& path) {
    const std::string message = what + " '" + utf8_path(path) + "': " + system_error_text(err);
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            throw FileNotFoundError(message);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
            throw PermissionError(message);
        default:
            throw OsError(message);
    }
}

// ---- Platform calls: an exclusive new file, flushing it, replacing the target ----

#ifdef _WIN32

int errno_from_windows(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        default:
            return EIO;
    }
}

// 0, or the errno-style code of the failure.
int create_new_file(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_from_windows(GetLastError());
    CloseHandle(h);
    return 0;
}

int flush_file(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errno_from_windows(GetLastError());
    const bool ok = FlushFileBuffers(h) != 0;
    const DWORD code = GetLastError();
    CloseHandle(h);
    return ok ? 0 : errno_from_windows(code);
}

// Asking for the right to delete the file, while letting others do anything, fails only when
// another program has it open without letting it be deleted, as Excel does with a workbook.
bool held_by_another_program(const fs::path& path) {
    HANDLE h =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(h);
    return false;
}

// MoveFileExW rather than ReplaceFileW: when ReplaceFileW fails half-way
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT) the old file may be gone, while a failed MoveFileExW
// leaves it as it was. A virus scanner holds a new file for a moment, so a refusal is tried a
// few times before giving up; a target held open by another program gets a message that says
// what to do.
int replace_file(const fs::path& from, const fs::path& to) {
    constexpr int ATTEMPTS = 5;
    constexpr DWORD PAUSE_MS = 200;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 0;
        }
        const DWORD code = GetLastError();
        const bool refused = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                             code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE;
        if (!refused) {
            return errno_from_windows(code);
        }
        if (std::error_code ec; fs::is_directory(to, ec)) {
            return EISDIR;  // Windows refuses it as it refuses a file it may not replace
        }
        if (attempt == ATTEMPTS) {
            if (held_by_another_program(to)) {
                throw PermissionError(
                    "Fișierul este deschis în alt program (de exemplu Excel). "
                    "Închide-l și încearcă din nou: '" +
                    utf8_path(to) + "'");
            }
            return errno_from_windows(code);
        }
        Sleep(PAUSE_MS);
    }
}

int check_target_writable(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return 0;  // nothing there yet
    if (attrs & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    return 0;
}

void flush_folder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH already waits for the disk

#else

int create_new_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

int flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? 0 : err;
}

int replace_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// A file that may not be written stays as it is, although the folder would let us replace it.
// A directory in the way is left to the rename, which refuses it.
int check_target_writable(const fs::path& path) {
    if (::access(path.c_str(), F_OK) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Makes the rename itself durable; a failure here changes nothing for the caller.
void flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

#endif

// The target's name as the temporary name holds it: cut, at a character boundary, so that
// a name the file system takes (255 bytes, or 255 UTF-16 units, which never outnumber the
// UTF-8 bytes) stays one with the dot and the tag around it.
std::u8string temp_stem(const fs::path& target_name) {
    constexpr std::size_t MAX_NAME = 255;
    constexpr std::size_t ADDED = 14;  // "." and ".tmp-" and eight hex digits
    std::u8string name = target_name.u8string();
    if (name.size() + ADDED <= MAX_NAME) {
        return name;
    }
    std::size_t keep = MAX_NAME - ADDED;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0U) == 0x80U) {
        --keep;
    }
    name.resize(keep);
    return name;
}

// A dot-file beside the target, removed again unless it was renamed into place.
class TempFile {
  public:
    TempFile(const fs::path& folder, const fs::path& target_name) {
        std::random_device rd;
        for (int attempt = 0;; ++attempt) {
            const auto tag = std::uniform_int_distribution<std::uint32_t>()(rd);
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", tag);
            const std::u8string tag_text(hex, hex + 8);
            // Appended piece by piece: GCC 12 at -O3 takes "literal" + string&& for an
            // overlapping copy (a false -Wrestrict).
            std::u8string name = u8".";
            name += temp_stem(target_name);
            name += u8".tmp-";
            name += tag_text;
            path_ = folder / fs::path(name);
            const int err = create_new_file(path_);
            if (err == 0) {
                return;
            }
            if (err != EEXIST || attempt == 16) {
                throw_for_errno(err, "Nu am putut crea fișierul temporar", path_);
            }
        }
    }
    ~TempFile() {
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const fs::path& path() const { return path_; }
    void commit() { committed_ = true; }

  private:
    fs::path path_;
    bool committed_ = false;
};

// The folder of `path`, once it is known to exist and the target may be replaced.
fs::path checked_folder(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw_for_errno(ec.default_error_condition().value(), "Nu am putut ajunge la dosarul",
                        folder);
    }
    if (!fs::is_directory(st)) {
        throw_for_errno(ENOENT, "Nu pot scrie în dosarul", folder);
    }
    if (const int err = check_target_writable(path); err != 0) {
        throw_for_errno(err, "Nu pot scrie", path);
    }
    return folder;
}

}  // namespace

void check_output_path(const fs::path& path) {
    const fs::path folder = checked_folder(path);
    if (std::error_code ec; fs::is_directory(path, ec)) {
        throw_for_errno(EISDIR, "Nu pot scrie", path);
    }
    const TempFile probe(folder, path.filename());  // removed again at once
}

namespace {

// Flushes `temp` and renames it over `target`; throws when either fails.
void put_in_place(const fs::path& temp, const fs::path& target) {
    if (const int err = flush_file(temp); err != 0) {
        throw_for_errno(err, "Nu am putut scrie pe disc", temp);
    }
    if (const int err = replace_file(temp, target); err != 0) {
        throw_for_errno(err, "Nu am putut înlocui", target);
    }
}

}  // namespace

void replace_atomically(const fs::path& path,
                        const std::function<void(const fs::path& temp)>& write) {
    const fs::path folder = checked_folder(path);
    TempFile temp(folder, path.filename());
    write(temp.path());
    put_in_place(temp.path(), path);
    temp.commit();
    flush_folder(folder);
}

#ifdef __linux__

// An O_TMPFILE file is written through its /proc/self/fd link and linked under a temporary
// name only when complete, then renamed over the target like any other.
struct PendingFile::Impl {
    fs::path target, folder;
    int fd = -1;
    fs::path proc_path;
    std::optional<TempFile> named;  // where the system has no O_TMPFILE for this folder

    explicit Impl(const fs::path& path) : target(path), folder(checked_folder(path)) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            proc_path = "/proc/self/fd/" + std::to_string(fd);
            std::error_code ec;
            if (fs::exists(proc_path, ec)) {
                return;
            }
            ::close(fd);
            fd = -1;
        }
        named.emplace(folder, target.filename());
    }
    ~Impl() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    const fs::path& path() const { return named ? named->path() : proc_path; }

    void commit() {
        if (named) {
            put_in_place(named->path(), target);
            named->commit();
        } else {
            if (::fsync(fd) != 0) {
                throw_for_errno(errno, "Nu am putut scrie pe disc", target);
            }
            link_and_replace();
        }
        flush_folder(folder);
    }

    void link_and_replace() {
        std::random_device rd;
        for (int attempt = 0;; ++attempt) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x",
                          std::uniform_int_distribution<std::uint32_t>()(rd));
            std::u8string name = u8".";
            name += temp_stem(target.filename());
            name += u8".tmp-";
            name += std::u8string(hex, hex + 8);
            const fs::path temp = folder / fs::path(name);
            if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) !=
                0) {
                if (errno != EEXIST || attempt == 16) {
                    throw_for_errno(errno, "Nu am putut crea fișierul temporar", temp);
                }
                continue;
            }
            if (::rename(temp.c_str(), target.c_str()) != 0) {
                const int err = errno;
                std::error_code ignored;
                fs::remove(temp, ignored);
                throw_for_errno(err, "Nu am putut înlocui", target);
            }
            return;
        }
    }
};

#else

struct PendingFile::Impl {
    fs::path target, folder;
    TempFile named;

    explicit Impl(const fs::path& path)
        : target(path), folder(checked_folder(path)), named(folder, target.filename()) {}

    const fs::path& path() const { return named.path(); }

    void commit() {
        put_in_place(named.path(), target);
        named.commit();
        flush_folder(folder);
    }
};

#endif

PendingFile::PendingFile(const fs::path& target) : impl_(std::make_unique<Impl>(target)) {}
PendingFile::~PendingFile() = default;
const fs::path& PendingFile::path() const {
    return impl_->path();
}
void PendingFile::commit() {
    impl_->commit();
}

}  // namespace anaf
