// SPDX-License-Identifier: MIT
#include "workbook/streamed_workbook.h"

#include <vector>

#include "workbook/sheet_writer.h"

namespace anaf {

// Streams a result table into a single worksheet: start() checks the size, opens the sheet and
// writes the header and first rows, add() appends further rows, and finish() ends the sheet before
// the file is committed, with sheet_ non-null only between start() and finish().
StreamedWorkbook::StreamedWorkbook(const std::filesystem::path& path) : file_(path) {}

StreamedWorkbook::~StreamedWorkbook() = default;

void StreamedWorkbook::start(const ResultTable& first_rows, std::size_t rows) {
    detail::check_fits_sheet(first_rows.columns().size(), rows);
    sheet_ = std::make_unique<detail::SheetStreamWriter>(
        file_.open_stream(), file_.target(),
        detail::result_sheet_setup(first_rows, rows, RESULT_SHEET_NAME));
    detail::add_header_row(*sheet_, first_rows.columns());
    add(first_rows);
}

void StreamedWorkbook::add(const ResultTable& rows) {
    if (rows.columns().empty()) {
        return;
    }
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        rows.row_cells(r, cells);
        sheet_->add_row(cells);
    }
}

std::size_t StreamedWorkbook::rows_written() const {
    // Gives 0 again after finish(), so a caller that wants the total must ask before that.
    return sheet_ ? sheet_->rows_written() : 0;
}

void StreamedWorkbook::finish() {
    sheet_->finish();
    sheet_.reset();
    file_.commit();
}

}  // namespace anaf
