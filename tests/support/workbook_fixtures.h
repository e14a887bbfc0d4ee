// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <anaf/cell_value.h>

// Workbooks that tests build for themselves: ordinary ones through the engine's sheet writer,
// hand-made zips of XML for the cell kinds a writer library will not produce, and small legacy .xls
// files written record by record.
namespace anaf::fixtures {

using Row = std::vector<CellValue>;

// The codes "RO <first>" .. "RO <first + count - 1>", as cells of a code column.
std::vector<CellValue> numbered_codes(std::int64_t first, std::int64_t count);
// The numbers first .. first + count - 1, the ones numbered_codes cleans to.
std::vector<std::int64_t> number_range(std::int64_t first, std::int64_t count);

// One worksheet: `header` in A1, then one code per row from A2 on. An empty CellValue
// leaves its cell blank; texts are always written as text cells.
void write_code_workbook(const std::filesystem::path& path, const std::vector<CellValue>& codes,
                         const std::string& header = "CIF");

// One worksheet holding `rows` from row 1 on (the header row included); a row may be
// shorter or longer than the others. Texts inline (write_code_workbook's go through a
// shared-string table).
void write_rows_workbook(const std::filesystem::path& path, const std::vector<Row>& rows);

// A large one-sheet workbook made row by row, texts inline: `header` in row 1,
// then `count` rows, row i (from 0) being make_row(i). Memory stays small however many rows.
void write_generated_workbook(const std::filesystem::path& path, const Row& header,
                              std::size_t count, const std::function<Row(std::size_t)>& make_row);

// A zip archive of the given entries (name, bytes), stored with deflate.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// The parts of a minimal .xlsx whose sheets are the given worksheet XML documents, in
// workbook order, stored as xl/worksheets/sheet1.xml, sheet2.xml, ... Optional extras:
// a shared-string table and a styles part (each left out when empty).
struct XlsxParts {
    std::vector<std::string> sheets;
    std::string shared_strings;  // a whole <sst> document
    std::string styles;          // a whole <styleSheet> document
    bool date1904 = false;
};
ZipEntries xlsx_entries(const XlsxParts& parts);

// A whole worksheet document around the given <sheetData> content.
std::string sheet_xml(const std::string& sheet_data);

// A whole shared-string document of plain strings.
std::string shared_strings_xml(const std::vector<std::string>& strings);

// A legacy .xls (BIFF8 in a compound file) with one worksheet holding `rows` from row 1
// on, written as Excel does: whole numbers as RK (side by side as MULRK) or NUMBER
// records, decimals, booleans, texts (alternately through the string table, which grows
// CONTINUE records when large, and as inline LABEL records), and the texts of Excel's
// error values ("#N/A", "#DIV/0!", ...) as error cells. The numbers at `date_cells` (row,
// column; both from 0) are written under a custom date format, or a built-in date-and-time
// format when they have a fraction.
void write_xls(const std::filesystem::path& path, const std::vector<Row>& rows,
               const std::vector<std::pair<int, int>>& date_cells = {});

struct XlsOptions {
    std::vector<std::pair<int, int>> date_cells = {};
    // Cells written as formulas whose stored result is the value (an empty value: an empty
    // text result).
    std::vector<std::pair<int, int>> formula_cells = {};
    bool date1904 = false;
    unsigned sector_size = 512;  // 4096 makes a version-4 compound file
};
void write_xls_with(const std::filesystem::path& path, const std::vector<Row>& rows,
                    const XlsOptions& options);

}  // namespace anaf::fixtures
