// SPDX-License-Identifier: MIT
// What a failed system call means, in the Romanian words the user reads: the system's own
// texts are English on most machines.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace anaf {

// "dosarul sau fișierul nu există", "discul este plin", ...; the system's own text for a cause
// without words of ours.
inline std::string system_error_text(int err) {
    switch (err) {
        case ENOENT:
            return "dosarul sau fișierul nu există";
        case ENOTDIR:
            return "o parte a căii nu este un dosar";
        case EACCES:
        case EPERM:
            return "nu există permisiunea";
        case EROFS:
            return "discul este doar pentru citire";
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "discul este plin";
        case ENAMETOOLONG:
            return "numele este prea lung";
        case EISDIR:
            return "în locul fișierului este un dosar";
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return "fișierul este folosit de alt program";
        default:
            return std::generic_category().message(err);
    }
}

// The errno-style code of a Windows error (GetLastError(), or what SQLite keeps of it), so
// that system_error_text words it; the numbers are winerror.h's.
constexpr int errno_of_windows_error(unsigned long code) noexcept {
    switch (code) {
        case 2:    // ERROR_FILE_NOT_FOUND
        case 3:    // ERROR_PATH_NOT_FOUND
        case 123:  // ERROR_INVALID_NAME
            return ENOENT;
        case 5:  // ERROR_ACCESS_DENIED
            return EACCES;
        case 19:  // ERROR_WRITE_PROTECT
            return EROFS;
        case 39:   // ERROR_HANDLE_DISK_FULL
        case 112:  // ERROR_DISK_FULL
            return ENOSPC;
        case 32:  // ERROR_SHARING_VIOLATION
        case 33:  // ERROR_LOCK_VIOLATION
            return EBUSY;
        case 206:  // ERROR_FILENAME_EXCED_RANGE
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

}  // namespace anaf
