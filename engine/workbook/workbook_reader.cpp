// SPDX-License-Identifier: MIT
// read_input_workbook: checks the path, picks the reader by the file's signature and
// settles whole versus decimal numbers over the whole code column.
//
// What counts as empty: a cell without a value, the empty text, a formula without a stored
// result and a spreadsheet error value (#N/A, #DIV/0! ...). A text of blanks only is text:
// it is a value the user typed, and the cleaning step reports it as a code without digits.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <system_error>

#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "workbook/atomic_replace.h"
#include "workbook/column_choice.h"
#include "workbook/named_columns.h"
#include "workbook/sheet_readers.h"

namespace anaf {

namespace {

using detail::FilePtr;

std::FILE* open_read_only(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

FilePtr open_input(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw FileNotFoundError("Fișierul nu există: " + utf8_path(path));
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw InputError(detail::NOT_A_WORKBOOK);
    }
    errno = 0;
    FilePtr file(open_read_only(path));
    if (!file) {
        const int error = errno;
        if (error == ENOENT) {
            throw FileNotFoundError("Fișierul nu există: " + utf8_path(path));
        }
        if (error == EACCES || error == EPERM) {
            throw PermissionError("Fișierul nu poate fi deschis (acces interzis): " +
                                  utf8_path(path));
        }
        throw InputError(detail::NOT_A_WORKBOOK);
    }
    return file;
}

enum class Format { Xlsx, Xls, Text, Unknown };

constexpr const char* XLSX_ONLY =
    "Registrul este în formatul vechi .xls; salvați-l ca .xlsx și încercați din nou.";
constexpr const char* XLS_LAYOUT =
    "Registrul este în formatul vechi .xls: din el se citește doar coloana A a primei foi; "
    "salvați-l ca .xlsx pentru a alege foaia sau coloana.";

// A CSV file has no signature: its name tells it, once the workbook signatures are ruled out.
bool named_as_text(const std::filesystem::path& path) {
    std::string ext = utf8_path(path.extension());
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".csv" || ext == ".txt";
}

Format sniff(std::FILE* file, const std::filesystem::path& path) {
    unsigned char head[8] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    static constexpr unsigned char zip[4] = {'P', 'K', 3, 4};
    static constexpr unsigned char ole[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (n >= 4 && std::memcmp(head, zip, 4) == 0) {
        return Format::Xlsx;
    }
    if (n == 8 && std::memcmp(head, ole, 8) == 0) {
        return Format::Xls;
    }
    return named_as_text(path) ? Format::Text : Format::Unknown;
}

Format sniff_path(const std::filesystem::path& path) {
    const FilePtr file = open_input(path);
    return sniff(file.get(), path);
}

}  // namespace

namespace detail {

namespace {

// Whole values from -2^63 up to (not including) 2^63 have an integer form.
bool is_whole(double d) {
    return d == std::floor(d) && std::fabs(d) < 0x1p63;
}

// Whole numbers become integers unless the column reads as a column of decimals: every
// code that is there is a number, and one cell is empty or holds a number that is not a
// whole int64 (a spreadsheet column like that is a column of floating-point values, and
// 456 shows as 456.0).
}  // namespace

void settle_numbers(std::vector<CellValue>& codes) {
    bool all_numbers = true, empty_or_fraction = false;
    for (const auto& c : codes) {
        if (c.is_empty()) {
            empty_or_fraction = true;
        } else if (!c.is_double()) {
            all_numbers = false;
        } else if (!is_whole(c.as_double())) {
            empty_or_fraction = true;
        }
    }
    if (all_numbers && empty_or_fraction) {
        return;
    }
    for (auto& c : codes) {
        if (c.is_double() && is_whole(c.as_double())) {
            c = CellValue(static_cast<std::int64_t>(c.as_double()));
        }
    }
}

}  // namespace detail

std::vector<CellValue> read_input_workbook(const std::filesystem::path& path) {
    return read_input_codes(path, InputLayout{}).codes;
}

detail::SheetColumns read_sheet_columns(const std::filesystem::path& path,
                                        const detail::ColumnChooser& choose,
                                        std::string_view sheet) {
    FilePtr file = open_input(path);
    switch (sniff(file.get(), path)) {
        case Format::Xlsx:
            return detail::read_xlsx_columns(std::move(file), choose, sheet);
        case Format::Xls:
            throw InputError(XLSX_ONLY);
        case Format::Text:
            if (!sheet.empty()) {
                throw LayoutError("Un fișier CSV are o singură foaie: foaia " +
                                  detail::in_quotes(sheet) + " nu există în el.");
            }
            return detail::read_csv_columns(std::move(file), choose);
        case Format::Unknown:
            break;
    }
    throw InputError(detail::NOT_A_WORKBOOK);
}

namespace {

// Column A from row 1 on, of a legacy .xls workbook or through a sheet reader.
std::vector<CellValue> code_column_from_row_1(const std::filesystem::path& path,
                                              const InputLayout& layout) {
    if (sniff_path(path) == Format::Xls) {
        if (!layout.sheet.empty() || !layout.column.empty()) {
            throw InputError(XLS_LAYOUT);
        }
        return detail::read_xls_codes(path);
    }
    std::optional<std::size_t> column;
    detail::SheetColumns sheet = read_sheet_columns(
        path,
        [&](const std::vector<CellValue>& header) {
            column = detail::code_column(header, layout.column);
            return std::vector<std::optional<std::size_t>>{column};
        },
        layout.sheet);
    if (!column) {
        detail::no_such_column(layout.column);
    }
    std::vector<CellValue> cells;
    if (sheet.header.empty() && sheet.cells.empty()) {
        return cells;
    }
    cells.reserve(sheet.cells.size() + 1);
    cells.push_back(*column < sheet.header.size() ? std::move(sheet.header[*column]) : CellValue());
    std::move(sheet.cells.begin(), sheet.cells.end(), std::back_inserter(cells));
    return cells;
}

}  // namespace

InputCodes read_input_codes(const std::filesystem::path& path, const InputLayout& layout) {
    std::vector<CellValue> cells = code_column_from_row_1(path, layout);
    InputCodes out;
    if (layout.header_row && !cells.empty()) {
        out.header_cell = std::move(cells.front());
        cells.erase(cells.begin());
    }
    // A column the user named that holds no code is more likely a slip than an empty list.
    if (!layout.column.empty() && !cells.empty() &&
        std::all_of(cells.begin(), cells.end(), [](const CellValue& c) { return c.is_empty(); })) {
        throw LayoutError("Coloana " + detail::in_quotes(trim_unicode(layout.column)) +
                          " nu conține niciun cod.");
    }
    detail::settle_numbers(cells);
    out.codes = std::move(cells);
    std::vector<CellValue> header{std::move(out.header_cell)};
    detail::settle_numbers(header);
    out.header_cell = std::move(header.front());
    return out;
}

std::optional<std::string> header_row_code(const CellValue& header_cell) {
    const std::optional<std::int64_t> number = clean_cif(header_cell);
    if (!number || !has_valid_check_digit(*number)) {
        return std::nullopt;
    }
    return std::string(trim_unicode(text_form(header_cell)));
}

detail::SheetColumns read_named_columns(const std::filesystem::path& path,
                                        const std::vector<std::string_view>& names) {
    FilePtr file = open_input(path);
    switch (sniff(file.get(), path)) {
        case Format::Xlsx:
            break;
        case Format::Xls:
            throw InputError(XLSX_ONLY);
        case Format::Text:
        case Format::Unknown:
            throw InputError(detail::NOT_A_WORKBOOK);
    }
    return detail::read_xlsx_columns(std::move(file), [&](const std::vector<CellValue>& header) {
        std::vector<std::optional<std::size_t>> chosen(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (std::size_t c = 0; c < header.size() && !chosen[i] && !names[i].empty(); ++c) {
                if (trim_unicode(text_form(header[c])) == names[i]) {
                    chosen[i] = c;
                }
            }
        }
        return chosen;
    });
}

}  // namespace anaf
