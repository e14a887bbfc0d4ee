// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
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

// The text that stands for a value in CIF_Original and that clean_cif reads:
// texts unchanged, 456, 456.0, 123.45, "True"/"False", "" for an empty value.
std::string text_form(const CellValue& value);

// Shortest round-trip notation of a double, always with a digit after the point.
std::string decimal_text(double d);

}  // namespace anaf
