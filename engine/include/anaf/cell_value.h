// SPDX-License-Identifier: MIT
// Cell values and read-only views of them. Failures: CellValue's as_bool/as_int/as_double/
// as_text throw std::bad_variant_access for a value of another kind (test with is_*() first);
// CellView's do not check, so call only the one of the view's kind. Anything that copies a
// text may throw std::bad_alloc; nothing else here throws.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace anaf {

// One cell of a table or workbook: empty, true/false, whole number, decimal number or text.
class CellValue {
  public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

    CellValue() = default;
    CellValue(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) CellValue(T n) : v_(static_cast<std::int64_t>(n)) {}
    CellValue(double d) : v_(d) {}
    CellValue(std::string s) : v_(std::move(s)) {}
    CellValue(std::string_view s) : v_(std::string(s)) {}
    CellValue(const char* s) : v_(std::string(s)) {}

    bool is_empty() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
    bool is_double() const { return std::holds_alternative<double>(v_); }
    bool is_text() const { return std::holds_alternative<std::string>(v_); }

    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    double as_double() const { return std::get<double>(v_); }
    const std::string& as_text() const { return std::get<std::string>(v_); }

    const Storage& storage() const { return v_; }
    bool operator==(const CellValue&) const = default;

  private:
    Storage v_;
};

// A read-only look at a cell, as a table hands it out: the same kinds as CellValue, with a
// text viewed where it lies. Valid while the row or value it looks at lives unchanged.
// A text seen through a view is always followed by a NUL byte (text_c_str()).
class CellView {
  public:
    enum class Kind : unsigned char { empty, boolean, integer, decimal, text };

    CellView() = default;
    CellView(const CellValue& value);
    explicit CellView(bool b) : kind_(Kind::boolean), b_(b) {}
    explicit CellView(std::int64_t n) : kind_(Kind::integer), i_(n) {}
    explicit CellView(double d) : kind_(Kind::decimal), d_(d) {}
    // `text` must be followed by a NUL byte.
    static CellView of_text(std::string_view text);

    Kind kind() const { return kind_; }
    bool is_empty() const { return kind_ == Kind::empty; }
    bool is_bool() const { return kind_ == Kind::boolean; }
    bool is_int() const { return kind_ == Kind::integer; }
    bool is_double() const { return kind_ == Kind::decimal; }
    bool is_text() const { return kind_ == Kind::text; }

    bool as_bool() const { return b_; }
    std::int64_t as_int() const { return i_; }
    double as_double() const { return d_; }
    std::string_view as_text() const { return {text_, size_}; }
    const char* text_c_str() const { return text_; }

    // A value of its own, copied out of the view.
    CellValue value() const;

    friend bool operator==(const CellView& a, const CellView& b);

  private:
    Kind kind_ = Kind::empty;
    union {
        bool b_;
        std::int64_t i_ = 0;
        double d_;
    };
    const char* text_ = "";
    std::size_t size_ = 0;
};

// The text that stands for a value in CIF_Original and that clean_cif reads:
// texts unchanged, 456, 456.0, 123.45, "True"/"False", "" for an empty value.
std::string text_form(const CellValue& value);
std::string text_form(const CellView& value);

// Shortest round-trip notation of a double, always with a digit after the point.
std::string decimal_text(double d);

}  // namespace anaf
