// SPDX-License-Identifier: MIT
// The platform-independent part of replacing a file: the checks before it, the temporary
// name, the Romanian failures. The platforms' PendingFile live in pending_file_posix.cpp and
// pending_file_windows.cpp.
#include "workbook/atomic_replace.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "util/system_error_text.h"
#include "workbook/pending_file_parts.h"

namespace anaf {

namespace fs = std::filesystem;

std::string utf8_path(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

namespace detail {

void throw_for_errno(int err, const std::string& what, const fs::path& path) {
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
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            throw PermissionError(message);
        default:
            throw OsError(message);
    }
}

namespace {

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

}  // namespace

fs::path temporary_name(const fs::path& folder, const fs::path& target_name) {
    std::random_device rd;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", std::uniform_int_distribution<std::uint32_t>()(rd));
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + string&& for an overlapping
    // copy (a false -Wrestrict).
    std::u8string name = u8".";
    name += temp_stem(target_name);
    name += u8".tmp-";
    name += std::u8string(hex, hex + 8);
    return folder / fs::path(name);
}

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

}  // namespace detail

void check_output_path(const fs::path& path) {
    detail::checked_folder(path);
    if (std::error_code ec; fs::is_directory(path, ec)) {
        detail::throw_for_errno(EISDIR, "Nu pot scrie", path);
    }
    const PendingFile probe(path);  // the folder takes a new file; it goes again at once
}

void replace_atomically(const fs::path& path,
                        const std::function<void(detail::FilePtr out)>& write) {
    PendingFile file(path);
    write(file.open_stream());
    file.commit();
}

}  // namespace anaf
