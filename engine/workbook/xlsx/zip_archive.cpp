// SPDX-License-Identifier: MIT
#include "workbook/xlsx/zip_archive.h"

#include <zip.h>

#include <vector>

#include <anaf/errors.h>

#include "workbook/sheet_readers.h"

namespace anaf::detail {

namespace {

// Deflate cannot pass about 1032:1; workbook XML stays far below 400:1 in practice, so an
// entry past that ratio (once it has produced a few megabytes) is a bomb, not a sheet.
constexpr std::uint64_t MAX_INFLATE_RATIO = 400;
constexpr std::uint64_t RATIO_CHECK_AFTER = 16ull << 20;
constexpr std::size_t CHUNK = 64 * 1024;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipArchive::ZipArchive(FilePtr file) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file.get(), 0, -1, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        throw InputError(DAMAGED_WORKBOOK);
    }
    file.release();  // the source closes the file from now on
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (zip_ == nullptr) {
        // The file starts like a zip, so a missing or broken central directory means a
        // damaged file (often a download cut short), not some other format.
        zip_source_free(source);
        throw InputError(DAMAGED_WORKBOOK);
    }
}

ZipArchive::~ZipArchive() {
    zip_discard(zip_);
}

std::int64_t ZipArchive::locate(const std::string& name) const {
    zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) {
        index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    }
    return index;
}

bool ZipArchive::contains(const std::string& name) const {
    return locate(name) >= 0;
}

void ZipArchive::stream(const std::string& name, std::uint64_t max_bytes, const Sink& sink) const {
    const zip_int64_t index = locate(name);
    if (index < 0) {
        throw InputError(DAMAGED_WORKBOOK);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, index, 0, &st) != 0) {
        throw InputError(DAMAGED_WORKBOOK);
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_bytes) {
        throw InputError(TOO_LARGE);
    }
    const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, index, 0));
    if (!file) {
        throw InputError(DAMAGED_WORKBOOK);
    }
    std::vector<char> buffer(CHUNK);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            throw InputError(DAMAGED_WORKBOOK);  // bad CRC, bad deflate data, short entry
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(n);
        // The declared size may lie: count what really comes out.
        if (total > max_bytes) {
            throw InputError(TOO_LARGE);
        }
        if (total > RATIO_CHECK_AFTER && total / MAX_INFLATE_RATIO > packed) {
            throw InputError(TOO_LARGE);
        }
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace anaf::detail
