// SPDX-License-Identifier: MIT
// Reading the records of a BIFF8 workbook stream (the "Workbook" stream of an .xls). Every
// read is bounds-checked: a field past the end of its record reads as zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/xls/little_endian.h"

namespace anaf::detail {

double biff_double(std::string_view b, std::size_t at);
// An RK value: a compressed number, whole (30 bits) or the high half of a double, maybe /100.
double biff_rk(std::uint32_t rk);

struct BiffRecord {
    unsigned id;
    std::string_view data;
};

// The record at `pos`, moving `pos` past it; none at the end or for a record cut short.
std::optional<BiffRecord> next_biff_record(std::string_view stream, std::size_t& pos);

// A unicode string laid over one record and the CONTINUE records after it. When the
// characters of a string run on into the next record, that record begins with a fresh
// flag byte saying whether the rest is one or two bytes a character.
class BiffSegments {
  public:
    explicit BiffSegments(std::vector<std::string_view> segments, std::size_t start = 0);
    bool at_end() const;
    std::optional<unsigned> u8();
    std::optional<unsigned> u16();
    std::optional<std::uint32_t> u32();
    bool skip(std::size_t bytes);
    // A string of the string table: count, flags, then maybe formatting runs and an
    // extension, which are skipped. As UTF-8.
    std::optional<std::string> unicode_string();
    // A string without runs or extension: count, flags, characters.
    std::optional<std::string> plain_string();

  private:
    bool characters(std::size_t count, bool wide, std::string& out);
    bool next_segment();
    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0, at_ = 0;
};

// A plain string that lies wholly inside one record (cells, formats, formula results).
std::string biff_string(std::string_view data, std::size_t at);

}  // namespace anaf::detail
