// SPDX-License-Identifier: MIT
// A one-sheet .xlsx workbook written row by row: the sheet XML is generated once, straight
// into deflate, so memory stays flat however many rows come. Texts are inline strings by
// default (no table of them to keep), numbers and booleans keep their kinds, empty cells and
// empty texts are left out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>

#include "util/file_ptr.h"

namespace anaf::detail {

class ZipWriter;
class ZipWriteThread;

struct SheetSetup {
    std::string name = "Sheet1";  // at most 31 characters, none of []:*?/\ .
    // Widths in characters, column by column from A; none: the program's default widths.
    std::vector<double> column_widths;
    // Row 1 bold and frozen, with an autofilter over the written rows.
    bool header_row = false;
    // Every row to come (the header included) and the widest row's cells, for the sheet's
    // <dimension>; 0 when not known beforehand.
    std::size_t rows = 0;
    std::size_t columns = 0;
    // Texts in a shared-string table (as Excel itself saves them) instead of inline: every
    // distinct text is kept until finish().
    bool shared_strings = false;
};

class SheetStreamWriter {
  public:
    // Creates `path` (a new, empty file); throws as ZipWriter does.
    SheetStreamWriter(const std::filesystem::path& path, SheetSetup setup);
    // Writes into `file` (opened for writing, empty, seekable), named `name` in messages.
    SheetStreamWriter(FilePtr file, const std::filesystem::path& name, SheetSetup setup);
    ~SheetStreamWriter();
    SheetStreamWriter(const SheetStreamWriter&) = delete;
    SheetStreamWriter& operator=(const SheetStreamWriter&) = delete;

    // The next row, from row 1 on; cells from column A on.
    void add_row(const std::vector<CellView>& cells);
    std::size_t rows_written() const { return rows_; }

    // Ends the sheet, writes the workbook's remaining parts and closes the file. Throws
    // Error(os) when the disk refused any of it; without finish() the file is incomplete.
    void finish();

  private:
    class Xml;
    class SharedStrings;

    void start();  // the parts before the sheet, then the sheet's start
    void start_sheet();
    void flush_xml(bool always);
    void add_cell(std::size_t column, const CellView& value, bool header);

    SheetSetup setup_;
    std::unique_ptr<ZipWriter> zip_;
    std::unique_ptr<ZipWriteThread> deflater_;  // the sheet entry's, while it is open
    std::unique_ptr<Xml> xml_;
    std::unique_ptr<SharedStrings> strings_;
    std::size_t rows_ = 0;
    std::size_t widest_ = 0;  // the most cells any row had
};

// The largest number of characters one cell holds.
inline constexpr std::size_t MAX_CELL_CHARS = 32767;

// The text as a sheet stores it, without XML markup: characters XML cannot carry written
// as "_xHHHH_", the underscore of a literal "_xHHHH_" as "_x005F_", invalid UTF-8 as U+FFFD,
// cut to MAX_CELL_CHARS characters of that written form.
std::string storable_text(std::string_view text);

}  // namespace anaf::detail
