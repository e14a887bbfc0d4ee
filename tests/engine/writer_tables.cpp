// SPDX-License-Identifier: MIT
#include "writer_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include "bench_data.h"

namespace anaf::test {

namespace fs = std::filesystem;

namespace {

// Builds the named tables in a fixed order: one from the benchmark generator, one of hand-picked
// edge values, then one for each regular file under the corpus folder. A corpus file is read
// whole, cut into lines and cells, and each cell below the header gets its type from its spelling.
// Lines and cells are views into the bytes given to table_from_bytes, which must stay unchanged
// until the rows are built.
constexpr std::size_t BENCH_CODES = 1000;
// Counts data rows only; with the header, at most 401 lines are read.
constexpr std::size_t MAX_ROWS = 400;
constexpr std::size_t MAX_COLUMNS = 40;

CellValue guess_cell(std::string_view s) {
    if (s.empty()) {
        return CellValue();
    }
    if (s == "TRUE" || s == "FALSE") {
        return CellValue(s == "TRUE");
    }
    // Whole numbers are tried first, so "12" becomes an integer and not 12.0. The check on r.ptr
    // refuses partial matches such as "12abc". A value past the int64 range, such as
    // 9223372036854775808, fails here and is tried as a decimal.
    std::int64_t n = 0;
    if (const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        return CellValue(n);
    }
    // Exponents and the spellings "inf" and "nan" also parse here; "1e999" is out of range and
    // stays text.
    double d = 0;
    if (const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        return CellValue(d);
    }
    return CellValue(std::string(s));
}

std::vector<std::string_view> split_cells(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    // The end of the line counts as a separator, so "a,,b" gives three cells and an empty line
    // gives one empty cell.
    for (std::size_t i = 0; i <= line.size() && cells.size() < MAX_COLUMNS; ++i) {
        if (i == line.size() || line[i] == ',' || line[i] == '\t') {
            cells.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return cells;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whole and decimal numbers at the edges of what a sheet keeps, booleans, empty cells and
// texts a spreadsheet must not take for anything else.
ResultTable edge_table() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<CellValue> values = {
        CellValue(0),
        CellValue(-1),
        CellValue(std::int64_t{9007199254740992}),
        CellValue(std::numeric_limits<std::int64_t>::max()),
        CellValue(std::numeric_limits<std::int64_t>::min()),
        CellValue(0.1),
        CellValue(-0.0),
        CellValue(1e300),
        CellValue(5e-324),
        CellValue(2.0 / 3.0),
        CellValue(123456789.123456789),
        CellValue(nan),
        CellValue(inf),
        CellValue(-inf),
        CellValue(true),
        CellValue(false),
        CellValue(),
        CellValue(""),
        CellValue("0012"),
        CellValue("=SUM(A1:A2)"),
        CellValue("TRUE"),
        CellValue(" spaced "),
        CellValue("linie\nnouă\r\n"),
        CellValue("Ștefan & <Ilfov> \"ț\""),
        CellValue("_x0041_ _x00"),
        CellValue(std::string("\x01\x7F\xEF\xBF\xBE\xFF", 6)),
        CellValue(std::string(33000, 'x')),
    };
    std::vector<ResultRow> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ResultRow row;
        row.append("Nr", static_cast<std::int64_t>(i));
        row.append("Valoare", values[i]);
        row.append("Text", text_form(values[i]));
        rows.push_back(std::move(row));
    }
    return ResultTable::from_rows(std::move(rows));
}

}  // namespace

ResultTable table_from_bytes(const std::string& bytes) {
    std::vector<std::string_view> lines;
    std::string_view rest(bytes);
    while (!rest.empty() && lines.size() < MAX_ROWS + 1) {
        // Without a newline, find returns npos and the clamp makes the line run to the end. For
        // "a\nb" the rest goes from 3 bytes to 1 to 0; a trailing newline adds no empty line.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (lines.empty()) {
        return ResultTable();
    }
    std::vector<ColumnName> names;
    const auto header = split_cells(lines.front());
    for (std::size_t c = 0; c < header.size(); ++c) {
        // The position keeps names distinct when header cells repeat: "a,a" gives "C1 a" and "C2
        // a".
        std::string name = "C";
        name += std::to_string(c + 1);
        name += ' ';
        name += header[c];
        names.emplace_back(name);
    }
    std::vector<ResultRow> rows;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const auto cells = split_cells(lines[r]);
        ResultRow row;
        for (std::size_t c = 0; c < cells.size() && c < names.size(); ++c) {
            row.append(names[c], guess_cell(cells[c]));
        }
        rows.push_back(std::move(row));
    }
    // Short rows append only the cells they have, and a header alone leaves no row to name a
    // column, so the full list of names is passed on here.
    return ResultTable::from_rows(std::move(rows)).select(names);
}

std::vector<NamedTable> writer_tables(const fs::path& fuzz_corpus) {
    std::vector<NamedTable> tables;
    tables.push_back(
        {"bench_results", bench::make_result_table(bench::make_input_rows(BENCH_CODES))});
    tables.push_back({"edge_cells", edge_table()});
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fuzz_corpus)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting the paths keeps the tables' order
    // repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string name =
            "corpus_" + file.parent_path().filename().string() + "_" + file.filename().string();
        tables.push_back({name, table_from_bytes(read_bytes(file))});
    }
    return tables;
}

}  // namespace anaf::test
