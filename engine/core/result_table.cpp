// SPDX-License-Identifier: MIT
#include <anaf/result_table.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "core/display_width.h"

namespace anaf {

namespace {

// Node-based, so the strings never move: a ColumnName may keep a pointer to one.
const std::string* intern(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_set<std::string> names;
    std::lock_guard lock(mutex);
    // For a name already present, emplace returns the existing element, so equal names always give
    // the same address. Nothing is ever erased from the set, which keeps that address good; the
    // lock lets several threads intern at once.
    return &*names.emplace(name).first;
}

// One line per row: a line break or tab inside a cell (Alt+Enter in a workbook) shows as a blank.
std::string single_line(std::string s) {
    // The c >= 0 test keeps the bytes of multi-byte UTF-8 characters, which are negative where
    // char is signed and would otherwise be blanked.
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c >= 0 && c < 0x20; }, ' ');
    return s;
}

}  // namespace

ColumnName::ColumnName(std::string_view name) : name_(intern(name)) {}

// ---- ResultTable ----

RowBlock shared_rows(std::vector<ResultRow> rows) {
    // Must come before the rows' addresses are taken, since shrinking may move them.
    rows.shrink_to_fit();
    const auto owner = std::make_shared<const std::vector<ResultRow>>(std::move(rows));
    RowBlock block;
    block.reserve(owner->size());
    for (const ResultRow& row : *owner) {
        // Each pointer refers to one row but shares ownership of the whole vector. One allocation
        // serves all rows, and a single row still held keeps all of them alive.
        block.emplace_back(owner, &row);
    }
    return block;
}

ResultTable ResultTable::from_rows(std::vector<ResultRow> rows) {
    return from_row_ptrs(shared_rows(std::move(rows)));
}

ResultTable ResultTable::from_row_ptrs(RowBlock rows) {
    // Going through the builder gives the columns in the order the rows first show them.
    TableBuilder builder;
    builder.append(std::move(rows));
    return builder.snapshot();
}

void ResultTable::set_columns(std::vector<ColumnName> columns) {
    // A new index is built instead of changing the old one, because tables made by head() or by
    // copying share it.
    auto index = std::make_shared<std::unordered_map<ColumnName, std::size_t, ColumnNameHash>>();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // For a name listed twice, emplace keeps the first position, so row_cells() fills that
        // column and leaves the later one empty.
        index->emplace(columns[i], i);
    }
    columns_ = std::move(columns);
    index_ = std::move(index);
}

bool ResultTable::has_column(const ColumnName& name) const {
    return index_ && index_->count(name) > 0;
}

const ResultRow& ResultTable::row(std::size_t i) const {
    // ends_ holds the running row count after each block. With ends {3, 5}, row 3 lands in block
    // 1, which starts at 3, so it is that block's element 0. An index past the last row selects no
    // block, and at() throws.
    const auto it = std::upper_bound(ends_.begin(), ends_.end(), i);
    const std::size_t b = static_cast<std::size_t>(it - ends_.begin());
    const std::size_t start = b == 0 ? 0 : ends_[b - 1];
    return *(*blocks_.at(b))[i - start];
}

CellValue ResultTable::cell(std::size_t r, const ColumnName& column) const {
    // A column left out by select() reads as empty here even though the row still holds it.
    if (!has_column(column)) {
        return {};
    }
    return row(r).get(column);
}

void ResultTable::row_cells(std::size_t i, std::vector<CellView>& out) const {
    // Columns the row lacks stay empty, and a vector reused from row to row keeps no old cells.
    // The views may point into the row's own buffer, so they must not outlive it.
    out.assign(columns_.size(), CellView());
    if (!index_) {
        return;
    }
    row(i).for_each([&](const ColumnName& name, CellView value) {
        const auto it = index_->find(name);
        if (it != index_->end()) {
            out[it->second] = value;
        }
    });
}

ResultTable ResultTable::select(const std::vector<ColumnName>& names) const {
    // The copy shares the row blocks; only the columns change. A name that no row has becomes a
    // column of empty cells.
    ResultTable t = *this;
    t.set_columns(names);
    return t;
}

ResultTable ResultTable::head(std::size_t n) const {
    ResultTable t;
    t.columns_ = columns_;
    t.index_ = index_;
    std::size_t taken = 0;
    for (std::size_t b = 0; b < blocks_.size() && taken < n; ++b) {
        const RowBlock& block = *blocks_[b];
        // Blocks that fit whole are shared, and only the last one may be cut by copying its row
        // pointers. With blocks of 3 and 4 rows and n = 5, the first is shared, two pointers are
        // copied, and the ends are 3 and 5.
        if (taken + block.size() <= n) {
            t.blocks_.push_back(blocks_[b]);
            taken += block.size();
        } else {
            const auto part = static_cast<std::ptrdiff_t>(n - taken);
            t.blocks_.push_back(
                std::make_shared<const RowBlock>(block.begin(), block.begin() + part));
            taken = n;
        }
        t.ends_.push_back(taken);
    }
    return t;
}

ResultTable ResultTable::reorder_first(const std::vector<ColumnName>& first) const {
    std::vector<ColumnName> order;
    for (const auto& c : first) {
        // Requested names the table doesn't have are dropped here, as select() would add them as
        // empty columns.
        if (has_column(c)) {
            order.push_back(c);
        }
    }
    for (const auto& c : columns_) {
        if (std::find(first.begin(), first.end(), c) == first.end()) {
            order.push_back(c);
        }
    }
    return select(order);
}

std::string ResultTable::to_text() const {
    const std::size_t ncols = columns_.size();
    std::vector<std::vector<std::string>> lines;
    lines.reserve(row_count() + 1);
    std::vector<std::string> header;
    for (const auto& c : columns_) {
        header.push_back(c.str());
    }
    lines.push_back(std::move(header));
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < row_count(); ++r) {
        row_cells(r, cells);
        std::vector<std::string> line;
        for (const CellView& v : cells) {
            line.push_back(single_line(text_form(v)));
        }
        lines.push_back(std::move(line));
    }
    // Widths need every line, header included, so all texts are built before any is padded. Each
    // width is the column's maximum, which keeps the padding subtraction below from going under
    // zero.
    std::vector<std::size_t> width(ncols, 0);
    for (const auto& line : lines) {
        for (std::size_t c = 0; c < ncols; ++c) {
            width[c] = std::max(width[c], display_width(line[c]));
        }
    }
    std::string out;
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < ncols; ++c) {
            if (c > 0) {
                text += "  ";
            }
            text += line[c];
            text.append(width[c] - display_width(line[c]), ' ');
        }
        // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text;
        out += '\n';
    }
    return out;
}

// ---- TableBuilder ----

void TableBuilder::append(RowBlock rows) {
    bool new_columns = false;
    for (const auto& r : rows) {
        // A row with the same names as the one before it can't bring a new column, so its cells
        // needn't be walked.
        if (last_ && r->same_names(*last_)) {
            continue;  // a bulk run's rows are nearly all of one shape
        }
        last_ = r;
        r->for_each([&](const ColumnName& name, CellView) {
            // The set decides whether a name is new, and columns_ keeps the order of first
            // appearance.
            if (seen_.emplace(name, columns_.size()).second) {
                columns_.push_back(name);
                new_columns = true;
            }
        });
    }
    // The second test gives a table without any columns an index too, even when the first block is
    // empty.
    if (new_columns || !table_.index_) {
        table_.set_columns(columns_);
    }
    // Taken before the move below, which empties rows. ends_ and blocks_ must grow together, as
    // row() uses a position in one to index the other.
    const std::size_t end = table_.row_count() + rows.size();
    table_.blocks_.push_back(std::make_shared<const RowBlock>(std::move(rows)));
    table_.ends_.push_back(end);
}

}  // namespace anaf
