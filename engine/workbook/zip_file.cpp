// SPDX-License-Identifier: MIT
#include <anaf/zip_file.h>

#include <array>
#include <fstream>
#include <utility>

#include <anaf/errors.h>

#include "workbook/atomic_replace.h"
#include "workbook/xlsx/zip_writer.h"

namespace anaf {

namespace {

// Builds a zip from a list of entries, taking each one's content from memory or from a file read
// in 64 KiB chunks, and puts it in place through replace_atomically.
constexpr int ZIP_LEVEL = 6;  // zlib's default: replies and the PDF's text compress well

void add_file(detail::ZipWriter& zip, const std::string& name, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw OsError("Fișierul nu poate fi citit: " + utf8_path(file));
    }
    zip.begin_entry(name);
    std::array<char, 64 * 1024> chunk{};
    // The last, short read fails but still delivers bytes, hence the gcount test: a 100 KiB file
    // gives 65,536 bytes, then 36,864, then none.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        zip.write(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    // Tells a read error from the normal end of the file, before the entry is completed.
    if (in.bad()) {
        throw OsError("Fișierul nu poate fi citit: " + utf8_path(file));
    }
    zip.end_entry();
}

}  // namespace

void write_zip_file(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    replace_atomically(path, [&](detail::FilePtr out) {
        detail::ZipWriter zip(std::move(out), path, ZIP_LEVEL);
        for (const ZipEntry& entry : entries) {
            // A non-empty path wins: `bytes` is then ignored.
            if (entry.file.empty()) {
                zip.add_entry(entry.name, entry.bytes);
            } else {
                add_file(zip, entry.name, entry.file);
            }
        }
        zip.finish();
    });
}

}  // namespace anaf
