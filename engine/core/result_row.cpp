// SPDX-License-Identifier: MIT
// ResultRow: a row's cells encoded end to end in one buffer, their names in a shared layout.
#include <anaf/result_table.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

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

}  // namespace

// ---- ResultRow::Bytes ----

ResultRow::Bytes::Bytes(const Bytes& other) {
    append(other.data_, other.size_);
}

ResultRow::Bytes& ResultRow::Bytes::operator=(const Bytes& other) {
    if (this != &other) {
        Bytes copy(other);
        swap(copy);
    }
    return *this;
}

ResultRow::Bytes::Bytes(Bytes&& other) noexcept {
    swap(other);
}

ResultRow::Bytes& ResultRow::Bytes::operator=(Bytes&& other) noexcept {
    Bytes moved(std::move(other));
    swap(moved);
    return *this;
}

ResultRow::Bytes::~Bytes() {
    std::free(data_);
}

void ResultRow::Bytes::swap(Bytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

void ResultRow::Bytes::reserve(std::size_t n) {
    if (n <= capacity_) {
        return;
    }
    if (n > MAX_ROW_BYTES) {
        throw std::length_error("a result row holds more than 4 GiB");
    }
    void* grown = std::realloc(data_, n);
    if (!grown) {
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(grown);
    capacity_ = static_cast<std::uint32_t>(n);
}

void ResultRow::Bytes::append(const void* bytes, std::size_t n) {
    if (n == 0) {
        return;
    }
    if (n > capacity_ - size_) {
        const std::size_t needed = std::size_t{size_} + n;
        const std::size_t grown = std::size_t{capacity_} + capacity_ / 2;
        reserve(std::min(std::max(needed, std::max<std::size_t>(grown, 16)),
                         std::max(needed, MAX_ROW_BYTES)));
    }
    std::memcpy(data_ + size_, bytes, n);
    size_ += static_cast<std::uint32_t>(n);
}

void ResultRow::Bytes::truncate(std::size_t n) {
    size_ = static_cast<std::uint32_t>(std::min<std::size_t>(n, size_));
}

void ResultRow::Bytes::shrink_to_fit() {
    if (size_ == capacity_) {
        return;
    }
    if (size_ == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    if (void* shrunk = std::realloc(data_, size_)) {  // on failure the larger block stays
        data_ = static_cast<char*>(shrunk);
        capacity_ = size_;
    }
}

// ---- ResultRow ----

ResultRow::ResultRow() : layout_(RowLayout::root()) {}

ResultRow ResultRow::extending(std::shared_ptr<const ResultRow> base,
                               const std::vector<ColumnName>& hidden) {
    ResultRow row;
    row.base_ = std::move(base);
    for (const auto& name : hidden) {
        row.layout_ = row.layout_->hiding(name);
    }
    return row;
}

void ResultRow::encode(CellView value, Bytes& out) {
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

void ResultRow::encode_shared(std::uint32_t id) {
    bytes_.push_back(tag(SHARED_TEXT_CELL));
    put_varint(id, bytes_);
}

std::size_t ResultRow::next(std::size_t offset) const {
    const char* at = bytes_.data();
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
    const char* at = bytes_.data();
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
    const std::size_t before = bytes_.size();
    try {
        encode_cell();
    } catch (...) {
        bytes_.truncate(before);
        throw;
    }
    layout_ = layout_->with(name);
}

void ResultRow::append(const ColumnName& name, CellView value) {
    append_encoded(name, [&] { encode(value, bytes_); });
}

void ResultRow::append(const ColumnName& name, const CellValue& value) {
    append(name, CellView(value));
}

void ResultRow::append_text(const ColumnName& name, std::string_view text) {
    // The view only needs the NUL once stored; encode() copies the bytes and adds one.
    append(name, CellView::of_text(text));
}

void ResultRow::append_shared_text(const ColumnName& name, std::string_view text) {
    if (text.empty()) {
        append_text(name, text);
        return;
    }
    if (const auto id = shared_texts::intern(text)) {
        append_encoded(name, [&] { encode_shared(*id); });
        return;
    }
    append_text(name, text);
}

void ResultRow::set(const ColumnName& name, const CellValue& value) {
    const auto at = layout_->position(name);
    if (!at) {
        append(name, value);
        return;
    }
    const std::size_t start = offset_of(*at);
    const std::size_t end = next(start);
    Bytes rebuilt;
    rebuilt.reserve(bytes_.size() - (end - start) + 16);
    rebuilt.append(bytes_.data(), start);
    encode(CellView(value), rebuilt);
    rebuilt.append(bytes_.data() + end, bytes_.size() - end);
    bytes_.swap(rebuilt);
}

void ResultRow::reserve(std::size_t bytes) {
    bytes_.reserve(bytes);
}

void ResultRow::shrink_to_fit() {
    bytes_.shrink_to_fit();
}

std::size_t ResultRow::own_bytes() const {
    return bytes_.capacity();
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
