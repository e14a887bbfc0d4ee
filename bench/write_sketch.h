// SPDX-License-Identifier: MIT
// The floor the workbook writer is measured against: the same sheet XML generated from the
// table (row and cell references, inline strings, numbers and booleans; only & < > escaped)
// and streamed through zlib at level 1 into a file. No zip entries, no CRC, no fixed parts,
// no check of the texts: what any streaming writer of this sheet must at least do.
#pragma once

#include <cstdint>
#include <filesystem>

#include <anaf/result_table.h>

namespace anaf::bench {

// Writes the raw deflate stream to `path`; returns the sheet XML's size in bytes.
std::uint64_t write_sheet_sketch(const ResultTable& table, const std::filesystem::path& path);

}  // namespace anaf::bench
