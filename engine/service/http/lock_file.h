// SPDX-License-Identifier: MIT
// A small file that the processes of one user take in turn: an advisory lock on the whole
// file (flock on POSIX, LockFileEx on Windows), held by one open handle at a time, so that
// two handles of one process wait for each other as two processes do.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace anaf {

// Why the file could not be opened, locked, read or written: Romanian words for the user.
class LockFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LockFile {
  public:
    // Opens `path`, creating it readable and writable by its owner only. Throws LockFileError.
    explicit LockFile(const std::filesystem::path& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the lock, waiting while another handle holds it; true when it had to wait.
    // Throws LockFileError when the file system cannot lock (some network shares).
    bool lock();
    void unlock() noexcept;
    // Lets the lock go at the end of a scope, whatever ends it.
    class Held {
      public:
        explicit Held(LockFile& file) : file_(file) {}
        ~Held() { file_.unlock(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        LockFile& file_;
    };
    // The whole content, and its replacement; only while locked. Throw LockFileError.
    std::string read() const;
    void write(std::string_view text);

  private:
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

}  // namespace anaf
