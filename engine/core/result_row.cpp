// SPDX-License-Identifier: MIT
// ResultRow: a row's cells encoded end to end in one buffer, their names in a shared layout.
#include <anaf/result_table.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/row_builder.h"
#include "core/shared_texts.h"

namespace anaf {

// ---- RowLayout ----

// The names of a row's own cells, in order, and the names it hides of its base. Layouts are
// interned as a tree: adding a name to a layout always gives the same child, so all rows
// built the same way share one layout, and a layout is compared by its address. They live as
// long as the process: a program makes only a handful of row shapes.
class RowLayout {
  public:
    static const RowLayout* root() {
        static const RowLayout* const empty = new RowLayout({}, {});
        return empty;
    }

    const std::vector<ColumnName>& names() const { return names_; }

    std::optional<std::size_t> position(const ColumnName& name) const {
        return position_in(names_, name);
    }
    bool hides(const ColumnName& name) const { return position_in(hidden_, name).has_value(); }

    // This layout with `name` appended to the own cells' names, or to the hidden names.
    const RowLayout* with(const ColumnName& name) const { return child(name, false); }
    const RowLayout* hiding(const ColumnName& name) const { return child(name, true); }

  private:
    struct Child {
        ColumnName name;
        bool hidden;
        const RowLayout* layout;
    };

    RowLayout(std::vector<ColumnName> names, std::vector<ColumnName> hidden)
        : names_(std::move(names)), hidden_(std::move(hidden)) {}

    static std::optional<std::size_t> position_in(const std::vector<ColumnName>& names,
                                                  const ColumnName& name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    const RowLayout* child(const ColumnName& name, bool hidden) const {
        std::lock_guard lock(mutex_);
        for (const Child& c : children_) {
            if (c.name == name && c.hidden == hidden) {
                return c.layout;
            }
        }
        auto names = names_;
        auto hidden_names = hidden_;
        (hidden ? hidden_names : names).push_back(name);
        const RowLayout* layout = new RowLayout(std::move(names), std::move(hidden_names));
        children_.push_back({name, hidden, layout});
        return layout;
    }

    std::vector<ColumnName> names_;
    std::vector<ColumnName> hidden_;
    mutable std::mutex mutex_;
    mutable std::vector<Child> children_;
};

// ---- The cell encoding ----
//
// A cell is a tag byte, its kind in the low three bits, then:
//   EMPTY_CELL, FALSE_CELL, TRUE_CELL, BLANK_TEXT_CELL  nothing more
//   INTEGER_CELL      the number, zigzag-coded, 7 bits a byte (1 to 10 bytes)
//   DECIMAL_CELL      the double's 8 bytes
//   TEXT_CELL         the length in the tag's upper five bits when below 31 (else 31 there and
//                the rest of the length as a variable-length number), the text, a NUL
//   SHARED_TEXT_CELL  the text's number in the process's store, as a variable-length number
// Most of a company's cells are booleans, dates and short texts, so a row costs about a
// byte more than its texts and their NULs.

namespace {

enum CellKind : unsigned char {
    EMPTY_CELL,
    FALSE_CELL,
    TRUE_CELL,
    INTEGER_CELL,
    DECIMAL_CELL,
    TEXT_CELL,
    SHARED_TEXT_CELL,
    BLANK_TEXT_CELL
};
constexpr unsigned KIND_BITS = 3;
constexpr unsigned char KIND_MASK = (1u << KIND_BITS) - 1;
constexpr std::size_t LONG_TEXT = 31;  // the tag's mark for a length that follows it
constexpr std::size_t MAX_TEXT = (std::size_t{1} << 29) - 1;
constexpr std::size_t MAX_ROW_BYTES = UINT32_MAX;

unsigned char kind_of(char tag) {
    return static_cast<unsigned char>(tag) & KIND_MASK;
}

std::size_t length_in_tag(char tag) {
    return static_cast<unsigned char>(tag) >> KIND_BITS;
}

char tag(CellKind kind, std::size_t upper = 0) {
    return static_cast<char>(kind | (upper << KIND_BITS));
}

// Appends `n` 7 bits a byte, low bits first, the high bit set on all but the last byte.
template <typename Out>
void put_varint(std::uint64_t n, Out& out) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

std::uint64_t get_varint(const char* at, std::size_t& offset) {
    std::uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(at[offset++]);
        n |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return n;
        }
    }
}

std::size_t skip_varint(const char* at, std::size_t offset) {
    while (static_cast<unsigned char>(at[offset]) >= 0x80) {
        ++offset;
    }
    return offset + 1;
}

std::uint64_t zigzag(std::int64_t n) {
    return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

std::int64_t unzigzag(std::uint64_t z) {
    return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

// A text's length: in the tag, or after it. `offset` moves past what it reads.
std::size_t text_length(const char* at, std::size_t& offset) {
    const std::size_t in_tag = length_in_tag(at[offset++]);
    return in_tag < LONG_TEXT ? in_tag : LONG_TEXT + get_varint(at, offset);
}

// ---- a row's buffer ----

// A handle on a row's buffer for the encoding: appends grow it by half.
class Bytes {
  public:
    explicit Bytes(detail::RowBuffer& buffer) : b_(buffer) {}

    const char* data() const { return b_.data; }
    std::size_t size() const { return b_.size; }
    std::size_t capacity() const { return b_.capacity; }

    void reserve(std::size_t n) {
        if (n <= b_.capacity) {
            return;
        }
        if (n > MAX_ROW_BYTES) {
            throw std::length_error("a result row holds more than 4 GiB");
        }
        void* grown = std::realloc(b_.data, n);
        if (!grown) {
            throw std::bad_alloc();
        }
        b_.data = static_cast<char*>(grown);
        b_.capacity = static_cast<std::uint32_t>(n);
    }

    void append(const void* bytes, std::size_t n) {
        if (n == 0) {
            return;
        }
        if (n > b_.capacity - b_.size) {
            const std::size_t needed = std::size_t{b_.size} + n;
            const std::size_t grown = std::size_t{b_.capacity} + b_.capacity / 2;
            reserve(std::min(std::max(needed, std::max<std::size_t>(grown, 16)),
                             std::max(needed, MAX_ROW_BYTES)));
        }
        std::memcpy(b_.data + b_.size, bytes, n);
        b_.size += static_cast<std::uint32_t>(n);
    }

    void push_back(char c) { append(&c, 1); }

    void truncate(std::size_t n) {
        b_.size = static_cast<std::uint32_t>(std::min<std::size_t>(n, b_.size));
    }

    void shrink_to_fit() {
        if (b_.size == b_.capacity) {
            return;
        }
        if (b_.size == 0) {
            release();
            return;
        }
        if (void* shrunk = std::realloc(b_.data, b_.size)) {  // on failure the larger block stays
            b_.data = static_cast<char*>(shrunk);
            b_.capacity = b_.size;
        }
    }

    void release() {
        std::free(b_.data);
        b_ = {};
    }

  private:
    detail::RowBuffer& b_;
};

void encode(CellView value, Bytes out) {
    switch (value.kind()) {
        case CellView::Kind::empty:
            out.push_back(tag(EMPTY_CELL));
            return;
        case CellView::Kind::boolean:
            out.push_back(tag(value.as_bool() ? TRUE_CELL : FALSE_CELL));
            return;
        case CellView::Kind::integer:
            out.push_back(tag(INTEGER_CELL));
            put_varint(zigzag(value.as_int()), out);
            return;
        case CellView::Kind::decimal: {
            const double d = value.as_double();
            out.push_back(tag(DECIMAL_CELL));
            out.append(&d, sizeof d);
            return;
        }
        case CellView::Kind::text:
            break;
    }
    const std::string_view text = value.as_text();
    if (text.empty()) {
        out.push_back(tag(BLANK_TEXT_CELL));
        return;
    }
    if (text.size() > MAX_TEXT) {
        throw std::length_error("a result cell holds more than 512 MiB of text");
    }
    if (text.size() < LONG_TEXT) {
        out.push_back(tag(TEXT_CELL, text.size()));
    } else {
        out.push_back(tag(TEXT_CELL, LONG_TEXT));
        put_varint(text.size() - LONG_TEXT, out);
    }
    out.append(text.data(), text.size());
    out.push_back('\0');
}

}  // namespace

// ---- ResultRow ----

ResultRow::ResultRow() : layout_(RowLayout::root()) {}

ResultRow::ResultRow(const ResultRow& other) : layout_(other.layout_), base_(other.base_) {
    Bytes(bytes_).append(other.bytes_.data, other.bytes_.size);
}

ResultRow& ResultRow::operator=(const ResultRow& other) {
    if (this != &other) {
        ResultRow copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ResultRow::ResultRow(ResultRow&& other) noexcept
    : layout_(other.layout_),
      bytes_(std::exchange(other.bytes_, {})),
      base_(std::move(other.base_)) {
    other.layout_ = RowLayout::root();
}

ResultRow& ResultRow::operator=(ResultRow&& other) noexcept {
    if (this != &other) {
        Bytes(bytes_).release();
        layout_ = std::exchange(other.layout_, RowLayout::root());
        bytes_ = std::exchange(other.bytes_, {});
        base_ = std::move(other.base_);
    }
    return *this;
}

ResultRow::~ResultRow() {
    Bytes(bytes_).release();
}

ResultRow ResultRow::extending(std::shared_ptr<const ResultRow> base,
                               const std::vector<ColumnName>& hidden) {
    ResultRow row;
    row.base_ = std::move(base);
    for (const auto& name : hidden) {
        row.layout_ = row.layout_->hiding(name);
    }
    return row;
}

std::size_t ResultRow::next(std::size_t offset) const {
    const char* at = bytes_.data;
    switch (kind_of(at[offset])) {
        case INTEGER_CELL:
        case SHARED_TEXT_CELL:
            return skip_varint(at, offset + 1);
        case DECIMAL_CELL:
            return offset + 1 + sizeof(double);
        case TEXT_CELL: {
            const std::size_t length = text_length(at, offset);
            return offset + length + 1;
        }
        default:
            return offset + 1;
    }
}

std::size_t ResultRow::offset_of(std::size_t i) const {
    std::size_t offset = 0;
    for (std::size_t k = 0; k < i; ++k) {
        offset = next(offset);
    }
    return offset;
}

CellView ResultRow::decode(std::size_t offset) const {
    const char* at = bytes_.data;
    switch (kind_of(at[offset])) {
        case FALSE_CELL:
            return CellView(false);
        case TRUE_CELL:
            return CellView(true);
        case INTEGER_CELL:
            ++offset;
            return CellView(unzigzag(get_varint(at, offset)));
        case DECIMAL_CELL: {
            double d = 0.0;
            std::memcpy(&d, at + offset + 1, sizeof d);
            return CellView(d);
        }
        case TEXT_CELL: {
            const std::size_t length = text_length(at, offset);
            return CellView::of_text(std::string_view(at + offset, length));
        }
        case SHARED_TEXT_CELL:
            ++offset;
            return CellView::of_text(
                shared_texts::view(static_cast<std::uint32_t>(get_varint(at, offset))));
        case BLANK_TEXT_CELL:
            return CellView::of_text("");
        default:
            return {};
    }
}

// A cell that fails half-way (no memory for its text) must not stay behind as a stray tag.
template <typename Encode>
void ResultRow::append_encoded(const ColumnName& name, Encode&& encode_cell) {
    const std::size_t before = bytes_.size;
    try {
        encode_cell();
    } catch (...) {
        Bytes(bytes_).truncate(before);
        throw;
    }
    layout_ = layout_->with(name);
}

void ResultRow::append(const ColumnName& name, CellView value) {
    append_encoded(name, [&] { encode(value, Bytes(bytes_)); });
}

void ResultRow::append(const ColumnName& name, const CellValue& value) {
    append(name, CellView(value));
}

void ResultRow::append_text(const ColumnName& name, std::string_view text) {
    // The view only needs the NUL once stored; encode() copies the bytes and adds one.
    append(name, CellView::of_text(text));
}

void ResultRow::set(const ColumnName& name, const CellValue& value) {
    const auto at = layout_->position(name);
    if (!at) {
        append(name, value);
        return;
    }
    const std::size_t start = offset_of(*at);
    const std::size_t end = next(start);
    detail::RowBuffer buffer;
    Bytes rebuilt(buffer);
    try {
        rebuilt.reserve(bytes_.size - (end - start) + 16);
        rebuilt.append(bytes_.data, start);
        encode(CellView(value), rebuilt);
        rebuilt.append(bytes_.data + end, bytes_.size - end);
    } catch (...) {
        rebuilt.release();
        throw;
    }
    std::swap(bytes_, buffer);
    rebuilt.release();  // the old cells
}

void ResultRow::shrink_to_fit() {
    Bytes(bytes_).shrink_to_fit();
}

// ---- detail::RowBuilder ----

void detail::RowBuilder::append_shared_text(ResultRow& row, const ColumnName& name,
                                            std::string_view text) {
    if (text.empty()) {
        row.append_text(name, text);
        return;
    }
    if (const auto id = shared_texts::intern(text)) {
        row.append_encoded(name, [&] {
            Bytes out(row.bytes_);
            out.push_back(tag(SHARED_TEXT_CELL));
            put_varint(*id, out);
        });
        return;
    }
    row.append_text(name, text);
}

void detail::RowBuilder::reserve(ResultRow& row, std::size_t bytes) {
    Bytes(row.bytes_).reserve(bytes);
}

std::size_t detail::RowBuilder::own_bytes(const ResultRow& row) {
    return row.bytes_.capacity;
}

bool ResultRow::shows_from_base(const ColumnName& name) const {
    return !layout_->hides(name) && !layout_->position(name);
}

std::optional<CellView> ResultRow::find(const ColumnName& name) const {
    if (const auto at = layout_->position(name)) {
        return decode(offset_of(*at));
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
    std::size_t offset = 0;
    for (const ColumnName& name : names) {
        f(name, decode(offset));
        offset = next(offset);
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

bool ResultRow::same_names(const ResultRow& other) const {
    if (layout_ != other.layout_ || !base_ != !other.base_) {
        return false;
    }
    return !base_ || base_ == other.base_ || base_->same_names(*other.base_);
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

}  // namespace anaf
