// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <anaf/result_table.h>

#include "workbook/xlsx/sheet_stream_writer.h"

namespace anaf {

inline constexpr const char* RESULT_SHEET_NAME = "Rezultate";

// write_workbook with a sheet name of the caller's choosing (at most 31 characters, none of
// []:*?/\).
void write_sheet(const ResultTable& table, const std::filesystem::path& path,
                 const std::string& sheet_name);

namespace detail {

// The column widths are those the header and this many first rows need.
inline constexpr std::size_t WIDTH_SAMPLE_ROWS = 300;

// Throws Error(workbook) when a table of `columns` x `rows` (the header aside) does not fit
// a worksheet.
void check_fits_sheet(std::size_t columns, std::size_t rows);

// The sheet write_workbook makes of a table of `rows` rows whose columns and first rows
// (those the column widths are taken from) `first_rows` holds.
SheetSetup result_sheet_setup(const ResultTable& first_rows, std::size_t rows,
                              const std::string& sheet_name);
void add_header_row(SheetStreamWriter& sheet, const std::vector<ColumnName>& columns);

}  // namespace detail

}  // namespace anaf
