// SPDX-License-Identifier: MIT
// A result workbook written while a run's rows come in: the same file write_workbook makes of
// the whole table, its sheet started once the columns and the rows the widths are taken from
// are known, put in place only by finish(). Destroyed unfinished (a failed or killed run), it
// leaves the old file as it was and no temporary file (see PendingFile).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include <anaf/result_table.h>

#include "workbook/atomic_replace.h"
#include "workbook/xlsx/sheet_stream_writer.h"

namespace anaf {

class StreamedWorkbook {
  public:
    // Throws as write_workbook does when the file cannot be made.
    explicit StreamedWorkbook(const std::filesystem::path& path);
    ~StreamedWorkbook();
    StreamedWorkbook(const StreamedWorkbook&) = delete;
    StreamedWorkbook& operator=(const StreamedWorkbook&) = delete;

    // Starts the sheet of a table of `rows` rows: `first_rows` holds its columns and its first
    // rows (at least WIDTH_SAMPLE_ROWS of them, or all), which are written.
    void start(const ResultTable& first_rows, std::size_t rows);
    bool started() const { return sheet_ != nullptr; }
    // The next rows, in the columns start() was given.
    void add(const ResultTable& rows);
    std::size_t rows_written() const;
    // Ends the sheet and puts the file in place.
    void finish();

  private:
    PendingFile file_;
    std::unique_ptr<detail::SheetStreamWriter> sheet_;
};

}  // namespace anaf
