// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "workbook/sheet_readers.h"

struct zip;

namespace anaf::detail {

// A zip archive opened read-only from a file that is already open. Every failure is an
// InputError with a text for the user.
class ZipArchive {
  public:
    using Sink = std::function<void(const char* data, std::size_t size)>;

    explicit ZipArchive(FilePtr file);  // the archive takes the file over
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Entry names as stored; part names of a package are matched without regard to case
    // when no exact match exists.
    bool contains(const std::string& name) const;

    // Hands the entry's bytes to `sink` chunk by chunk. Stops with an InputError once more
    // than `max_bytes` come out, or once the entry inflates far beyond what real workbook
    // XML does (the mark of a zip bomb).
    void stream(const std::string& name, std::uint64_t max_bytes, const Sink& sink) const;

  private:
    std::int64_t locate(const std::string& name) const;
    struct zip* zip_ = nullptr;
};

}  // namespace anaf::detail
