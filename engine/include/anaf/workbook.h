// SPDX-License-Identifier: MIT
// Reading the codes of a workbook and writing a result table as one. What each function
// throws is said at it; any of them may also throw std::bad_alloc.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

namespace anaf {

// The code cells (column A) of every data row of the first worksheet, in row order, empty
// cells included; an empty list means an empty workbook. Reads .xlsx and legacy .xls, and
// CSV or tab-separated text (.csv, .txt; UTF-8, UTF-16 with its mark, else Windows-1250),
// whose values are all texts.
// Throws FileNotFoundError, PermissionError, or InputError for a file that is not a
// readable workbook. Never modifies the file.
std::vector<CellValue> read_input_workbook(const std::filesystem::path& path);

// Where the codes of a workbook are: the worksheet, the column, and whether row 1 is a header.
struct InputLayout {
    std::string sheet;   // a worksheet's name; empty: the first worksheet
    std::string column;  // a letter, or row 1's text (see read_ledger_workbook); empty: A
    bool header_row = true;
};

// The code cells of a workbook's data rows, and row 1's code cell when row 1 is a header.
struct InputCodes {
    std::vector<CellValue> codes;
    CellValue header_cell;
};

// As read_input_workbook, laid out by `layout`. Throws what it throws, and LayoutError
// naming the sheet or the column when the file does not have it (or, for a CSV file, when a
// sheet is named), or when a column named in `layout` holds no code at all; a legacy .xls workbook
// takes only the first sheet's column A (InputError otherwise).
InputCodes read_input_codes(const std::filesystem::path& path, const InputLayout& layout);

// Row 1's code cell as it stands there (trimmed), when it reads as a valid code (its check
// digit holds): likely a list without a header, whose first code would go unchecked. Throws
// nothing but std::bad_alloc.
std::optional<std::string> header_row_code(const CellValue& header_cell);

// A ledger: per data row its code (column A) and its invoice date cell, as they were read
// (dates of a workbook as "2024-01-15" or "2024-01-15 13:45:00", CSV values as texts). Rows
// with neither are left out; a row with only one of them is kept.
struct LedgerRows {
    std::string date_header;  // row 1's text over the date column, or its letter when blank
    std::vector<CellValue> codes;
    std::vector<CellValue> dates;
};

// The rows of an .xlsx workbook or a CSV file with the invoice dates in `date_column`: a
// column letter ("C"), or the text of row 1 over it, matched without regard to case,
// diacritics and blanks around it (a header that matches wins over a letter). The codes are
// in layout.column of layout.sheet (row 1 is always the header here). Throws as
// read_input_codes does, DateColumnError naming the column when it does not exist or holds
// no date at all, and InputError for a legacy .xls workbook.
LedgerRows read_ledger_workbook(const std::filesystem::path& path, std::string_view date_column,
                                const InputLayout& layout = {});

// The header of the first column after A whose row-1 text speaks of a date ("data", "dată",
// in any case) and that holds at least one date; none otherwise, and for a file that cannot
// be read as an .xlsx workbook or a CSV file. Throws nothing but std::bad_alloc.
std::optional<std::string> find_date_column(const std::filesystem::path& path);

// Writes the table as a new one-sheet .xlsx workbook, replacing any file at `path` only
// once the new workbook is complete. Throws FileNotFoundError (missing folder),
// PermissionError (read-only or locked), Error otherwise; a failed write leaves the old
// file as it was.
void write_workbook(const ResultTable& table, const std::filesystem::path& path);

// True when both paths name one existing file: the same device and inode (volume and file
// index on Windows), so a second name, a hard link or a symbolic link is seen through.
// False when either does not exist. The front ends refuse to write results over their input.
// Throws nothing but std::bad_alloc.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Checks, before a run asks anything, that `path` can be written: its folder exists and takes
// a new file, and a file already there may be replaced. Throws FileNotFoundError or
// PermissionError naming the folder or the file, with the cause in Romanian.
void check_output_path(const std::filesystem::path& path);

}  // namespace anaf
