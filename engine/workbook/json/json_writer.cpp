// SPDX-License-Identifier: MIT
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/errors.h>
#include <anaf/table_output.h>

#include "workbook/text_file_output.h"

namespace anaf {

namespace {

// The library adds the surrounding quotes and the escapes. Non-ASCII letters stay as UTF-8, and
// the replace handler puts U+FFFD for invalid bytes, where the default handler would throw and
// stop the export.
void put_string(std::string& out, std::string_view text) {
    out += nlohmann::json(std::string(text))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Appends one complete JSON value for each kind, with no separator, as write_json places the
// commas and keys.
void put_cell(std::string& out, const CellView& cell) {
    switch (cell.kind()) {
        case CellView::Kind::empty:
            out += "null";
            return;
        case CellView::Kind::boolean:
            out += cell.as_bool() ? "true" : "false";
            return;
        case CellView::Kind::integer:
            out += std::to_string(cell.as_int());
            return;
        case CellView::Kind::decimal:
            // A service reply holds no infinity or NaN, and JSON has no word for them.
            out += std::isfinite(cell.as_double()) ? decimal_text(cell.as_double()) : "null";
            return;
        case CellView::Kind::text:
            // As in a written workbook, the empty text is no value.
            if (cell.as_text().empty()) {
                out += "null";
            } else {
                put_string(out, cell.as_text());
            }
            return;
    }
}

}  // namespace

// Builds an array of objects, one per row and line, and sends it out in pieces so that the whole
// JSON text need not fit in memory. Cells pair with keys by position, so a row may not hold more
// cells than the table has columns.
void write_json(const ResultTable& table, std::ostream& out) {
    const auto& columns = table.columns();
    // Each key is escaped once here, colon included, and then reused for every row.
    std::vector<std::string> keys;
    for (const ColumnName& c : columns) {
        keys.emplace_back();
        put_string(keys.back(), c.str());
        keys.back() += ':';
    }
    std::string text = "[";
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        // The separator goes before a row, so no comma trails the last one. The row number decides
        // it and not an empty buffer, since a flush below empties the buffer midway.
        text += r == 0 ? "\n{" : ",\n{";
        table.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                text += ',';
            }
            text += keys[c];
            put_cell(text, cells[c]);
        }
        text += '}';
        if (text.size() > 64 * 1024) {
            detail::put_text(out, text);
            text.clear();
        }
    }
    // A table without rows gives "[]" on one line; otherwise the bracket closes on a line of its
    // own.
    text += table.row_count() == 0 ? "]\n" : "\n]\n";
    detail::put_text(out, text);
    detail::finish_text(out);
}

// Unlike the JSON path, the whole text is built in memory first and written in one call.
void write_text_table_file(const ResultTable& table, const std::filesystem::path& path) {
    detail::write_text_file(path, [&](std::ostream& out) {
        detail::put_text(out, table.to_text() + "\n");
        detail::finish_text(out);
    });
}

void write_json_file(const ResultTable& table, const std::filesystem::path& path) {
    detail::write_text_file(path, [&](std::ostream& out) { write_json(table, out); });
}

}  // namespace anaf
