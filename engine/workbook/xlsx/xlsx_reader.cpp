// SPDX-License-Identifier: MIT
// The .xlsx half of the workbook readers: the first worksheet is streamed through expat and
// only the chosen columns are kept (column A for the code column), so memory follows the
// number of rows, not the size of the sheet.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <anaf/errors.h>

#include "util/text_line.h"
#include "workbook/excel_dates.h"
#include "workbook/sheet_readers.h"
#include "workbook/xlsx/xlsx_package.h"
#include "workbook/xlsx/xlsx_shared_strings.h"
#include "workbook/xlsx/xml_stream.h"
#include "workbook/xlsx/zip_archive.h"

namespace anaf::detail {

namespace {

// Reads a sheet in two passes over the same part: the first keeps all of row 1, which the caller's
// chooser turns into a list of columns, and the second keeps those columns from row 2 on. In each
// pass a SheetHandler turns the parser's events into values in one flat vector, row after row, as
// its CellPlan says. A shared-string cell leaves only its slot and index during the parse. The
// texts are filled in afterwards, so the string table is read once per pass at most, and only for
// the indexes in use.
constexpr long MAX_COLUMNS = 16'384;  // XFD

// The whole text must be a number: empty text and leftovers such as "12a" give -1, which the
// callers treat as invalid along with other negative values.
long parse_long(std::string_view s) {
    long v = 0;
    if (s.empty() || std::from_chars(s.data(), s.data() + s.size(), v).ptr != s.data() + s.size()) {
        return -1;
    }
    return v;
}

// "AB12" -> column 28, row 12; a part that is missing or unreadable comes back as 0.
struct CellRef {
    long column = 0, row = 0;
};
CellRef parse_ref(std::string_view ref) {
    CellRef out;
    std::size_t i = 0;
    // Up to four letters are read although a column has at most three, so that a longer run shows
    // as i == 4 and is rejected below. For "AB12", A gives 1, B gives 1 * 26 + 2 = 28, and the
    // rest is row 12.
    for (; i < ref.size() && i < 4; ++i) {
        // Clearing this bit turns lower-case letters into capitals and moves no digit into the
        // range A to Z.
        const char c = static_cast<char>(ref[i] & ~0x20);
        if (c < 'A' || c > 'Z') {
            break;
        }
        out.column = out.column * 26 + (c - 'A' + 1);
    }
    if (i == 0 || i > 3) {
        return {};
    }
    out.row = std::max(parse_long(ref.substr(i)), 0L);
    return out;
}

// Column 28 -> "AB".
std::string column_letters(long column) {
    std::string letters;
    // There is no zero digit in column letters, hence the - 1 at each step: 28 gives 27 % 26 = 1,
    // "B", then 27 / 26 = 1, "A". Column 26 gives "Z" and stops.
    for (; column > 0; column = (column - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return letters;
}

// Thrown by a pass that has read every row it wants; ends the parse early.
struct SheetRowsDone {};

// Which cells a pass over the sheet keeps: rows from first_row on (through last_row when it
// is not 0), and either every column (a one-row pass: cell slot = column - 1) or the listed
// columns (1-based), each row then taking columns.size() slots in the listed order.
struct CellPlan {
    long first_row = 2;
    long last_row = 0;
    bool every_column = false;
    std::vector<long> columns;
};

enum class CellType { Number, SharedString, String, InlineString, Boolean, Error, Date, Other };

CellType cell_type(const char* t) {
    if (t == nullptr) {
        return CellType::Number;
    }
    const std::string_view v(t);
    if (v == "n") {
        return CellType::Number;
    }
    if (v == "s") {
        return CellType::SharedString;
    }
    if (v == "str") {
        return CellType::String;
    }
    if (v == "inlineStr") {
        return CellType::InlineString;
    }
    if (v == "b") {
        return CellType::Boolean;
    }
    if (v == "e") {
        return CellType::Error;
    }
    if (v == "d") {
        return CellType::Date;
    }
    // An unknown type is no error; code_value treats its content as plain text.
    return CellType::Other;
}

class SheetHandler : public XmlHandler {
  public:
    SheetHandler(std::vector<bool> date_styles, bool date1904, const CellPlan& plan)
        : date_styles_(std::move(date_styles)), date1904_(date1904), plan_(plan) {
        // Turns the list of columns into a lookup by column number. For {5, 0, 2}, column 5 gets
        // slot 0 and column 2 gets slot 2; the 0 is skipped, so slot 1 stays empty in each row but
        // still takes its place.
        for (std::size_t i = 0; i < plan.columns.size(); ++i) {
            const long c = plan.columns[i];
            if (c < 1 || c > MAX_COLUMNS) {
                continue;
            }
            if (slot_of_column_.size() <= static_cast<std::size_t>(c)) {
                slot_of_column_.resize(static_cast<std::size_t>(c) + 1, -1);
            }
            slot_of_column_[static_cast<std::size_t>(c)] = static_cast<long>(i);
        }
    }

    void start(std::string_view name, const char** a) override {
        if (name == "sheetData") {
            in_data_ = true;
        } else if (!in_data_) {
            return;
        } else if (name == "row") {
            const char* r = find_attribute(a, "r");
            // A row without a number follows the one before it. The column restarts at 0 because
            // cells without a reference count on from there.
            set_row(r ? parse_long(r) : row_ + 1);
            column_ = 0;
        } else if (name == "c") {
            begin_cell(a);
        } else if (name == "v") {
            in_v_ = true;
        } else if (name == "is") {
            in_is_ = true;
        } else if (name == "t") {
            in_t_ = true;
        } else if (name == "rPh") {
            ++phonetic_depth_;
        }
    }

    void end(std::string_view name) override {
        if (!in_data_) {
            return;
        }
        if (name == "sheetData") {
            in_data_ = false;
        } else if (name == "c") {
            end_cell();
        } else if (name == "v") {
            in_v_ = false;
        } else if (name == "is") {
            in_is_ = false;
        } else if (name == "t") {
            in_t_ = false;
        } else if (name == "rPh") {
            --phonetic_depth_;
        }
    }

    void text(std::string_view s) override {
        // Text counts from a <v>, or from a <t> inside an <is> but outside phonetic runs, which
        // only repeat the text as a reading aid.
        if (!in_v_ && !(in_is_ && in_t_ && phonetic_depth_ == 0)) {
            return;
        }
        if (s.empty()) {
            return;
        }
        // Set before the keep_ test, so that a value in a column that is not kept still counts
        // towards the last row.
        has_value_ = true;
        if (!keep_) {
            return;
        }
        append_cell_text(text_, s);
    }

    // The kept cells of rows first_row..last row with a value, row after row; shared strings
    // still to be filled in. A one-row pass over every column keeps as many cells as it saw.
    std::vector<CellValue> take_cells() {
        if (!plan_.every_column) {
            // The vector grew only as far as the last kept value, so it is padded to whole rows.
            // With first_row 2, a last value in row 10 and 3 columns, that makes 9 rows and 27
            // slots, even if the chosen cells of the last rows are empty.
            const long rows = last_row_ >= plan_.first_row ? last_row_ - plan_.first_row + 1 : 0;
            codes_.resize(static_cast<std::size_t>(rows) * plan_.columns.size());
        }
        // Moves the cells out, so this is called once, after the parse.
        return std::move(codes_);
    }

    struct Pending {
        std::size_t slot;
        std::uint32_t index;
    };
    const std::vector<Pending>& pending() const { return pending_; }

  private:
    void set_row(long row) {
        if (row < 1 || row > MAX_SHEET_ROWS) {
            throw InputError(damaged_workbook("rândul " + std::to_string(row) +
                                              " este în afara foii de calcul"));
        }
        // The first row past the limit ends the whole parse by exception, which spares the header
        // pass the rest of the sheet.
        if (plan_.last_row != 0 && row > plan_.last_row) {
            throw SheetRowsDone{};
        }
        row_ = row;
    }

    // Where the current cell goes among the kept ones, or -1.
    long slot() const {
        if (row_ < plan_.first_row || (plan_.last_row != 0 && row_ > plan_.last_row)) {
            return -1;
        }
        if (plan_.every_column) {
            return column_ - 1;
        }
        if (static_cast<std::size_t>(column_) >= slot_of_column_.size() ||
            slot_of_column_[column_] < 0) {
            return -1;
        }
        // With first_row 2 and 3 columns, the column in slot 1 of row 4 lands at 2 * 3 + 1 = 7.
        return (row_ - plan_.first_row) * static_cast<long>(plan_.columns.size()) +
               slot_of_column_[column_];
    }

    std::string cell_name() const { return column_letters(column_) + std::to_string(row_); }

    void begin_cell(const char** a) {
        const char* r = find_attribute(a, "r");
        const CellRef ref = r ? parse_ref(r) : CellRef{};
        // A cell without a usable reference sits right after the previous one.
        column_ = ref.column > 0 ? ref.column : column_ + 1;
        // The row in the cell's own reference overrides that of the <row> element, and goes
        // through the same range and end checks.
        if (ref.row > 0 && ref.row != row_) {
            set_row(ref.row);
        }
        if (row_ == 0) {
            set_row(1);  // a cell before any <row> element
        }
        // Three letters can reach ZZZ, column 18278, so the limit needs its own test. It also
        // bounds the slots of a pass that keeps every column.
        if (column_ > MAX_COLUMNS) {
            throw InputError(damaged_workbook("coloană în afara foii de calcul"));
        }
        type_ = cell_type(find_attribute(a, "t"));
        const char* s = find_attribute(a, "s");
        // A missing style means format 0; an unreadable one becomes -1, which number_value takes
        // as no date.
        style_ = s ? parse_long(s) : 0;
        slot_ = slot();
        keep_ = slot_ >= 0;
        has_value_ = false;
        text_.clear();
    }

    void end_cell() {
        if (!has_value_) {
            return;  // no stored value: a styled blank, or a formula never computed
        }
        last_row_ = std::max(last_row_, row_);
        if (!keep_) {
            return;
        }
        const auto slot = static_cast<std::size_t>(slot_);
        // Grows on demand; slots jumped over hold default values, which stand for empty cells.
        if (slot >= codes_.size()) {
            codes_.resize(slot + 1);
        }
        codes_[slot] = code_value(slot);
    }

    CellValue code_value(std::size_t slot) {
        switch (type_) {
            case CellType::SharedString: {
                const long index = parse_long(trim_ascii(text_));
                // The range is checked before the index is narrowed to 32 bits.
                if (index < 0 || index >= static_cast<long>(MAX_SHARED_STRINGS)) {
                    throw InputError(
                        damaged_workbook("referință de text invalidă în " + cell_name()));
                }
                pending_.push_back({slot, static_cast<std::uint32_t>(index)});
                // The empty value holds the slot until resolve_shared_strings puts the text there.
                return {};
            }
            case CellType::Error:
                return {};  // #N/A, #DIV/0! ...: no code
            case CellType::Boolean:
                return boolean_text();
            case CellType::Date:
                return iso_date_text(trim_ascii(text_));
            case CellType::Number:
                return number_value();
            default:
                return unescape_ooxml(text_);
        }
    }

    CellValue boolean_text() const {
        const std::string_view v = trim_ascii(text_);
        if (v == "1" || v == "true") {
            return "True";
        }
        if (v == "0" || v == "false") {
            return "False";
        }
        return text_;
    }

    CellValue number_value() const {
        std::string_view v = trim_ascii(text_);
        // from_chars does not accept a leading plus sign.
        if (v.starts_with('+')) {
            v.remove_prefix(1);
        }
        double d = 0;
        const auto res = std::from_chars(v.data(), v.data() + v.size(), d);
        // The number must fill the whole text. from_chars also reads "inf" and "nan", hence the
        // test for a finite value.
        if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() ||
            !std::isfinite(d)) {
            throw InputError(damaged_workbook("valoare numerică invalidă în " + cell_name()));
        }
        if (style_ >= 0 && static_cast<std::size_t>(style_) < date_styles_.size() &&
            date_styles_[style_]) {
            // When no date text comes back for the number, the plain number is kept.
            if (auto date = excel_date_text(d, date1904_)) {
                return std::move(*date);
            }
        }
        return d;
    }

    const std::vector<bool> date_styles_;
    const bool date1904_;
    const CellPlan plan_;
    std::vector<long> slot_of_column_;  // column -> slot within a row, -1 for columns not kept
    std::vector<CellValue> codes_;
    std::vector<Pending> pending_;
    std::string text_;
    long row_ = 0, column_ = 0, style_ = 0, last_row_ = 0, slot_ = -1;
    CellType type_ = CellType::Number;
    int phonetic_depth_ = 0;
    bool in_data_ = false, in_v_ = false, in_is_ = false, in_t_ = false;
    bool keep_ = false, has_value_ = false;
};

// Fills the kept shared-string cells in, reading only the strings they use.
void resolve_shared_strings(const ZipArchive& zip, const std::string& part,
                            const std::vector<SheetHandler::Pending>& pending,
                            std::vector<CellValue>& codes) {
    std::vector<std::uint32_t> wanted;
    wanted.reserve(pending.size());
    for (const auto& p : pending) {
        wanted.push_back(p.index);
    }
    // Sorted and without repeats, as the string reader needs it, and so that a position in wanted
    // is also the position in strings. Indexes 7, 2, 7 become {2, 7}, and both cells with 7 take
    // strings[1].
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const auto strings = read_shared_strings(zip, part, wanted);
    for (const auto& p : pending) {
        if (p.slot >= codes.size()) {
            continue;
        }
        const auto at = std::lower_bound(wanted.begin(), wanted.end(), p.index) - wanted.begin();
        const std::string& text = strings[static_cast<std::size_t>(at)];
        // An empty shared text becomes an empty cell, the same as one without a value.
        codes[p.slot] = text.empty() ? CellValue() : CellValue(text);
    }
}

struct Workbook {
    explicit Workbook(FilePtr file, std::string_view sheet = {})
        : zip(std::move(file)), layout(find_xlsx_layout(zip, sheet)) {
        date_styles = read_date_styles(zip, layout.styles);
    }

    std::vector<CellValue> read(const CellPlan& plan) const {
        SheetHandler sheet(date_styles, layout.date1904, plan);
        try {
            parse_xml_part(zip, layout.sheet, MAX_SHEET_BYTES, sheet);
        } catch (const SheetRowsDone&) {
        }
        std::vector<CellValue> cells = sheet.take_cells();
        resolve_shared_strings(zip, layout.shared_strings, sheet.pending(), cells);
        return cells;
    }

    // The order of these members matters: layout is initialized from zip, so zip must be declared
    // before it.
    ZipArchive zip;
    XlsxLayout layout;
    std::vector<bool> date_styles;
};

}  // namespace

SheetColumns read_xlsx_columns(FilePtr file, const ColumnChooser& choose, std::string_view sheet) {
    const Workbook workbook(std::move(file), sheet);
    SheetColumns out;
    out.header =
        workbook.read(CellPlan{.first_row = 1, .last_row = 1, .every_column = true, .columns = {}});
    std::vector<long> columns;
    // The chooser answers with 0-based positions in the header, or nothing for a column it did not
    // find. A missing one still takes a place, so the cells keep the chooser's order: {3, none}
    // gives columns {4, 0} and width 2.
    for (const std::optional<std::size_t>& c : choose(out.header)) {
        out.present.push_back(c.has_value());
        columns.push_back(c ? static_cast<long>(*c) + 1 : 0);  // column 0 keeps nothing
    }
    out.width = columns.size();
    out.cells = workbook.read(CellPlan{.first_row = 2, .columns = std::move(columns)});
    return out;
}

}  // namespace anaf::detail
