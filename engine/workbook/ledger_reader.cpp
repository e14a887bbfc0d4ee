// SPDX-License-Identifier: MIT
// read_ledger_workbook and find_date_column: the code column and an invoice-date column.
#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "core/invoice_date.h"
#include "util/utf8.h"
#include "workbook/named_columns.h"

namespace anaf {
namespace {

// The letter a Romanian diacritic (either form of ș and ț) stands on, in lower case; other
// letters in lower case; anything else unchanged.
char32_t base_letter(char32_t c) {
    switch (c) {
        case U'ă':
        case U'Ă':
        case U'â':
        case U'Â':
            return U'a';
        case U'î':
        case U'Î':
            return U'i';
        case U'ș':
        case U'Ș':
        case U'ş':
        case U'Ş':
            return U's';
        case U'ț':
        case U'Ț':
        case U'ţ':
        case U'Ţ':
            return U't';
        default:
            break;
    }
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// A header as it is compared: trimmed, in lower case, without Romanian diacritics ("Dată"
// and "DATA" read alike).
std::string folded(std::string_view text) {
    text = trim_unicode(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        append_utf8(out, base_letter(decode_utf8(text, i)));
    }
    return out;
}

// "A" -> 0, "AB" -> 27 ... up to Excel's last column, XFD; none for anything else.
std::optional<std::size_t> column_of_letters(std::string_view text) {
    constexpr std::size_t LAST_COLUMN = 16'384;
    text = trim_unicode(text);
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    std::size_t n = 0;
    for (const char c : text) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper < 'A' || upper > 'Z') {
            return std::nullopt;
        }
        n = n * 26 + static_cast<std::size_t>(upper - 'A' + 1);
    }
    return n <= LAST_COLUMN ? std::optional(n - 1) : std::nullopt;
}

std::string letters_of_column(std::size_t column) {
    std::string letters;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::optional<std::size_t> matching_header(const std::vector<CellValue>& header,
                                           std::string_view name) {
    const std::string wanted = folded(name);
    for (std::size_t c = 0; c < header.size() && !wanted.empty(); ++c) {
        if (folded(text_form(header[c])) == wanted) {
            return c;
        }
    }
    return std::nullopt;
}

bool speaks_of_date(const CellValue& header) {
    return folded(text_form(header)).find("data") != std::string::npos;
}

bool holds_date(const std::vector<CellValue>& cells, std::size_t width, std::size_t slot) {
    for (std::size_t at = slot; at < cells.size(); at += width) {
        if (invoice_date(cells[at])) {
            return true;
        }
    }
    return false;
}

std::string in_quotes(std::string_view name) {
    return "«" + std::string(name) + "»";
}

}  // namespace

LedgerRows read_ledger_workbook(const std::filesystem::path& path, std::string_view date_column) {
    std::optional<std::size_t> column;
    std::string header_text;
    detail::SheetColumns sheet =
        read_sheet_columns(path, [&](const std::vector<CellValue>& header) {
            column = matching_header(header, date_column);
            if (!column) {
                column = column_of_letters(date_column);
            }
            if (column && *column < header.size()) {
                header_text = text_form(header[*column]);
            }
            return std::vector<std::optional<std::size_t>>{0, column};
        });
    const std::string name(trim_unicode(date_column));
    if (!column) {
        throw DateColumnError("Coloana datei facturii " + in_quotes(name) +
                              " nu există în fișier.");
    }
    if (!holds_date(sheet.cells, sheet.width, 1)) {
        throw DateColumnError("Coloana " + in_quotes(name) + " nu conține nicio dată de factură.");
    }
    LedgerRows rows;
    rows.date_header = trim_unicode(header_text).empty() ? letters_of_column(*column)
                                                         : std::string(trim_unicode(header_text));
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

std::optional<std::string> find_date_column(const std::filesystem::path& path) {
    try {
        std::vector<std::size_t> candidates;
        std::vector<CellValue> header;
        const detail::SheetColumns sheet =
            read_sheet_columns(path, [&](const std::vector<CellValue>& row1) {
                header = row1;
                std::vector<std::optional<std::size_t>> chosen;
                for (std::size_t c = 1; c < row1.size(); ++c) {
                    if (speaks_of_date(row1[c])) {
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
