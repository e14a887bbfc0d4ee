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

}  // namespace anaf
