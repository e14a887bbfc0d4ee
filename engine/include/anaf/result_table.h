// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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
    ColumnName(const std::string& name) : ColumnName(std::string_view(name)) {}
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

// One row: an insertion-ordered map from column name to value. A row may extend a shared
// base row: its own cells come first, then the base's cells minus the hidden ones. The bulk
// check uses this so that an output row shares the service row it was made from.
class ResultRow {
  public:
    struct Entry {
        ColumnName name;
        CellValue value;
    };

    ResultRow() = default;
    static ResultRow extending(std::shared_ptr<const ResultRow> base,
                               std::vector<ColumnName> hidden);

    // Replaces the value of an own cell, or appends a new cell (which then shadows the base).
    void set(const ColumnName& name, CellValue value);
    // Appends a cell whose name the row does not hold yet (unchecked, for building rows).
    void append(const ColumnName& name, CellValue value) {
        own_.push_back({name, std::move(value)});
    }
    void reserve(std::size_t n) { own_.reserve(n); }
    const CellValue* find(const ColumnName& name) const;
    CellValue get(const ColumnName& name) const;
    bool contains(const ColumnName& name) const { return find(name) != nullptr; }
    std::vector<ColumnName> keys() const;
    std::size_t size() const;

    // Calls f(name, value) for every cell, in order.
    void for_each(const std::function<void(const ColumnName&, const CellValue&)>& f) const;

  private:
    bool shows_from_base(const ColumnName& name) const;

    std::vector<Entry> own_;
    std::shared_ptr<const ResultRow> base_;
    std::vector<ColumnName> hidden_;
};

using RowPtr = std::shared_ptr<const ResultRow>;
using RowBlock = std::vector<RowPtr>;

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
    // Fills `out` with one pointer per column (nullptr where the row has no cell).
    void row_cells(std::size_t i, std::vector<const CellValue*>& out) const;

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
};

}  // namespace anaf
