// SPDX-License-Identifier: MIT
#include "service/http/lock_file.h"

#include <cerrno>
#include <cstddef>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "util/system_error_text.h"

namespace anaf {
namespace {

// Longer than any stamp line; what lies beyond is not ours.
constexpr std::size_t READ_LIMIT = 256;

// In C++20 u8string() yields char8_t text, which does not convert to std::string, so the bytes are
// copied across. The message stays UTF-8 even on Windows, where paths are wide.
std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

#ifdef _WIN32
[[noreturn]] void fail(const std::string& what) {
    throw LockFileError(what + ": " + system_error_text(errno_of_windows_error(GetLastError())));
}

OVERLAPPED whole_file() {
    OVERLAPPED at{};
    return at;  // from offset 0; the lock covers the longest range the system allows
}
#else
[[noreturn]] void fail(const std::string& what) {
    throw LockFileError(what + ": " + system_error_text(errno));
}
#endif

}  // namespace

#ifdef _WIN32

// The share flags let other processes open the file while this handle is open; without them they
// would fail here instead of queuing in lock(). OPEN_ALWAYS keeps existing content.
LockFile::LockFile(const std::filesystem::path& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) {
        // Windows refuses a folder at the path as it refuses a file it may not open.
        if (std::error_code ec;
            GetLastError() == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path, ec)) {
            throw LockFileError("nu pot deschide " + utf8_of(path) + ": " +
                                system_error_text(EISDIR));
        }
        fail("nu pot deschide " + utf8_of(path));
    }
}

LockFile::~LockFile() {
    // The constructor throws on a bad handle, so only an open one gets here.
    CloseHandle(handle_);
}

// The first try does not wait, since a blocking call alone could not tell whether the lock was
// contended.
bool LockFile::lock() {
    OVERLAPPED at = whole_file();
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &at)) {
        return false;
    }
    // These two codes mean another handle holds the lock; any other is a real failure, not worth
    // waiting on.
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
        fail("nu pot bloca fișierul");
    }
    // The failed try may have written to the structure, so the blocking call gets a fresh one.
    at = whole_file();
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
        fail("nu pot bloca fișierul");
    }
    return true;
}

// The range must match the locked one exactly, hence the same offset and lengths as in lock().
void LockFile::unlock() noexcept {
    OVERLAPPED at = whole_file();
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &at);
}

std::string LockFile::read() const {
    std::string text(READ_LIMIT, '\0');
    LARGE_INTEGER start{};
    DWORD got = 0;
    // Reads and writes move the handle's file pointer, so each starts by seeking back to 0.
    if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) ||
        !ReadFile(handle_, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) {
        fail("nu pot citi fișierul");
    }
    text.resize(got);
    return text;
}

// The file is cut where the write ended. Otherwise "12.5\n" over "123.25\n" would leave
// "12.5\n5\n", which no longer reads as one stamp.
void LockFile::write(std::string_view text) {
    LARGE_INTEGER start{};
    DWORD put = 0;
    if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) ||
        !WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
        put != text.size() || !SetEndOfFile(handle_)) {
        fail("nu pot scrie fișierul");
    }
}

#else

// O_CLOEXEC matters for the lock too: a descriptor inherited by a started program would share the
// flock and could keep it held. Without O_TRUNC the old stamp survives opening.
LockFile::LockFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) {
        fail("nu pot deschide " + utf8_of(path));
    }
}

LockFile::~LockFile() {
    ::close(fd_);
}

bool LockFile::lock() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        return false;
    }
    if (errno != EWOULDBLOCK) {
        fail("nu pot bloca fișierul");
    }
    // A signal can interrupt the blocking call with EINTR before the lock is granted, so it is
    // asked for again.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            fail("nu pot bloca fișierul");
        }
    }
    return true;
}

void LockFile::unlock() noexcept {
    ::flock(fd_, LOCK_UN);
}

std::string LockFile::read() const {
    std::string text(READ_LIMIT, '\0');
    const ssize_t got = ::pread(fd_, text.data(), text.size(), 0);
    if (got < 0) {
        fail("nu pot citi fișierul");
    }
    // An empty file gives 0 bytes and thus an empty string, not an error.
    text.resize(static_cast<std::size_t>(got));
    return text;
}

void LockFile::write(std::string_view text) {
    const ssize_t put = ::pwrite(fd_, text.data(), text.size(), 0);
    if (put < 0 || static_cast<std::size_t>(put) != text.size() ||
        ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) {
        fail("nu pot scrie fișierul");
    }
}

#endif

}  // namespace anaf
