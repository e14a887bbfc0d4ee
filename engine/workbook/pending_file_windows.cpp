// SPDX-License-Identifier: MIT
// PendingFile on Windows. Windows has no file without a name, so the new file gets a hidden
// name beside the target and is marked for deletion (FileDispositionInfo) as soon as it is
// created: Windows deletes a file so marked when its last handle closes, and a killed process's
// handles are closed by the system. Everything is written through that one handle, as a file
// marked for deletion cannot be opened again by name. At commit the mark is cleared for just
// the rename by handle over the target, and set again when the rename is refused.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

#include <anaf/errors.h>

#include "util/system_error_text.h"
#include "workbook/atomic_replace.h"
#include "workbook/pending_file_parts.h"

namespace anaf {

namespace fs = std::filesystem;
using detail::throw_for_errno;

namespace detail {

int check_target_writable(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        return 0;  // nothing there yet
    }
    return (attrs & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

}  // namespace detail

namespace {

int last_error() {
    return errno_of_windows_error(GetLastError());
}

// The classes and flags of Windows 10's SetFileInformationByHandle, which older SDK headers
// lack (numbers from Microsoft's documentation of FILE_INFO_BY_HANDLE_CLASS and
// FILE_RENAME_INFO).
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;

// FILE_RENAME_INFO as Windows 10 declares it: its first member is ReplaceIfExists (a BOOLEAN,
// in the lowest byte) for FileRenameInfo and Flags for FileRenameInfoEx.
struct RenameInfo {
    DWORD flags;
    HANDLE root_directory;
    DWORD file_name_length;
    WCHAR file_name[1];
};
static_assert(offsetof(RenameInfo, file_name) == offsetof(FILE_RENAME_INFO, FileName));

bool set_delete_mark(HANDLE file, bool marked) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Whether Windows still means to delete the file: checked before it takes the target's name,
// as a mark left in place would delete the finished file at close.
bool delete_pending(HANDLE file) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) == 0 ||
           info.DeletePending != FALSE;
}

// The rename by handle: 0, or Windows' error. POSIX semantics (Windows 10, NTFS) also replace a
// target that others hold open while letting it be deleted (a viewer with FILE_SHARE_DELETE); one
// held without that, as Excel holds a workbook, is refused either way. Where FileRenameInfoEx is
// unknown (older Windows, FAT and exFAT, Wine) the plain FileRenameInfo does the same otherwise.
DWORD rename_by_handle(HANDLE file, const fs::path& to) {
    const std::wstring name = fs::absolute(to).wstring();
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(RenameInfo) + name_bytes);
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->root_directory = nullptr;
    info->file_name_length = static_cast<DWORD>(name_bytes);
    std::memcpy(info->file_name, name.c_str(), name_bytes + sizeof(wchar_t));
    const auto size = static_cast<DWORD>(buffer.size());
    info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
    if (SetFileInformationByHandle(file, RENAME_INFO_EX, info, size)) {
        return 0;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED &&
        code != ERROR_INVALID_FUNCTION) {
        return code;
    }
    info->flags = RENAME_REPLACE_IF_EXISTS;  // ReplaceIfExists = TRUE
    return SetFileInformationByHandle(file, FileRenameInfo, info, size) ? 0 : GetLastError();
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

bool refused(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE;
}

}  // namespace

struct PendingFile::Impl {
    fs::path target, folder, name;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Whether Windows deletes the file at close; false only where the file system refused the
    // mark, and then the file is deleted by name when left uncommitted.
    bool marked = false;
    bool committed = false;

    explicit Impl(const fs::path& path) : target(path), folder(detail::checked_folder(path)) {
        // No read or write sharing: nothing but this process has any business with the file.
        name = detail::create_temporary(folder, target.filename(), [&](const fs::path& p) {
            file = CreateFileW(p.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            return file == INVALID_HANDLE_VALUE ? last_error() : 0;
        });
        marked = set_delete_mark(file, true);
    }
    ~Impl() {
        CloseHandle(file);
        if (!committed && !marked) {
            DeleteFileW(name.c_str());
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The C runtime's stream gets a handle of its own, closed with the stream; this one stays
    // open for the rename.
    detail::FilePtr open_stream() const {
        HANDLE copy = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            throw_for_errno(last_error(), "Nu am putut deschide", name);
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(copy);
            throw_for_errno(EMFILE, "Nu am putut deschide", name);
        }
        detail::FilePtr stream(_fdopen(fd, "wb"));
        if (!stream) {
            _close(fd);
            throw_for_errno(EMFILE, "Nu am putut deschide", name);
        }
        return stream;
    }

    void commit() {
        if (!FlushFileBuffers(file)) {
            throw_for_errno(last_error(), "Nu am putut scrie pe disc", name);
        }
        replace_target();
        committed = true;
    }

    // A virus scanner holds a new file for a moment, so a refusal is tried a few times before
    // giving up; a target held open by another program gets a message that says what to do.
    void replace_target() {
        constexpr int ATTEMPTS = 5;
        constexpr DWORD PAUSE_MS = 200;
        for (int attempt = 1;; ++attempt) {
            const DWORD code = rename_unmarked();
            if (code == 0) {
                return;
            }
            if (!refused(code)) {
                throw_for_errno(errno_of_windows_error(code), "Nu am putut înlocui", target);
            }
            if (std::error_code ec; fs::is_directory(target, ec)) {
                // Windows refuses it as it refuses a file it may not replace.
                throw_for_errno(EISDIR, "Nu am putut înlocui", target);
            }
            if (attempt == ATTEMPTS) {
                if (held_by_another_program(target)) {
                    throw PermissionError(
                        "Fișierul este deschis în alt program (de exemplu Excel). "
                        "Închide-l și încearcă din nou: '" +
                        utf8_path(target) + "'");
                }
                throw_for_errno(errno_of_windows_error(code), "Nu am putut înlocui", target);
            }
            Sleep(PAUSE_MS);
        }
    }

    // The rename by handle, the mark off for just that call: set again when it is refused.
    // A mark the file system would not clear would delete the finished file at close, so the
    // rename is not tried then.
    DWORD rename_unmarked() {
        if (marked && (!set_delete_mark(file, false) || delete_pending(file))) {
            throw OsError("Nu am putut înlocui '" + utf8_path(target) +
                          "': fișierul nou nu a putut fi păstrat");
        }
        const DWORD code = rename_by_handle(file, target);
        if (code == 0) {
            marked = false;
        } else if (marked && !set_delete_mark(file, true)) {
            marked = false;  // deleted by name, then
        }
        return code;
    }
};

PendingFile::PendingFile(const fs::path& target) : impl_(std::make_unique<Impl>(target)) {}
PendingFile::~PendingFile() = default;

const fs::path& PendingFile::target() const {
    return impl_->target;
}

detail::FilePtr PendingFile::open_stream() {
    return impl_->open_stream();
}

void PendingFile::commit() {
    impl_->commit();
}

}  // namespace anaf
