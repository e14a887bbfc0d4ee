// SPDX-License-Identifier: MIT
// What only the engine does to a row: build it to a known shape, share its repeating texts,
// and measure it.
#pragma once

#include <cstddef>
#include <string_view>

#include <anaf/result_table.h>

namespace anaf::detail {

class RowBuilder {
  public:
    // Appends a short text that repeats from row to row: kept once for the process (when
    // there is room) and only referred to by the row.
    static void append_shared_text(ResultRow& row, const ColumnName& name, std::string_view text);
    // Room for `bytes` bytes of cells (a byte a cell, and each text with its NUL and, past 30
    // bytes, its length), so a row built to a known shape allocates once.
    static void reserve(ResultRow& row, std::size_t bytes);
    // The heap bytes the row holds of its own (not its base's), for measurements.
    static std::size_t own_bytes(const ResultRow& row);
};

}  // namespace anaf::detail
