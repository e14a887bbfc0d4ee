// SPDX-License-Identifier: MIT
// A small legacy .xls writer for tests: BIFF8 records in a "Workbook" stream, inside a
// compound file with a single FAT sector and, for small streams, a mini stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "workbook_fixtures.h"

namespace anaf::fixtures {

namespace {

using Bytes = std::string;

void put16(Bytes& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_double(Bytes& b, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    put32(b, static_cast<std::uint32_t>(bits));
    put32(b, static_cast<std::uint32_t>(bits >> 32));
}

void record(Bytes& stream, unsigned id, const Bytes& data) {
    if (data.size() > 8224) {
        throw std::length_error("BIFF record too long for this fixture writer");
    }
    put16(stream, id);
    put16(stream, static_cast<unsigned>(data.size()));
    stream += data;
}

Bytes bof(unsigned kind) {
    Bytes d;
    put16(d, 0x0600);  // BIFF8
    put16(d, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 6);
    return d;
}

// UTF-8 to UTF-16LE code units (the fixture texts hold no characters past the BMP).
Bytes utf16(const std::string& s, unsigned& units) {
    Bytes out;
    units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        int extra = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra > 0) {
            cp = c & (extra == 2 ? 0x0F : 0x1F);
        }
        for (int k = 1; k <= extra && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += 1 + extra;
        put16(out, cp);
        ++units;
    }
    return out;
}

Bytes xf(unsigned format) {
    Bytes d;
    put16(d, 0);       // font
    put16(d, format);  // number format
    put16(d, 0x0001);  // locked, a cell format
    d.append(14, '\0');
    return d;
}

Bytes cell_header(unsigned row, unsigned col, unsigned xf_index) {
    Bytes d;
    put16(d, row);
    put16(d, col);
    put16(d, xf_index);
    return d;
}

struct Book {
    std::vector<std::string> strings;
    Bytes cells;
    bool inline_text = false;  // short texts alternate: string table, inline LABEL, ...
};

// The BIFF code of an Excel error value written as text ("#N/A"), or -1.
int error_code(const CellValue& v) {
    static const std::pair<const char*, int> errors[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
    if (v.is_text()) {
        for (const auto& [name, code] : errors) {
            if (v.as_text() == name) {
                return code;
            }
        }
    }
    return -1;
}

// Cell formats: 0 general, 1 a custom date format, 2 built-in date and time.
unsigned format_index(const CellValue& v, bool date) {
    if (!date) {
        return 0;
    }
    const double d = v.is_double() ? v.as_double() : 0.0;
    return d != static_cast<double>(static_cast<long long>(d)) ? 2 : 1;
}

bool rk_whole(const CellValue& v) {
    return v.is_int() && v.as_int() >= -(1 << 29) && v.as_int() < (1 << 29);
}

Bytes string_record(const std::string& text) {
    unsigned units = 0;
    const Bytes chars = utf16(text, units);
    Bytes d;
    put16(d, units);
    d += '\x01';  // UTF-16
    return d + chars;
}

// A formula (the constant 1) whose stored result is `v`: a number, or a tagged text,
// boolean, error or empty result, a text result following in a STRING record.
void add_formula(Book& book, Bytes d, const CellValue& v) {
    Bytes result(8, '\0');
    if (v.is_int() || v.is_double()) {
        result.clear();
        put_double(result, v.is_int() ? static_cast<double>(v.as_int()) : v.as_double());
    } else {
        result[0] = v.is_empty() ? 3 : error_code(v) >= 0 ? 2 : v.is_bool() ? 1 : 0;
        result[2] = static_cast<char>(error_code(v) >= 0           ? error_code(v)
                                      : v.is_bool() && v.as_bool() ? 1
                                                                   : 0);
        result[6] = result[7] = '\xFF';
    }
    d += result;
    put16(d, 0);                          // flags
    put32(d, 0);                          // calculation chain
    put16(d, 3);                          // formula length
    d += std::string("\x1E\x01\x00", 3);  // ptgInt 1
    record(book.cells, 0x0006, d);
    if (v.is_text() && error_code(v) < 0) {
        record(book.cells, 0x0207, string_record(v.as_text()));
    }
}

void add_cell(Book& book, unsigned r, unsigned c, const CellValue& v, bool date, bool formula) {
    Bytes d = cell_header(r, c, format_index(v, date));
    if (formula) {
        add_formula(book, d, v);
    } else if (const int error = error_code(v); error >= 0) {
        d += static_cast<char>(error);
        d += '\1';
        record(book.cells, 0x0205, d);  // BOOLERR, an error value
    } else if (v.is_bool()) {
        d += static_cast<char>(v.as_bool() ? 1 : 0);
        d += '\0';
        record(book.cells, 0x0205, d);  // BOOLERR, a boolean
    } else if (rk_whole(v)) {
        put32(d, static_cast<std::uint32_t>(v.as_int() << 2) | 2u);
        record(book.cells, 0x027E, d);  // RK, integer form
    } else if (v.is_int() || v.is_double()) {
        put_double(d, v.is_int() ? static_cast<double>(v.as_int()) : v.as_double());
        record(book.cells, 0x0203, d);  // NUMBER
    } else if (v.is_text() &&
               ((book.inline_text = !book.inline_text) || v.as_text().size() > 255)) {
        put32(d, static_cast<std::uint32_t>(book.strings.size()));
        book.strings.push_back(v.as_text());
        record(book.cells, 0x00FD, d);  // LABELSST
    } else if (v.is_text()) {
        record(book.cells, 0x0204, d + string_record(v.as_text()));  // LABEL
    }
}

// Two or more whole numbers side by side go into one MULRK record, as Excel writes them.
std::size_t add_multiple_rk(Book& book, unsigned r, const Row& row, std::size_t c) {
    std::size_t end = c;
    while (end < row.size() && rk_whole(row[end])) {
        ++end;
    }
    if (end - c < 2) {
        return c;
    }
    Bytes d;
    put16(d, r);
    put16(d, static_cast<unsigned>(c));
    for (std::size_t k = c; k < end; ++k) {
        put16(d, 0);
        put32(d, static_cast<std::uint32_t>(row[k].as_int() << 2) | 2u);
    }
    put16(d, static_cast<unsigned>(end - 1));
    record(book.cells, 0x00BD, d);
    return end;
}

// The string table, split into CONTINUE records where it outgrows one record. A string
// whose characters cross into the next record goes on there after a new flag byte.
void add_shared_strings(Bytes& globals, const std::vector<std::string>& strings) {
    constexpr std::size_t LIMIT = 8224;
    std::vector<Bytes> records(1);
    put32(records[0], static_cast<std::uint32_t>(strings.size()));
    put32(records[0], static_cast<std::uint32_t>(strings.size()));
    for (const auto& s : strings) {
        unsigned units = 0;
        const Bytes chars = utf16(s, units);
        if (records.back().size() + 5 > LIMIT) {
            records.emplace_back();  // a string's header is never split
        }
        put16(records.back(), units);
        records.back() += '\x01';  // UTF-16
        for (std::size_t at = 0; at < chars.size();) {
            if (records.back().size() + 2 > LIMIT) {
                records.emplace_back(1, '\x01');
            }
            const std::size_t room = (LIMIT - records.back().size()) / 2 * 2;
            const std::size_t n = std::min(room, chars.size() - at);
            records.back() += chars.substr(at, n);
            at += n;
        }
    }
    record(globals, 0x00FC, records[0]);
    for (std::size_t i = 1; i < records.size(); ++i) {
        record(globals, 0x003C, records[i]);
    }
}

using Cells = std::set<std::pair<int, int>>;

Bytes workbook_stream(const std::vector<Row>& rows, const Cells& dates, const Cells& formulas,
                      bool date1904) {
    Book book;
    std::size_t columns = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        columns = std::max(columns, rows[r].size());
        for (std::size_t c = 0; c < rows[r].size();) {
            const std::pair<int, int> at{static_cast<int>(r), static_cast<int>(c)};
            const bool date = dates.count(at) > 0, formula = formulas.count(at) > 0;
            if (!date && !formula) {
                const std::size_t after =
                    add_multiple_rk(book, static_cast<unsigned>(r), rows[r], c);
                if (after != c) {
                    c = after;
                    continue;
                }
            }
            add_cell(book, static_cast<unsigned>(r), static_cast<unsigned>(c), rows[r][c], date,
                     formula);
            ++c;
        }
    }
    Bytes sheet;
    record(sheet, 0x0809, bof(0x0010));
    Bytes dims;
    put32(dims, 0);
    put32(dims, static_cast<std::uint32_t>(rows.size()));
    put16(dims, 0);
    put16(dims, static_cast<unsigned>(columns));
    put16(dims, 0);
    record(sheet, 0x0200, dims);
    sheet += book.cells;
    record(sheet, 0x000A, {});

    Bytes globals;
    record(globals, 0x0809, bof(0x0005));
    Bytes cp;
    put16(cp, 0x04B0);  // texts are UTF-16
    record(globals, 0x0042, cp);
    Bytes datemode;
    put16(datemode, date1904 ? 1 : 0);
    record(globals, 0x0022, datemode);
    Bytes format;
    put16(format, 164);
    record(globals, 0x041E, format + string_record("dd.mm.yyyy"));
    record(globals, 0x00E0, xf(0));
    record(globals, 0x00E0, xf(164));  // the custom date format
    record(globals, 0x00E0, xf(22));   // built-in date and time
    const std::size_t sheet_pos_at = globals.size() + 4;
    Bytes boundsheet;
    put32(boundsheet, 0);  // patched below
    boundsheet += std::string("\0\0\x06\0Sheet1", 10);
    record(globals, 0x0085, boundsheet);
    add_shared_strings(globals, book.strings);
    record(globals, 0x000A, {});

    const auto sheet_pos = static_cast<std::uint32_t>(globals.size());
    for (int k = 0; k < 4; ++k) {
        globals[sheet_pos_at + k] = static_cast<char>((sheet_pos >> (8 * k)) & 0xFF);
    }
    return globals + sheet;
}

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE, FREE = 0xFFFFFFFF, FAT_SECTOR = 0xFFFFFFFD;

Bytes directory_entry(const std::string& name, unsigned type, std::uint32_t child,
                      std::uint32_t start, std::uint32_t size) {
    Bytes e;
    unsigned units = 0;
    Bytes n = utf16(name, units);
    n.resize(64, '\0');
    e += n;
    put16(e, name.empty() ? 0 : (units + 1) * 2);
    e += static_cast<char>(type);
    e += static_cast<char>(1);  // black
    put32(e, FREE);             // left sibling
    put32(e, FREE);             // right sibling
    put32(e, child);
    e.append(16 + 4 + 16, '\0');  // class id, state, times
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
}

// A stream below 4,096 bytes lives in the mini stream (64-byte sectors kept inside the root
// entry's own chain); a larger one takes ordinary sectors of `sector` bytes (512 in a
// version-3 file, 4,096 in version 4).
Bytes compound_file(const Bytes& stream, std::size_t sector) {
    const bool mini = stream.size() < 4096;
    Bytes payload = stream;
    if (mini) {
        payload.resize((stream.size() + 63) / 64 * 64, '\0');
    }
    const auto payload_sectors = static_cast<std::uint32_t>((payload.size() + sector - 1) / sector);
    std::uint32_t next = payload_sectors;
    const std::uint32_t dir_sector = next++;
    const std::uint32_t minifat_sector = mini ? next++ : END_OF_CHAIN;
    const std::uint32_t fat_sector = next++;
    if (fat_sector >= sector / 4) {
        throw std::length_error("workbook too large for this fixture writer");
    }
    const bool v4 = sector == 4096;

    Bytes header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    put16(header, 0x003E);
    put16(header, v4 ? 4 : 3);
    put16(header, 0xFFFE);
    put16(header, v4 ? 12 : 9);  // sector size as a power of two
    put16(header, 6);            // 64-byte mini sectors
    header.append(6, '\0');
    put32(header, v4 ? 1 : 0);  // directory sectors (always 0 in version 3)
    put32(header, 1);           // FAT sectors
    put32(header, dir_sector);
    put32(header, 0);
    put32(header, 4096);  // mini stream cutoff
    put32(header, minifat_sector);
    put32(header, mini ? 1 : 0);
    put32(header, END_OF_CHAIN);  // no DIFAT sectors
    put32(header, 0);
    put32(header, fat_sector);
    for (int i = 1; i < 109; ++i) {
        put32(header, FREE);
    }
    header.resize(sector, '\0');

    Bytes body = payload;
    body.resize(payload_sectors * sector, '\0');
    Bytes directory = directory_entry("Root Entry", 5, 1, mini ? 0 : END_OF_CHAIN,
                                      mini ? static_cast<std::uint32_t>(payload.size()) : 0);
    directory += directory_entry("Workbook", 2, FREE, 0, static_cast<std::uint32_t>(stream.size()));
    while (directory.size() < sector) {
        directory += directory_entry("", 0, FREE, 0, 0);
    }
    body += directory;
    if (mini) {
        Bytes minifat;
        const auto mini_sectors = static_cast<std::uint32_t>(payload.size() / 64);
        for (std::uint32_t i = 0; i + 1 < mini_sectors; ++i) {
            put32(minifat, i + 1);
        }
        put32(minifat, END_OF_CHAIN);
        while (minifat.size() < sector) {
            put32(minifat, FREE);
        }
        body += minifat;
    }
    Bytes fat;
    for (std::uint32_t i = 0; i + 1 < payload_sectors; ++i) {
        put32(fat, i + 1);
    }
    put32(fat, END_OF_CHAIN);  // last sector of the payload
    put32(fat, END_OF_CHAIN);  // the directory
    if (mini) {
        put32(fat, END_OF_CHAIN);  // the mini FAT
    }
    put32(fat, FAT_SECTOR);
    while (fat.size() < sector) {
        put32(fat, FREE);
    }
    return header + body + fat;
}

}  // namespace

void write_xls(const std::filesystem::path& path, const std::vector<Row>& rows,
               const std::vector<std::pair<int, int>>& date_cells) {
    XlsOptions options;
    options.date_cells = date_cells;
    write_xls_with(path, rows, options);
}

void write_xls_with(const std::filesystem::path& path, const std::vector<Row>& rows,
                    const XlsOptions& options) {
    const Cells dates(options.date_cells.begin(), options.date_cells.end());
    const Cells formulas(options.formula_cells.begin(), options.formula_cells.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << compound_file(workbook_stream(rows, dates, formulas, options.date1904),
                         options.sector_size);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace anaf::fixtures
