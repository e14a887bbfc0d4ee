// SPDX-License-Identifier: MIT
// write_workbook on a table the bytes describe, then the workbook read back by our reader:
// every cell comes back as the writer promises (numbers as the same double, booleans as
// "True"/"False", texts unchanged up to the cell limit, empty cells and empty texts empty),
// in its column, in its row; the header row holds the column names.
//
// Input: the first byte gives the number of columns (1 to 8); then cells, row by row, each
// a kind byte and what the kind needs: 0 empty, 1 a boolean (a byte), 2 a whole number and
// 3 a decimal (8 bytes each, any bits: infinities and NaN too), 4 a text (a length byte and
// that many bytes), 5 a long text (a byte repeated 4,000 times a length byte).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <anaf/result_table.h>
#include <anaf/workbook.h>

#include "fuzz_check.h"
#include "workbook/sheet_readers.h"
#include "workbook/xlsx/sheet_stream_writer.h"
#include "workbook/xlsx/xml_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace anaf;

class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    template <typename T>
    T raw() {
        T value{};
        const std::size_t n = std::min(sizeof value, size_ - std::min(at_, size_));
        std::memcpy(&value, data_ + at_, n);
        at_ += sizeof value;
        return value;
    }
    std::string text(std::size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

CellValue next_cell(Bytes& in) {
    switch (in.byte() % 6) {
        case 1:
            return CellValue((in.byte() & 1) != 0);
        case 2:
            return CellValue(in.raw<std::int64_t>());
        case 3:
            return CellValue(in.raw<double>());
        case 4:
            return CellValue(in.text(in.byte()));
        case 5:
            return CellValue(std::string(4000u * in.byte(), static_cast<char>(in.byte())));
        default:
            return CellValue();
    }
}

// What our reader gives back for a cell the writer wrote.
CellValue read_back(const CellValue& v) {
    if (v.is_bool()) {
        return CellValue(v.as_bool() ? "True" : "False");
    }
    if (v.is_int()) {
        return CellValue(static_cast<double>(v.as_int()));
    }
    if (v.is_double() && !std::isfinite(v.as_double())) {
        return CellValue(text_form(v));
    }
    if (v.is_text()) {
        const std::string stored = detail::unescape_ooxml(detail::storable_text(v.as_text()));
        return stored.empty() ? CellValue() : CellValue(stored);
    }
    return v;
}

detail::SheetColumns read_all(const fs::path& path) {
    detail::FilePtr file(std::fopen(path.c_str(), "rb"));
    FUZZ_CHECK(file != nullptr);
    return detail::read_xlsx_columns(std::move(file), [](const std::vector<CellValue>& header) {
        std::vector<std::optional<std::size_t>> all;
        for (std::size_t c = 0; c < header.size(); ++c) {
            all.emplace_back(c);
        }
        return all;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::size_t width = 1 + in.byte() % 8;
    std::vector<ColumnName> names;
    for (std::size_t c = 0; c < width; ++c) {
        names.emplace_back(std::to_string(c) + "\x01_x0041_ș");
    }
    std::vector<ResultRow> rows;
    std::vector<std::vector<CellValue>> expected;
    while (!in.empty()) {
        ResultRow row;
        expected.emplace_back();
        for (std::size_t c = 0; c < width; ++c) {
            const CellValue v = next_cell(in);
            row.append(names[c], v);
            expected.back().push_back(read_back(v));
        }
        rows.push_back(std::move(row));
    }
    // The reader stops at the last row that holds a value.
    while (!expected.empty() && std::all_of(expected.back().begin(), expected.back().end(),
                                            [](const CellValue& v) { return v.is_empty(); })) {
        expected.pop_back();
    }

    const fs::path path =
        fs::temp_directory_path() / ("fuzz_xlsx_writer_" + std::to_string(::getpid()) + ".xlsx");
    write_workbook(ResultTable::from_rows(std::move(rows)).select(names), path);
    const auto sheet = read_all(path);
    fs::remove(path);

    FUZZ_CHECK(sheet.header.size() == width);
    for (std::size_t c = 0; c < width; ++c) {
        FUZZ_CHECK(sheet.header[c] == read_back(CellValue(names[c].str())));
    }
    FUZZ_CHECK(sheet.row_count() == expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            FUZZ_CHECK(sheet.cells[r * width + c] == expected[r][c]);
        }
    }
    return 0;
}
