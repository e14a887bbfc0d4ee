// SPDX-License-Identifier: MIT
// The one file-mode question the server asks, behind a function with a branch per system.
#include "api_keys.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace anaf {

bool readable_by_owner_only(const std::filesystem::path& file) {
#ifdef _WIN32
    (void)file;
    return true;
#else
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
#endif
}

}  // namespace anaf
