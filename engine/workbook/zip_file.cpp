// SPDX-License-Identifier: MIT
#include <anaf/zip_file.h>

#include "workbook/xlsx/zip_writer.h"

namespace anaf {

namespace {
constexpr int ZIP_LEVEL = 6;  // zlib's default: replies and the PDF's text compress well
}  // namespace

void write_zip_file(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    detail::ZipWriter zip(path, ZIP_LEVEL);
    for (const ZipEntry& entry : entries) {
        zip.add_entry(entry.name, entry.bytes);
    }
    zip.finish();
}

}  // namespace anaf
