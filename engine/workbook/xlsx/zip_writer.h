// SPDX-License-Identifier: MIT
// A zip archive written front to back into a new file: each entry is deflated as its bytes
// come, its CRC computed on the way, and its sizes written back into its local header when
// it ends (no data descriptors: some spreadsheet programs refuse them). No ZIP64: an entry
// or an archive past 4 GiB is refused, as Excel's own zip reading is strict about ZIP64.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_ptr.h"

namespace anaf::detail {

class ZipWriter {
  public:
    // Creates (or truncates) `path`; `level` is zlib's, 1 (fastest) to 9. Throws the error of
    // the file system (FileNotFoundError, PermissionError, Error(os)) when it cannot be opened.
    ZipWriter(const std::filesystem::path& path, int level);
    // Writes into `file` (opened for writing, empty, seekable); `name` is the file's for
    // messages.
    ZipWriter(FilePtr file, const std::filesystem::path& name, int level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // One entry at a time: begin, any number of writes, end.
    void begin_entry(const std::string& name);
    void write(std::string_view bytes);
    void end_entry();
    void add_entry(const std::string& name, std::string_view bytes);

    // The central directory, then the file is flushed and closed. Throws Error(os) when any
    // write failed (a full disk shows here at the latest).
    void finish();

  private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0, size = 0, offset = 0;
    };
    struct Deflater;

    void put(const void* data, std::size_t size);
    void deflate_chunk(const char* data, std::size_t size, bool last);
    void patch_local_header(const Entry& entry);
    void check_size(std::uint64_t entry_size) const;
    [[noreturn]] void fail(const std::string& what) const;

    std::filesystem::path path_;
    FilePtr file_;
    std::unique_ptr<Deflater> deflater_;
    std::vector<Entry> entries_;
    std::vector<unsigned char> out_;  // deflate's output before it goes to the file
    std::uint64_t position_ = 0;      // bytes written to the file so far
};

}  // namespace anaf::detail
