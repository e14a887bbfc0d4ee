// SPDX-License-Identifier: MIT
// read_ledger_workbook and find_date_column: the code column and an invoice-date column.
#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "core/invoice_date.h"
#include "workbook/column_choice.h"
#include "workbook/named_columns.h"

namespace anaf {
namespace {

using detail::folded_header;
using detail::in_quotes;

// Looks for "data", Romanian for "date", anywhere in the folded header, so a longer title
// containing it matches too.
bool speaks_of_date(const CellValue& header) {
    return folded_header(text_form(header)).find("data") != std::string::npos;
}

// `cells` holds the rows end to end, `width` values each, so a column is read by stepping: width 2
// and slot 1 visit 1, 3, 5. One date is enough. `width` must be above zero when there are cells,
// or the loop would not advance.
bool holds_date(const std::vector<CellValue>& cells, std::size_t width, std::size_t slot) {
    for (std::size_t at = slot; at < cells.size(); at += width) {
        if (invoice_date(cells[at])) {
            return true;
        }
    }
    return false;
}

}  // namespace

LedgerRows read_ledger_workbook(const std::filesystem::path& path, std::string_view date_column,
                                const InputLayout& layout) {
    // Filled in by the callback while the sheet is read, so they mean something only after
    // read_sheet_columns returns.
    std::optional<std::size_t> codes, column;
    std::string header_text;
    detail::SheetColumns sheet = read_sheet_columns(
        path,
        [&](const std::vector<CellValue>& header) {
            codes = detail::code_column(header, layout.column);
            column = detail::named_column(header, date_column);
            // A column past the end of the header row has no text to take. header_text then stays
            // empty and date_header falls back to the column's letters.
            if (column && *column < header.size()) {
                header_text = text_form(header[*column]);
            }
            // This order fixes the layout used below: slot 0 is the code, slot 1 the date.
            return std::vector<std::optional<std::size_t>>{codes, column};
        },
        layout.sheet);
    if (!codes) {
        detail::no_such_column(layout.column);
    }
    const std::string name(trim_unicode(date_column));
    if (!column) {
        throw DateColumnError("Coloana datei facturii " + in_quotes(name) +
                              " nu există în fișier.");
    }
    if (!holds_date(sheet.cells, sheet.width, 1)) {
        throw DateColumnError("Coloana " + in_quotes(name) + " nu conține nicio dată de factură.");
    }
    LedgerRows rows;
    rows.date_header = trim_unicode(header_text).empty() ? detail::letters_of_column(*column)
                                                         : std::string(trim_unicode(header_text));
    // Walks the pairs two cells at a time. A row blank in both is dropped, while a row with just
    // one value keeps both entries, so codes[i] and dates[i] stay from the same row. The cells are
    // moved out, so the date check has to come before this loop.
    for (std::size_t at = 0; at + 1 < sheet.cells.size(); at += 2) {
        if (sheet.cells[at].is_empty() && sheet.cells[at + 1].is_empty()) {
            continue;
        }
        rows.codes.push_back(std::move(sheet.cells[at]));
        rows.dates.push_back(std::move(sheet.cells[at + 1]));
    }
    detail::settle_numbers(rows.codes);
    return rows;
}

// Returns the trimmed header of the leftmost matching column that holds at least one date. A
// failure thrown as Error counts as finding none; other exceptions still reach the caller.
std::optional<std::string> find_date_column(const std::filesystem::path& path) {
    try {
        std::vector<std::size_t> candidates;
        std::vector<CellValue> header;
        const detail::SheetColumns sheet =
            read_sheet_columns(path, [&](const std::vector<CellValue>& row1) {
                // Copied because the header text is needed after the callback has ended.
                header = row1;
                std::vector<std::optional<std::size_t>> chosen;
                // Starts at 1, so the first column is not considered.
                for (std::size_t c = 1; c < row1.size(); ++c) {
                    if (speaks_of_date(row1[c])) {
                        // Both lists grow together, so candidates[slot] is the sheet column behind
                        // that slot: matches in columns 2 and 5 become slots 0 and 1.
                        candidates.push_back(c);
                        chosen.emplace_back(c);
                    }
                }
                return chosen;
            });
        for (std::size_t slot = 0; slot < candidates.size(); ++slot) {
            if (holds_date(sheet.cells, sheet.width, slot)) {
                return std::string(trim_unicode(text_form(header[candidates[slot]])));
            }
        }
    } catch (const Error&) {
    }
    return std::nullopt;
}

}  // namespace anaf
