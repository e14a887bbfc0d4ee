// SPDX-License-Identifier: MIT
#include "write_sketch.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace anaf::bench {

namespace {

// Turns a result table into sheet XML in one growing string and compresses that string to disk
// piece by piece. write_sheet_sketch builds each row through append_cell and hands the string to
// Deflate::put once it has reached this size at the end of a row; a last put with the closing tags
// ends the stream. The same constant sizes the buffer for compressed bytes, so the text held here
// grows with the longest row, not with the number of rows.
constexpr std::size_t FLUSH_AT = 256 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class Deflate {
  public:
    explicit Deflate(const std::filesystem::path& path)
        : file_(std::fopen(path.c_str(), "wb")), out_(FLUSH_AT) {
        // Negative window bits ask zlib for raw deflate, without its header and checksum. When
        // this throws, ~Deflate does not run, but file_ is already built and closes the file.
        if (!file_ || deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("cannot start the sketch");
        }
    }
    ~Deflate() { deflateEnd(&z_); }
    Deflate(const Deflate&) = delete;
    Deflate& operator=(const Deflate&) = delete;

    void put(const std::string& text, bool last) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        int rc = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again until
        // some room is left over. The last call must also go on until Z_STREAM_END, or the tail of
        // the stream would be missing.
        do {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            std::fwrite(out_.data(), 1, out_.size() - z_.avail_out, file_.get());
        } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
    }

  private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    z_stream z_{};
    std::vector<unsigned char> out_;
};

std::string column_letters(std::size_t column) {
    std::string letters;
    // Letters have no zero digit, hence the minus one in both steps: column 27 starts at c = 28
    // and gives B, then c = 1 gives A, so the result is AB.
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters;
}

template <typename Number>
void append_number(std::string& out, Number n) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
}

void append_cell(std::string& x, const std::string& ref, const CellView& v) {
    // A skipped cell leaves a gap in the row, which does no harm because each written cell carries
    // its own reference.
    if (v.is_empty() || (v.is_text() && v.as_text().empty())) {
        return;
    }
    x += "<c r=\"";
    x += ref;
    if (v.is_text()) {
        x += "\" t=\"inlineStr\"><is><t>";
        append_escaped(x, v.as_text());
        x += "</t></is></c>";
        return;
    }
    x += v.is_bool() ? "\" t=\"b\"><v>" : "\"><v>";
    if (v.is_bool()) {
        x += v.as_bool() ? '1' : '0';
    } else if (v.is_int()) {
        append_number(x, v.as_int());
    } else {
        append_number(x, v.as_double());
    }
    x += "</v></c>";
}

}  // namespace

std::uint64_t write_sheet_sketch(const ResultTable& table, const std::filesystem::path& path) {
    Deflate out(path);
    std::uint64_t bytes = 0;
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::vector<std::string> columns;
    for (std::size_t c = 0; c < table.columns().size(); ++c) {
        columns.push_back(column_letters(c));
    }
    std::vector<CellView> cells;
    std::string ref;
    // Row 0 is the header, so the loop runs one past the table's rows: table row r - 1 lands in
    // sheet row r + 1, and the first data row is number 2.
    for (std::size_t r = 0; r <= table.row_count(); ++r) {
        if (r == 0) {
            cells.clear();
            for (const ColumnName& name : table.columns()) {
                cells.push_back(CellView::of_text(name.str()));
            }
        } else {
            table.row_cells(r - 1, cells);
        }
        const std::string row = std::to_string(r + 1);
        x += "<row r=\"" + row + "\">";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            ref = columns[c];
            ref += row;
            append_cell(x, ref, cells[c]);
        }
        x += "</row>";
        if (x.size() >= FLUSH_AT) {
            bytes += x.size();
            out.put(x, false);
            x.clear();
        }
    }
    x += "</sheetData></worksheet>";
    bytes += x.size();
    out.put(x, true);
    return bytes;
}

}  // namespace anaf::bench
