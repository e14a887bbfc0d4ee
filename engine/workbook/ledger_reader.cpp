// SPDX-License-Identifier: MIT
// read_ledger_workbook and find_date_column: the code column and an invoice-date column.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>

#include "core/invoice_date.h"
#include "workbook/named_columns.h"

namespace anaf {
namespace {

// A header as it is compared: decomposed, without its combining marks, case-folded and
// trimmed ("Dată" and "DATA" read alike).
std::u16string folded(std::string_view text) {
    text = trim_unicode(text);
    UErrorCode error = U_ZERO_ERROR;
    std::u16string utf16(text.size(), u'\0');
    int32_t length = 0;
    u_strFromUTF8Lenient(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) {
        return {};
    }
    utf16.resize(static_cast<std::size_t>(length));
    const UNormalizer2* nfd = unorm2_getNFDInstance(&error);
    std::u16string decomposed(utf16.size() * 4 + 4, u'\0');
    const int32_t n = unorm2_normalize(nfd, utf16.data(), length, decomposed.data(),
                                       static_cast<int32_t>(decomposed.size()), &error);
    if (U_FAILURE(error)) {
        return {};
    }
    std::u16string out;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = decomposed[static_cast<std::size_t>(i)];
        if (u_charType(c) != U_NON_SPACING_MARK) {
            out.push_back(static_cast<char16_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
        }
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
    const std::u16string wanted = folded(name);
    for (std::size_t c = 0; c < header.size() && !wanted.empty(); ++c) {
        if (folded(text_form(header[c])) == wanted) {
            return c;
        }
    }
    return std::nullopt;
}

bool speaks_of_date(const CellValue& header) {
    return folded(text_form(header)).find(u"data") != std::u16string::npos;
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
