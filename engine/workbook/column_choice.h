// SPDX-License-Identifier: MIT
// Naming a column of a sheet as a user does: by its letter or by the text of row 1 over it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>

namespace anaf::detail {

// A header as it is compared: trimmed, in lower case, without Romanian diacritics ("Dată"
// and "DATA" read alike).
std::string folded_header(std::string_view text);

// "A" -> 0, "AB" -> 27 ... up to Excel's last column, XFD; none for anything else.
std::optional<std::size_t> column_of_letters(std::string_view text);
// 0 -> "A", 27 -> "AB".
std::string letters_of_column(std::size_t column);

// The first column whose row-1 text reads `name` (folded_header on both sides), else the
// column `name` spells as letters; none when neither. A header that matches wins over a letter.
std::optional<std::size_t> named_column(const std::vector<CellValue>& header,
                                        std::string_view name);

// The code column `name` speaks of (empty: column A), by named_column.
std::optional<std::size_t> code_column(const std::vector<CellValue>& header, std::string_view name);
// Throws LayoutError "Coloana «name» nu există în fișier."
[[noreturn]] void no_such_column(std::string_view name);

// A name as the messages quote it: «name».
std::string in_quotes(std::string_view name);

}  // namespace anaf::detail
