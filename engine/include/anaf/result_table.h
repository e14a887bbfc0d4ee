// SPDX-License-Identifier: MIT
// Result rows and tables. Failures: ResultTable::row, cell and row_cells throw
// std::out_of_range for a row index not below row_count(); a row's cells throw
// std::length_error when one row would hold more than 4 GiB of text or one cell more than
// 512 MiB. Anything that allocates may throw std::bad_alloc; nothing else here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <anaf/cell_value.h>

namespace anaf {

// A column name, interned: every ColumnName with the same text shares one string, so rows
// store a pointer rather than a copy and names compare in constant time.
class ColumnName {
  public:
    ColumnName(std::string_view name);
    ColumnName(const std::string& name) : ColumnName(std::string_view{name}) {}
    ColumnName(const char* name) : ColumnName(std::string_view(name)) {}

    const std::string& str() const { return *name_; }
    bool operator==(const ColumnName& other) const { return name_ == other.name_; }
    std::size_t hash() const { return std::hash<const void*>()(name_); }

  private:
    const std::string* name_;
};

struct ColumnNameHash {
    std::size_t operator()(const ColumnName& c) const { return c.hash(); }
};

class RowLayout;

namespace detail {
class RowBuilder;
// A row's encoded cells: malloc'd, grown by half, copied with the row. Only the engine reads
// or writes them (core/row_builder.h).
struct RowBuffer {
    char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
};
}  // namespace detail

// One row: an insertion-ordered map from column name to value. A row may extend a shared
// base row: its own cells come first, then the base's cells minus the hidden ones. The bulk
// check uses this so that an output row shares the service row it was made from.
//
// Stored compactly: the column names live once in a layout shared by every row with the
// same names in the same order, and the cells lie end to end in one buffer of the row's own,
// each a tag byte and what its kind needs (a variable-length number, a length and the text
// with a NUL after it, or the number of a text kept once for the process).
class ResultRow {
  public:
    ResultRow();
    ResultRow(const ResultRow& other);
    ResultRow& operator=(const ResultRow& other);
    ResultRow(ResultRow&& other) noexcept;
    ResultRow& operator=(ResultRow&& other) noexcept;
    ~ResultRow();
    static ResultRow extending(std::shared_ptr<const ResultRow> base,
                               const std::vector<ColumnName>& hidden);

    // Replaces the value of an own cell, or appends a new cell (which then shadows the base).
    void set(const ColumnName& name, const CellValue& value);
    // Appends a cell whose name the row does not hold yet (unchecked, for building rows).
    void append(const ColumnName& name, const CellValue& value);
    void append(const ColumnName& name, CellView value);
    void append_text(const ColumnName& name, std::string_view text);
    // Gives back the room growth left unused.
    void shrink_to_fit();

    std::optional<CellView> find(const ColumnName& name) const;
    CellValue get(const ColumnName& name) const;
    bool contains(const ColumnName& name) const { return find(name).has_value(); }
    std::vector<ColumnName> keys() const;
    std::size_t size() const;

    // Calls f(name, value) for every cell, in order.
    void for_each(const std::function<void(const ColumnName&, CellView)>& f) const;

    // Whether both rows have the same column names in the same order (without comparing them
    // one by one when the rows were built alike).
    bool same_names(const ResultRow& other) const;

  private:
    friend class detail::RowBuilder;

    template <typename Encode>
    void append_encoded(const ColumnName& name, Encode&& encode_cell);
    // The offset of own cell `i`, and of the cell after the one at `offset`.
    std::size_t offset_of(std::size_t i) const;
    std::size_t next(std::size_t offset) const;
    CellView decode(std::size_t offset) const;
    bool shows_from_base(const ColumnName& name) const;

    const RowLayout* layout_;  // the own cells' names, in order, and the base's hidden ones
    detail::RowBuffer bytes_;
    std::shared_ptr<const ResultRow> base_;
};

using RowPtr = std::shared_ptr<const ResultRow>;
using RowBlock = std::vector<RowPtr>;

// The rows kept together in one allocation that lives while any of their pointers does: a
// pointer per row without an allocation (and a control block) per row.
RowBlock shared_rows(std::vector<ResultRow> rows);

// Column names plus rows. Rows are immutable and shared, so copying a table, selecting
// columns or taking its head never copies a cell.
class ResultTable {
  public:
    ResultTable() = default;
    static ResultTable from_rows(std::vector<ResultRow> rows);
    static ResultTable from_row_ptrs(RowBlock rows);

    const std::vector<ColumnName>& columns() const { return columns_; }
    bool has_column(const ColumnName& name) const;
    std::size_t row_count() const { return ends_.empty() ? 0 : ends_.back(); }
    // No rows or no columns.
    bool empty() const { return row_count() == 0 || columns_.empty(); }

    const ResultRow& row(std::size_t i) const;
    CellValue cell(std::size_t row, const ColumnName& column) const;
    // Fills `out` with one view per column (empty where the row has no cell).
    void row_cells(std::size_t i, std::vector<CellView>& out) const;

    // The named columns in the given order; names the table lacks give empty cells.
    ResultTable select(const std::vector<ColumnName>& names) const;
    ResultTable head(std::size_t n) const;
    // `first` (those present) before every other column, the rest in their order.
    ResultTable reorder_first(const std::vector<ColumnName>& first) const;

    // Plain-text table: a line of column names, then one line per row, each column
    // left-justified and padded to one width, two blanks between columns.
    std::string to_text() const;

  private:
    friend class TableBuilder;
    void set_columns(std::vector<ColumnName> columns);

    std::vector<ColumnName> columns_;
    std::shared_ptr<const std::unordered_map<ColumnName, std::size_t, ColumnNameHash>> index_;
    std::vector<std::shared_ptr<const RowBlock>> blocks_;
    std::vector<std::size_t> ends_;  // cumulative row count after each block
};

// Grows a table block by block. Each snapshot costs time in proportion to the rows added
// since the last one (plus one pointer per block), not to the whole table.
class TableBuilder {
  public:
    void append(RowBlock rows);
    ResultTable snapshot() const { return table_; }
    std::size_t row_count() const { return table_.row_count(); }

  private:
    ResultTable table_;
    std::vector<ColumnName> columns_;
    std::unordered_map<ColumnName, std::size_t, ColumnNameHash> seen_;
    RowPtr last_;  // the last row whose names were taken in
};

}  // namespace anaf
