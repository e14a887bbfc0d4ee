// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>

#include "util/file_ptr.h"

namespace anaf::detail {

// Column A of the first worksheet's data rows (row 2 down to the last row holding a value
// in any column), as the format readers hand it over: empty, text, or a number that is
// always a double. Whether the numbers are whole or decimal is decided afterwards over the
// whole column, see read_input_workbook.
using CodeColumn = std::vector<CellValue>;

// Row 1 of the first worksheet, and below it the cells of the columns a chooser picked.
struct SheetColumns {
    std::vector<CellValue> header;  // one cell per column of row 1, up to its last cell
    std::vector<bool> present;      // per chosen column: whether the chooser found it
    std::size_t width = 0;          // cells per row in `cells` (one per chosen column)
    std::vector<CellValue> cells;   // rows 2..last row with a value, `width` cells each
    std::size_t row_count() const { return width == 0 ? 0 : cells.size() / width; }
};

// Given row 1, the 0-based columns wanted, in the order they are to be kept (none: a column
// that stays empty).
using ColumnChooser =
    std::function<std::vector<std::optional<std::size_t>>(const std::vector<CellValue>& header)>;

// `file` is the workbook, opened for reading; the reader takes it over.
// `sheet`: the worksheet of that name (LayoutError when there is none), or the first one.
SheetColumns read_xlsx_columns(FilePtr file, const ColumnChooser& choose,
                               std::string_view sheet = {});
// Column A of the first worksheet from row 1 on (the header's cell first).
CodeColumn read_xls_codes(const std::filesystem::path& path);
// A CSV or tab-separated text file; every value comes back as text (or empty).
SheetColumns read_csv_columns(FilePtr file, const ColumnChooser& choose);

// Whole numbers of a code column become integers unless it reads as a column of decimals.
void settle_numbers(std::vector<CellValue>& codes);

// The InputError texts shared by both readers.
inline constexpr const char* NOT_A_WORKBOOK =
    "Fișierul nu este un registru Excel valid (.xlsx sau .xls).";
inline constexpr const char* DAMAGED_WORKBOOK =
    "Fișierul Excel este deteriorat și nu poate fi citit.";
inline constexpr const char* NO_WORKSHEET = "Registrul Excel nu conține nicio foaie de calcul.";
inline constexpr const char* NOT_A_TEXT_TABLE =
    "Fișierul nu este un tabel text valid (.csv sau .txt).";
inline constexpr const char* TOO_LARGE =
    "Fișierul Excel depășește limitele de citire (o parte a registrului este prea mare).";

// DAMAGED_WORKBOOK with a detail in brackets for whoever has to look into the file.
inline std::string damaged_workbook(const std::string& detail) {
    return "Fișierul Excel este deteriorat și nu poate fi citit (" + detail + ").";
}

// Excel's last row; a row number beyond it marks a damaged or hostile file.
inline constexpr long MAX_SHEET_ROWS = 1'048'576;

}  // namespace anaf::detail
