// SPDX-License-Identifier: MIT
// write_workbook: a result table as a one-sheet .xlsx workbook, its rows streamed from the
// table into the sheet as they are read, put in place by an atomic rename.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "core/display_width.h"
#include "workbook/atomic_replace.h"
#include "workbook/sheet_writer.h"
#include "workbook/xlsx/sheet_stream_writer.h"

namespace anaf {

namespace fs = std::filesystem;

namespace {

// Turns a ResultTable into a worksheet: write_sheet checks the limits, then replace_atomically
// supplies an open file that write_xlsx fills through a SheetStreamWriter. The writer gets its
// setup, column widths included, before any row, so the first rows are read twice: once to measure
// them and once to write them. The setup, the header row and the data loop each treat a table
// without columns as an empty sheet and must agree on that.
constexpr double MIN_COLUMN_WIDTH = 8.0;
constexpr double MAX_COLUMN_WIDTH = 60.0;
constexpr double FILTER_BUTTON_WIDTH = 3.0;  // the autofilter arrow covers part of the header
constexpr std::size_t MAX_SHEET_COLUMNS = 16'384;
constexpr std::size_t MAX_SHEET_ROWS = 1'048'576;

// Widths from the header and the first rows: enough to read, never absurdly wide.
std::vector<double> column_widths(const ResultTable& table) {
    const auto& columns = table.columns();
    std::vector<double> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        width[c] = static_cast<double>(display_width(columns[c].str())) + FILTER_BUTTON_WIDTH;
    }
    std::vector<CellView> cells;
    const std::size_t sample = std::min(table.row_count(), detail::WIDTH_SAMPLE_ROWS);
    for (std::size_t r = 0; r < sample; ++r) {
        table.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // An empty cell has no say, so a column of empty cells keeps its header's width.
            if (cells[c].is_empty()) {
                continue;
            }
            const auto w = static_cast<double>(display_width(text_form(cells[c]))) + 1.0;
            width[c] = std::max(width[c], w);
        }
    }
    // A header 4 wide asks for 4 + 3 = 7 and gets 8; a cell 100 wide asks for 101 and gets 60.
    for (double& w : width) {
        w = std::clamp(w, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH);
    }
    return width;
}

void write_xlsx(const ResultTable& table, detail::FilePtr file, const fs::path& name,
                const std::string& sheet_name) {
    detail::SheetStreamWriter sheet(
        std::move(file), name, detail::result_sheet_setup(table, table.row_count(), sheet_name));
    detail::add_header_row(sheet, table.columns());
    std::vector<CellView> cells;
    // Rows of a table without columns are skipped, matching the setup, which then declares no
    // rows.
    for (std::size_t r = 0; !table.columns().empty() && r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        sheet.add_row(cells);
    }
    sheet.finish();
}

}  // namespace

namespace detail {

void check_fits_sheet(std::size_t columns, std::size_t rows) {
    if (columns > MAX_SHEET_COLUMNS) {
        throw WorkbookError("The table has more columns than a worksheet holds");
    }
    // The header takes one row: 1,048,575 data rows fit, 1,048,576 do not. Without columns there
    // is no header and no row is written, so the count does not matter.
    if (columns > 0 && rows + 1 > MAX_SHEET_ROWS) {
        throw WorkbookError("The table has more rows than a worksheet holds");
    }
}

// `first_rows` supplies only the column names and the width sample; the full number of data rows
// comes in `rows`, so the two may differ.
SheetSetup result_sheet_setup(const ResultTable& first_rows, std::size_t rows,
                              const std::string& sheet_name) {
    SheetSetup setup;
    setup.name = sheet_name;
    const auto& columns = first_rows.columns();
    if (!columns.empty()) {
        setup.column_widths = column_widths(first_rows);
        setup.header_row = true;
        setup.rows = rows + 1;
        setup.columns = columns.size();
    }
    return setup;
}

void add_header_row(SheetStreamWriter& sheet, const std::vector<ColumnName>& columns) {
    if (columns.empty()) {
        return;
    }
    std::vector<CellView> cells;
    for (const ColumnName& name : columns) {
        cells.push_back(CellView::of_text(name.str()));
    }
    sheet.add_row(cells);
}

}  // namespace detail

void write_sheet(const ResultTable& table, const fs::path& path, const std::string& sheet_name) {
    // Checked before the replacement starts, so a table that is too large throws before any output
    // is begun.
    detail::check_fits_sheet(table.columns().size(), table.row_count());
    // `path` goes along only as the name given to the writer; the bytes go to `out`.
    replace_atomically(
        path, [&](detail::FilePtr out) { write_xlsx(table, std::move(out), path, sheet_name); });
}

void write_workbook(const ResultTable& table, const fs::path& path) {
    write_sheet(table, path, RESULT_SHEET_NAME);
}

}  // namespace anaf
