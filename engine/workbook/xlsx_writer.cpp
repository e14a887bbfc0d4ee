// SPDX-License-Identifier: MIT
// write_workbook: a result table as a one-sheet .xlsx workbook, written with libxlsxwriter in
// constant_memory mode (rows streamed to disk in order) and put in place by an atomic rename.
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "core/display_width.h"
#include "util/utf8.h"
#include "workbook/atomic_replace.h"
#include "workbook/ooxml_escape.h"
#include "workbook/sheet_writer.h"

namespace anaf {

namespace fs = std::filesystem;

namespace {

constexpr const char* SHEET_NAME = "Rezultate";
constexpr std::size_t WIDTH_SAMPLE_ROWS = 300;
constexpr double MIN_COLUMN_WIDTH = 8.0;
constexpr double MAX_COLUMN_WIDTH = 60.0;
constexpr double FILTER_BUTTON_WIDTH = 3.0;    // the autofilter arrow covers part of the header
constexpr std::size_t MAX_CELL_CHARS = 32767;  // Excel's limit for one cell's text

// ---- Text as a workbook can store it ----
//
// XML 1.0 cannot carry most C0 control characters, U+FFFE or U+FFFF. Office Open XML writes
// such a character as "_xHHHH_" and reads every "_xHHHH_" of a text back as that character;
// Excel does exactly that, and so does our reader. So those characters are escaped rather than
// dropped, and the underscore of a literal "_xHHHH_" in the text is escaped as "_x005F_" so
// that it reads back unchanged. (LibreOffice opens such files too; some versions show the
// escapes as written.) Bytes that are not valid UTF-8 become U+FFFD.

// A raw CR would come back as LF: XML parsers normalise line ends. So CR is escaped too.
bool needs_escape(char32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF;
}

std::string escape_token(char32_t cp) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string t = "_x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        t += HEX[(cp >> shift) & 0xF];
    }
    return t + "_";
}

// Plain printable ASCII without '_' needs no rewriting: the common case, kept cheap.
bool is_plain(std::string_view s) {
    return s.size() <= MAX_CELL_CHARS && std::all_of(s.begin(), s.end(), [](char c) {
               const auto b = static_cast<unsigned char>(c);
               return b < 0x80 && b != '_' && (b >= 0x20 || b == '\t' || b == '\n');
           });
}

// The text as it goes into the sheet, cut to Excel's cell limit (in characters of the written
// form, never inside an escape).
std::string storable_text(std::string_view s) {
    if (is_plain(s)) {
        return std::string(s);
    }
    std::string out;
    out.reserve(s.size());
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size();) {
        const bool literal_escape = detail::ooxml_escape_at(s, i) >= 0;
        const char32_t cp = decode_utf8(s, i);
        const bool escaped = literal_escape || needs_escape(cp);
        const std::size_t cost = escaped ? 7 : 1;
        if (chars + cost > MAX_CELL_CHARS) {
            break;
        }
        chars += cost;
        if (escaped) {
            out += escape_token(cp);
        } else {
            append_utf8(out, cp);
        }
    }
    return out;
}

void check(lxw_error err, const char* step) {
    if (err != LXW_NO_ERROR) {
        throw Error(ErrorKind::workbook, std::string(step) + ": " + lxw_strerror(err));
    }
}

// ---- The sheet ----

struct WorkbookFree {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// Widths from the header and the first rows: enough to read, never absurdly wide.
std::vector<double> column_widths(const ResultTable& table) {
    const auto& columns = table.columns();
    std::vector<double> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        width[c] = static_cast<double>(display_width(columns[c].str())) + FILTER_BUTTON_WIDTH;
    }
    std::vector<CellView> cells;
    const std::size_t sample = std::min(table.row_count(), WIDTH_SAMPLE_ROWS);
    for (std::size_t r = 0; r < sample; ++r) {
        table.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].is_empty()) {
                continue;
            }
            const auto w = static_cast<double>(display_width(text_form(cells[c]))) + 1.0;
            width[c] = std::max(width[c], w);
        }
    }
    for (double& w : width) {
        w = std::clamp(w, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH);
    }
    return width;
}

void write_cell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const CellView& value) {
    if (value.is_bool()) {
        check(worksheet_write_boolean(ws, row, col, value.as_bool() ? 1 : 0, nullptr), "cell");
    } else if (value.is_int()) {
        // Excel keeps every number as a double; CIF numbers and the service's counts fit.
        check(worksheet_write_number(ws, row, col, static_cast<double>(value.as_int()), nullptr),
              "cell");
    } else if (value.is_double() && std::isfinite(value.as_double())) {
        check(worksheet_write_number(ws, row, col, value.as_double(), nullptr), "cell");
    } else if (value.is_double()) {
        // A workbook has no infinity or NaN; keep what the value said as text.
        const std::string text = text_form(value);
        check(worksheet_write_string(ws, row, col, text.c_str(), nullptr), "cell");
    } else if (value.is_text() && is_plain(value.as_text())) {
        // Already as the sheet stores it, and NUL-terminated where it lies: no copy.
        if (!value.as_text().empty()) {
            check(worksheet_write_string(ws, row, col, value.text_c_str(), nullptr), "cell");
        }
    } else if (value.is_text()) {
        const std::string text = storable_text(value.as_text());
        check(worksheet_write_string(ws, row, col, text.c_str(), nullptr), "cell");
    }
}

void write_header(lxw_workbook* wb, lxw_worksheet* ws, const ResultTable& table) {
    lxw_format* bold = workbook_add_format(wb);
    if (!bold) {
        throw Error(ErrorKind::workbook, "Cannot create the header format");
    }
    format_set_bold(bold);
    const auto widths = column_widths(table);
    const auto& columns = table.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        check(worksheet_set_column(ws, col, col, widths[c], nullptr), "column width");
        const std::string name = storable_text(columns[c].str());
        check(worksheet_write_string(ws, 0, col, name.c_str(), bold), "header");
    }
    const auto last_col = static_cast<lxw_col_t>(columns.size() - 1);
    check(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(table.row_count()), last_col),
          "autofilter");
    worksheet_freeze_panes(ws, 1, 0);
}

void write_rows(lxw_worksheet* ws, const ResultTable& table) {
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            write_cell(ws, row, static_cast<lxw_col_t>(c), cells[c]);
        }
    }
}

void check_fits_sheet(const ResultTable& table) {
    if (table.columns().size() > LXW_COL_MAX) {
        throw Error(ErrorKind::workbook, "The table has more columns than a worksheet holds");
    }
    if (!table.columns().empty() && table.row_count() + 1 > LXW_ROW_MAX) {
        throw Error(ErrorKind::workbook, "The table has more rows than a worksheet holds");
    }
}

void write_xlsx(const ResultTable& table, const fs::path& file, const std::string& sheet_name) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string name = utf8_path(file);
    WorkbookPtr wb(workbook_new_opt(name.c_str(), &options));
    if (!wb) {
        throw Error(ErrorKind::workbook, "Cannot start a workbook");
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet_name.c_str());
    if (!ws) {
        throw Error(ErrorKind::workbook, "Cannot add a worksheet");
    }
    if (!table.columns().empty()) {
        write_header(wb.get(), ws, table);
        write_rows(ws, table);
    }
    // workbook_close frees the workbook whatever it returns.
    check(workbook_close(wb.release()), "Cannot save the workbook");
}

}  // namespace

void write_sheet(const ResultTable& table, const fs::path& path, const std::string& sheet_name) {
    check_fits_sheet(table);
    replace_atomically(path, [&](const fs::path& temp) { write_xlsx(table, temp, sheet_name); });
}

void write_workbook(const ResultTable& table, const fs::path& path) {
    write_sheet(table, path, SHEET_NAME);
}

}  // namespace anaf
