// SPDX-License-Identifier: MIT
#include <anaf/result_table.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "core/display_width.h"
#include "core/shared_texts.h"

namespace anaf {

namespace {

// Node-based, so the strings never move: a ColumnName may keep a pointer to one.
const std::string* intern(std::string_view name) {
    static std::mutex mutex;
    static std::unordered_set<std::string> names;
    std::lock_guard lock(mutex);
    return &*names.emplace(name).first;
}

// One line per row: a line break or tab inside a cell (Alt+Enter in a workbook) shows as a blank.
std::string single_line(std::string s) {
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c >= 0 && c < 0x20; }, ' ');
    return s;
}

}  // namespace

ColumnName::ColumnName(std::string_view name) : name_(intern(name)) {}

// ---- RowLayout ----

// The names of a row's own cells, in order. Layouts are interned as a tree: appending a name
// to a layout always gives the same child, so all rows built the same way share one layout,
// and a layout is compared by its address. They live as long as the process: a program makes
// only a handful of row shapes.
class RowLayout {
  public:
    static const RowLayout* root() {
        static const RowLayout* const empty = new RowLayout({});
        return empty;
    }

    const std::vector<ColumnName>& names() const { return names_; }

    std::optional<std::size_t> position(const ColumnName& name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    const RowLayout* with(const ColumnName& name) const {
        std::lock_guard lock(mutex_);
        for (const auto& [child_name, child] : children_) {
            if (child_name == name) {
                return child;
            }
        }
        auto names = names_;
        names.push_back(name);
        const RowLayout* child = new RowLayout(std::move(names));
        children_.emplace_back(name, child);
        return child;
    }

  private:
    explicit RowLayout(std::vector<ColumnName> names) : names_(std::move(names)) {}

    std::vector<ColumnName> names_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<ColumnName, const RowLayout*>> children_;
};

namespace {

enum CellKind : std::uint32_t { EMPTY, BOOLEAN, SMALL_INT, WIDE_INT, DECIMAL, TEXT, SHARED_TEXT };
constexpr std::uint32_t KIND_BITS = 3;
constexpr std::uint32_t KIND_MASK = (1u << KIND_BITS) - 1;
constexpr std::size_t MAX_TEXT = (std::size_t{1} << (32 - KIND_BITS)) - 1;

}  // namespace

// ---- ResultRow ----

ResultRow::ResultRow() : layout_(RowLayout::root()), hidden_(RowLayout::root()) {}

ResultRow ResultRow::extending(std::shared_ptr<const ResultRow> base,
                               const std::vector<ColumnName>& hidden) {
    ResultRow row;
    row.base_ = std::move(base);
    for (const auto& name : hidden) {
        row.hidden_ = row.hidden_->with(name);
    }
    return row;
}

ResultRow::Cell ResultRow::stored(CellView value) {
    const auto at_end = [&](std::size_t extra) {
        if (texts_.size() + extra > UINT32_MAX) {
            throw std::length_error("a result row holds more than 4 GiB of text");
        }
        return static_cast<std::uint32_t>(texts_.size());
    };
    const auto raw = [&](CellKind kind, const void* bytes) {
        const Cell cell{kind, at_end(8)};
        texts_.append(static_cast<const char*>(bytes), 8);
        return cell;
    };
    switch (value.kind()) {
        case CellView::Kind::boolean:
            return {BOOLEAN, value.as_bool() ? 1u : 0u};
        case CellView::Kind::integer: {
            const std::int64_t n = value.as_int();
            if (n >= INT32_MIN && n <= INT32_MAX) {
                return {SMALL_INT, static_cast<std::uint32_t>(static_cast<std::int32_t>(n))};
            }
            return raw(WIDE_INT, &n);
        }
        case CellView::Kind::decimal: {
            const double d = value.as_double();
            return raw(DECIMAL, &d);
        }
        case CellView::Kind::text: {
            const std::string_view text = value.as_text();
            if (text.size() > MAX_TEXT) {
                throw std::length_error("a result cell holds more than 512 MiB of text");
            }
            const Cell cell{TEXT | static_cast<std::uint32_t>(text.size() << KIND_BITS),
                            at_end(text.size() + 1)};
            texts_.append(text);
            texts_.push_back('\0');
            return cell;
        }
        case CellView::Kind::empty:
            break;
    }
    return {EMPTY, 0};
}

CellView ResultRow::view(Cell cell) const {
    const char* at = texts_.data() + cell.data;
    switch (cell.tag & KIND_MASK) {
        case BOOLEAN:
            return CellView(cell.data != 0);
        case SMALL_INT:
            return CellView(std::int64_t{static_cast<std::int32_t>(cell.data)});
        case WIDE_INT: {
            std::int64_t n = 0;
            std::memcpy(&n, at, sizeof n);
            return CellView(n);
        }
        case DECIMAL: {
            double d = 0.0;
            std::memcpy(&d, at, sizeof d);
            return CellView(d);
        }
        case TEXT:
            return CellView::of_text(std::string_view(at, cell.tag >> KIND_BITS));
        case SHARED_TEXT:
            return CellView::of_text(
                std::string_view(shared_texts::text(cell.data), cell.tag >> KIND_BITS));
        default:
            return {};
    }
}

void ResultRow::push(const ColumnName& name, Cell cell) {
    cells_.push_back(cell);
    layout_ = layout_->with(name);
}

void ResultRow::append(const ColumnName& name, CellView value) {
    push(name, stored(value));
}

void ResultRow::append(const ColumnName& name, const CellValue& value) {
    append(name, CellView(value));
}

void ResultRow::append_text(const ColumnName& name, std::string_view text) {
    // The view only needs the NUL once stored; stored() copies the bytes and adds one.
    append(name, CellView::of_text(text));
}

void ResultRow::append_shared_text(const ColumnName& name, std::string_view text) {
    if (const auto id = shared_texts::intern(text)) {
        push(name, {SHARED_TEXT | static_cast<std::uint32_t>(text.size() << KIND_BITS), *id});
        return;
    }
    append_text(name, text);
}

void ResultRow::set(const ColumnName& name, const CellValue& value) {
    if (const auto at = layout_->position(name)) {
        cells_[*at] = stored(CellView(value));  // a replaced text's old bytes stay unused
        return;
    }
    append(name, value);
}

void ResultRow::reserve(std::size_t cells, std::size_t text_bytes) {
    cells_.reserve(cells);
    texts_.reserve(text_bytes);
}

void ResultRow::shrink_to_fit() {
    cells_.shrink_to_fit();
    texts_.shrink_to_fit();
}

std::size_t ResultRow::own_bytes() const {
    const std::size_t texts = texts_.capacity() > 15 ? texts_.capacity() + 1 : 0;
    return cells_.capacity() * sizeof(Cell) + texts;
}

bool ResultRow::shows_from_base(const ColumnName& name) const {
    return !hidden_->position(name) && !layout_->position(name);
}

std::optional<CellView> ResultRow::find(const ColumnName& name) const {
    if (const auto at = layout_->position(name)) {
        return own_cell(*at);
    }
    if (base_ && shows_from_base(name)) {
        return base_->find(name);
    }
    return std::nullopt;
}

CellValue ResultRow::get(const ColumnName& name) const {
    const auto v = find(name);
    return v ? v->value() : CellValue();
}

void ResultRow::for_each(const std::function<void(const ColumnName&, CellView)>& f) const {
    const auto& names = layout_->names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        f(names[i], own_cell(i));
    }
    if (!base_) {
        return;
    }
    base_->for_each([&](const ColumnName& name, CellView value) {
        if (shows_from_base(name)) {
            f(name, value);
        }
    });
}

std::vector<ColumnName> ResultRow::keys() const {
    std::vector<ColumnName> out;
    for_each([&](const ColumnName& name, CellView) { out.push_back(name); });
    return out;
}

std::size_t ResultRow::size() const {
    std::size_t n = 0;
    for_each([&](const ColumnName&, CellView) { ++n; });
    return n;
}

// ---- ResultTable ----

ResultTable ResultTable::from_rows(std::vector<ResultRow> rows) {
    RowBlock block;
    block.reserve(rows.size());
    for (auto& r : rows) {
        block.push_back(std::make_shared<const ResultRow>(std::move(r)));
    }
    return from_row_ptrs(std::move(block));
}

ResultTable ResultTable::from_row_ptrs(RowBlock rows) {
    TableBuilder builder;
    builder.append(std::move(rows));
    return builder.snapshot();
}

void ResultTable::set_columns(std::vector<ColumnName> columns) {
    auto index = std::make_shared<std::unordered_map<ColumnName, std::size_t, ColumnNameHash>>();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        index->emplace(columns[i], i);
    }
    columns_ = std::move(columns);
    index_ = std::move(index);
}

bool ResultTable::has_column(const ColumnName& name) const {
    return index_ && index_->count(name) > 0;
}

const ResultRow& ResultTable::row(std::size_t i) const {
    const auto it = std::upper_bound(ends_.begin(), ends_.end(), i);
    const std::size_t b = static_cast<std::size_t>(it - ends_.begin());
    const std::size_t start = b == 0 ? 0 : ends_[b - 1];
    return *(*blocks_.at(b))[i - start];
}

CellValue ResultTable::cell(std::size_t r, const ColumnName& column) const {
    if (!has_column(column)) {
        return {};
    }
    return row(r).get(column);
}

void ResultTable::row_cells(std::size_t i, std::vector<CellView>& out) const {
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
        r->for_each([&](const ColumnName& name, CellView) {
            if (seen_.emplace(name, columns_.size()).second) {
                columns_.push_back(name);
                new_columns = true;
            }
        });
    }
    if (new_columns || !table_.index_) {
        table_.set_columns(columns_);
    }
    const std::size_t end = table_.row_count() + rows.size();
    table_.blocks_.push_back(std::make_shared<const RowBlock>(std::move(rows)));
    table_.ends_.push_back(end);
}

}  // namespace anaf
