// SPDX-License-Identifier: MIT
// Reading the codes of a workbook and writing a result table as one. What each function
// throws is said at it; any of them may also throw std::bad_alloc.
#pragma once

#include <filesystem>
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
