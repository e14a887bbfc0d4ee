// SPDX-License-Identifier: MIT
#include "workbook/xls/biff_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <anaf/errors.h>

#include "workbook/excel_dates.h"
#include "workbook/xls/biff_records.h"

namespace anaf::detail {

namespace {

// Extracts column A of the first worksheet from a BIFF8 stream in two walks over its records.
// read_globals goes through the workbook part first and collects the shared strings, a date flag
// per cell format, the date system and the offset of the first sheet. read_biff_codes then starts
// again at that offset and feeds the sheet's own records to a SheetReader, which looks up string
// indexes and formats in those globals. The reader holds the globals by reference, so they must be
// complete before it starts and outlive it.
enum : unsigned {
    BOF = 0x0809,
    END = 0x000A,
    FILEPASS = 0x002F,
    DATEMODE = 0x0022,
    FORMAT = 0x041E,
    XF = 0x00E0,
    BOUNDSHEET = 0x0085,
    SST = 0x00FC,
    CONTINUE = 0x003C,
    NUMBER = 0x0203,
    RK = 0x027E,
    MULRK = 0x00BD,
    LABELSST = 0x00FD,
    LABEL = 0x0204,
    RSTRING = 0x00D6,
    BOOLERR = 0x0205,
    FORMULA = 0x0006,
    STRING = 0x0207,
    SHRFMLA = 0x04BC,
    ARRAY = 0x0221,
    TABLE = 0x0236,
};

constexpr const char* PROTECTED = "Fișierul Excel este protejat cu parolă și nu poate fi citit.";
constexpr const char* TOO_OLD =
    "Fișierul .xls este într-un format Excel anterior versiunii 97 și nu poate fi citit.";

struct Globals {
    std::vector<std::string> strings;
    std::vector<bool> date_xf;  // by cell format index
    bool date1904 = false;
    std::optional<std::size_t> first_sheet;
};

[[noreturn]] void damaged(const std::string& what) {
    throw InputError(damaged_workbook("structură .xls invalidă: " + what));
}

void check_bof(std::string_view stream, std::size_t& pos) {
    const auto bof = next_biff_record(stream, pos);
    if (!bof || bof->id != BOF) {
        if (bof && (bof->id == 0x0009 || bof->id == 0x0209 || bof->id == 0x0409)) {
            throw InputError(TOO_OLD);  // BIFF2-4 use other BOF record numbers
        }
        damaged("lipsește începutul registrului");
    }
    if (le_u16(bof->data, 0) != 0x0600) {
        throw InputError(TOO_OLD);  // BIFF5 (Excel 95) and older keep texts in code pages
    }
}

std::vector<std::string> read_sst(std::string_view stream, const BiffRecord& sst,
                                  std::size_t& pos) {
    std::vector<std::string_view> segments{sst.data};
    // peek runs ahead and pos follows only past CONTINUE records that were taken, so the first
    // other record is left for the loop in read_globals.
    for (std::size_t peek = pos; auto r = next_biff_record(stream, peek);) {
        if (r->id != CONTINUE) {
            break;
        }
        segments.push_back(r->data);
        pos = peek;
    }
    const std::uint32_t unique = le_u32(sst.data, 4);
    // Two 32-bit counts come before the strings, which therefore start at byte 8; the second
    // count, read above, is that of the distinct strings.
    BiffSegments reader(std::move(segments), 8);
    std::vector<std::string> strings;
    // A string takes at least three bytes (16-bit length and flag byte), so the stream's size
    // bounds the reservation whatever the count claims: 3,000 bytes reserve at most 1,000 strings.
    strings.reserve(std::min<std::size_t>(unique, stream.size() / 3));
    // Data that ends between two strings just gives a shorter table, and a cell pointing past it
    // is refused in record(); data that ends inside a string is refused here.
    for (std::uint32_t i = 0; i < unique && !reader.at_end(); ++i) {
        auto s = reader.unicode_string();
        if (!s) {
            damaged("tabel de texte deteriorat");
        }
        strings.push_back(std::move(*s));
    }
    return strings;
}

Globals read_globals(std::string_view stream) {
    Globals g;
    std::size_t pos = 0;
    check_bof(stream, pos);
    std::map<unsigned, bool> custom_date;
    std::vector<unsigned> xf_formats;
    while (const auto r = next_biff_record(stream, pos)) {
        if (r->id == END) {
            break;
        }
        switch (r->id) {
            case FILEPASS:
                throw InputError(PROTECTED);
            case DATEMODE:
                g.date1904 = le_u16(r->data, 0) != 0;
                break;
            case FORMAT:
                custom_date[le_u16(r->data, 0)] = is_date_format_code(biff_string(r->data, 2));
                break;
            case XF:
                xf_formats.push_back(le_u16(r->data, 2));
                break;
            case BOUNDSHEET:
                // The first BOUNDSHEET long enough to hold an offset wins; the offset counts from
                // the start of the stream.
                if (!g.first_sheet && r->data.size() >= 4) {
                    g.first_sheet = le_u32(r->data, 0);
                }
                break;
            case SST:
                g.strings = read_sst(stream, *r, pos);
                break;
            default:
                break;
        }
    }
    // Done after the loop so that a FORMAT record counts wherever it stands among the XF records.
    // A format code from the file takes precedence over the built-in meaning of its id. One flag
    // is pushed per XF in file order, because cells refer to an XF by its position.
    for (unsigned id : xf_formats) {
        const auto custom = custom_date.find(id);
        g.date_xf.push_back(custom != custom_date.end()
                                ? custom->second
                                : is_builtin_date_format(static_cast<int>(id)));
    }
    return g;
}

// The cells of one worksheet substream; only column A is kept, row 1 included.
class SheetReader {
  public:
    explicit SheetReader(const Globals& g) : g_(g) {}

    void record(const BiffRecord& r) {
        if (r.id == STRING && pending_row_) {
            put(*pending_row_, pending_col_, text(biff_string(r.data, 0)));
            pending_row_.reset();
            return;
        }
        if (r.id == SHRFMLA || r.id == ARRAY || r.id == TABLE) {
            return;  // these may stand between a formula and its STRING
        }
        // Any other record ends the wait for a formula's text, so a later stray STRING cannot fill
        // that cell.
        pending_row_.reset();
        const std::string_view d = r.data;
        const unsigned row = le_u16(d, 0), col = le_u16(d, 2), xf = le_u16(d, 4);
        switch (r.id) {
            case NUMBER:
                put(row, col, number(biff_double(d, 6), xf));
                break;
            case RK:
                put(row, col, number(biff_rk(le_u32(d, 6)), xf));
                break;
            case MULRK:
                // Runs of RK cells from column `col` on, the last column closing the record.
                for (std::size_t at = 4, c = col; at + 6 + 2 <= d.size(); at += 6, ++c) {
                    put(row, static_cast<unsigned>(c),
                        number(biff_rk(le_u32(d, at + 2)), le_u16(d, at)));
                }
                break;
            case LABELSST: {
                const std::uint32_t index = le_u32(d, 6);
                if (index >= g_.strings.size()) {
                    damaged("referință de text în afara tabelului");
                }
                put(row, col, text(g_.strings[index]));
                break;
            }
            case LABEL:
            case RSTRING:
                put(row, col, text(biff_string(d, 6)));
                break;
            case BOOLERR:
                if (d.size() >= 8) {
                    put(row, col, boolerr(d[6], d[7] != 0), true);
                }
                break;
            case FORMULA:
                formula(d, row, col, xf);
                break;
            default:
                break;
        }
    }

    CodeColumn take() {
        // Cuts or pads column A to the last row with a value in any column. If A ends in row 3 and
        // column C has a value in row 10, last_row_ is 9 and ten cells come back, the last seven
        // empty. With no value at all, -1 + 1 gives an empty column. The cells are moved out, so
        // this is called once, at the end.
        codes_.resize(static_cast<std::size_t>(last_row_ + 1));
        return std::move(codes_);
    }

  private:
    static CellValue text(const std::string& s) { return s.empty() ? CellValue() : CellValue(s); }

    static CellValue boolerr(char value, bool error) {
        return error ? CellValue() : CellValue(value ? "True" : "False");
    }

    CellValue number(double d, unsigned xf) const {
        if (!std::isfinite(d)) {
            return {};
        }
        // A format index beyond the table counts as not a date, and a number that excel_date_text
        // gives no text for stays a number.
        if (xf < g_.date_xf.size() && g_.date_xf[xf]) {
            if (auto date = excel_date_text(d, g_.date1904)) {
                return std::move(*date);
            }
        }
        return d;
    }

    // The stored result sits in bytes 6-13: a double, or, when bytes 12-13 are 0xFFFF, a
    // tag in byte 6 (0 text in the next STRING record, 1 boolean, 2 error, 3 empty text).
    void formula(std::string_view d, unsigned row, unsigned col, unsigned xf) {
        if (d.size() < 14) {
            return;
        }
        // These two bytes are the top of the double, where 0xFFFF would make it a NaN, so no
        // finite result is mistaken for a tag.
        if (le_u16(d, 12) != 0xFFFF) {
            put(row, col, number(biff_double(d, 6), xf));
            return;
        }
        switch (static_cast<std::uint8_t>(d[6])) {
            case 0:
                pending_row_ = row;  // the text follows in a STRING record
                pending_col_ = col;
                break;
            case 1:
                put(row, col, boolerr(d[8], false));
                break;
            case 2:
                put(row, col, boolerr(0, true), true);
                break;
            // Empty text stores nothing: the cell stays empty and its row does not count as
            // holding a value.
            default:
                break;
        }
    }

    // Errors hold no code but still count as a value of their row.
    void put(unsigned row, unsigned col, CellValue v, bool counts = false) {
        if (!v.is_empty() || counts) {
            last_row_ = std::max(last_row_, static_cast<long>(row));
        }
        // This test comes after last_row_ is raised, since a value in another column still extends
        // the sheet.
        if (col != 0) {
            return;
        }
        // Growing on demand fills skipped rows with empty cells and lets rows come in any order; a
        // second record for the same cell replaces the first. Row numbers have 16 bits, which caps
        // the column at 65,536 cells.
        if (row >= codes_.size()) {
            codes_.resize(row + 1);
        }
        codes_[row] = std::move(v);
    }

    const Globals& g_;
    CodeColumn codes_;
    long last_row_ = -1;  // 0-based, as BIFF counts rows; -1 before any value
    // Cell of the formula whose text is still to come: set by formula(), cleared by record().
    std::optional<unsigned> pending_row_;
    unsigned pending_col_ = 0;
};

}  // namespace

CodeColumn read_biff_codes(std::string_view stream) {
    const Globals g = read_globals(stream);
    if (!g.first_sheet) {
        throw InputError(NO_WORKSHEET);
    }
    std::size_t pos = *g.first_sheet;
    SheetReader sheet(g);
    int depth = 0;
    // Charts embedded in a sheet bring BOF/EOF pairs of their own.
    while (const auto r = next_biff_record(stream, pos)) {
        // The sheet's BOF makes depth 1 and a chart's BOF makes it 2, where records are passed
        // over. The chart's END brings it back to 1 and also reaches record(), which has no case
        // for it; the sheet's END brings it to 0 and ends the loop.
        if (r->id == BOF) {
            ++depth;
        } else if (depth == 0) {
            damaged("foaia de calcul nu începe unde arată registrul");
        } else if (r->id == END && --depth == 0) {
            break;
        } else if (depth == 1) {
            sheet.record(*r);
        }
    }
    return sheet.take();
}

}  // namespace anaf::detail
