// SPDX-License-Identifier: MIT
#include "store/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "store/sqlite_db.h"
#include "util/system_error_text.h"

namespace anaf {
namespace {

// Picks the per-user directory for the answer store and creates it, along with an empty store file
// where the platform needs one. data_folder reads environment variables without touching the disk;
// make_private_folder then has to run before make_private_file, which expects its directory to
// exist. A failed creation leaves through fail as a StoreError that carries the path as UTF-8 and
// the system's error text.
constexpr const char* APP_FOLDER = "verificare-cif";

#ifdef _WIN32
std::optional<std::filesystem::path> env_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}
#else
std::optional<std::filesystem::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset; otherwise an empty HOME would yield the relative path
    // .local/share.
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}
#endif

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    const std::u8string utf8 = path.u8string();
    throw StoreError(
        what + " " + std::string(utf8.begin(), utf8.end()) + ": " + system_error_text(error), 0);
}

}  // namespace

std::optional<std::filesystem::path> data_folder() {
#ifdef _WIN32
    if (auto home = env_path(L"VERIFICARE_CIF_HOME"))
        return home;
    if (auto local = env_path(L"LOCALAPPDATA"))
        return *local / APP_FOLDER;
    return std::nullopt;
#else
    // The override is used exactly as given: APP_FOLDER is not appended and a relative path is
    // accepted.
    if (auto home = env_path("VERIFICARE_CIF_HOME")) {
        return home;
    }
    // A relative XDG_DATA_HOME is ignored and the search goes on to HOME.
    if (auto xdg = env_path("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        return *xdg / APP_FOLDER;
    }
    if (auto user_home = env_path("HOME")) {
        return *user_home / ".local" / "share" / APP_FOLDER;
    }
    return std::nullopt;
#endif
}

#ifdef _WIN32
namespace {
bool a_file_in_the_path(const std::filesystem::path& folder) {
    std::error_code ec;
    // The root is its own parent, which ends the climb; the folder itself is not tested.
    for (auto at = folder.parent_path(); !at.empty() && at != at.parent_path();
         at = at.parent_path()) {
        if (std::filesystem::is_regular_file(at, ec)) {
            return true;
        }
    }
    return false;
}
}  // namespace
#endif

void make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An existing folder keeps whatever permissions it has.
    if (std::filesystem::is_directory(folder, ec)) {
        return;
    }
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        std::filesystem::create_directories(parent, ec);  // a failure shows in the next step
    }
#ifdef _WIN32
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            // Windows says "path not found" where a file stands in the path; POSIX ENOTDIR.
            fail("nu am putut crea dosarul", folder,
                 a_file_in_the_path(folder) ? ENOTDIR : errno_of_windows_error(error));
        }
    }
#else
    // Mode 0700 applies to the last folder only. EEXIST is accepted because another process may
    // create it after the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("nu am putut crea dosarul", folder, errno);
    }
#endif
}

void make_private_file(const std::filesystem::path& file) {
#ifdef _WIN32
    // The folder under %LOCALAPPDATA% is the user's own; SQLite creates the file there.
    (void)file;
#else
    // O_EXCL leaves an existing file's content and mode alone, and passing 0600 here means a new
    // file is never briefly open to others.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) {
        fail("nu am putut crea", file, errno);
    }
#endif
}

}  // namespace anaf
