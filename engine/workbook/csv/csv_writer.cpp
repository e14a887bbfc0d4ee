// SPDX-License-Identifier: MIT
#include <string>
#include <string_view>
#include <vector>

#include <anaf/errors.h>
#include <anaf/table_output.h>

#include "workbook/text_file_output.h"

namespace anaf {

namespace {

// These four characters are the ones that would end a field or a row early. Spaces, and an empty
// text, go out bare.
bool needs_quotes(std::string_view s) {
    return s.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Excel reads a field that begins with one of these as a formula.
bool looks_like_formula(std::string_view s) {
    return !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos;
}

// Quotes go round the whole field and each inner quote is doubled, so `5" pipe` is written as
// `"5"" pipe"`.
void put_field(std::string& line, std::string_view text) {
    if (!needs_quotes(text)) {
        line.append(text);
        return;
    }
    line += '"';
    for (const char c : text) {
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    line += '"';
}

void put_cell(std::string& line, const CellView& cell) {
    if (cell.is_empty()) {
        return;
    }
    // Numbers and booleans skip the formula guard, so -5 stays a number and gains no apostrophe.
    // They also skip quoting, which relies on text_form giving no comma, quote or line break for
    // them.
    if (!cell.is_text()) {
        line += text_form(cell);
        return;
    }
    // The apostrophe goes on before quoting, so it lands inside the quotes: `=A1,B1` becomes
    // `"'=A1,B1"`.
    if (looks_like_formula(cell.as_text())) {
        std::string guarded(1, '\'');
        guarded += cell.as_text();
        put_field(line, guarded);
    } else {
        put_field(line, cell.as_text());
    }
}

}  // namespace

void write_csv(const ResultTable& table, std::ostream& out) {
    // The UTF-8 byte order mark lets Excel recognise the encoding. It starts the buffer, so it
    // goes out once, ahead of the header.
    std::string line = "\xEF\xBB\xBF";
    const auto& columns = table.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) {
            line += ',';
        }
        put_field(line, columns[c].str());
    }
    line += "\r\n";
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                line += ',';
            }
            put_cell(line, cells[c]);
        }
        line += "\r\n";
        // Checked after a complete row, so the buffer may pass 64 KiB by up to one row.
        if (line.size() > 64 * 1024) {
            detail::put_text(out, line);
            line.clear();
        }
    }
    detail::put_text(out, line);
    detail::finish_text(out);
}

void write_csv_file(const ResultTable& table, const std::filesystem::path& path) {
    detail::write_text_file(path, [&](std::ostream& out) { write_csv(table, out); });
}

}  // namespace anaf
