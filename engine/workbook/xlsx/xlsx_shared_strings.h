// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace anaf::detail {

class ZipArchive;

// The shared strings at the `wanted` indices (sorted, distinct), in that order. Only these
// are kept, so a huge table of strings from other columns costs time but no memory.
// Rich-text runs are joined, phonetic runs skipped, _xHHHH_ escapes undone. An index past
// the end of the table is an InputError.
std::vector<std::string> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                             const std::vector<std::uint32_t>& wanted);

// Beyond this many strings a table is taken for a hostile file.
inline constexpr std::uint32_t MAX_SHARED_STRINGS = 32'000'000;

// Longest text kept for one cell; Excel itself stops at 32,767 characters.
inline constexpr std::size_t MAX_CELL_TEXT_BYTES = 4u << 20;

// Appends a piece of a cell's text as the XML parser hands it over; throws InputError when
// the cell's text would grow past MAX_CELL_TEXT_BYTES.
void append_cell_text(std::string& text, std::string_view piece);

}  // namespace anaf::detail
