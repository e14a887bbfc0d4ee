// SPDX-License-Identifier: MIT
#include <anaf/cell_value.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace anaf {

// Turns cell values into text and carries them between CellValue, which owns its text, and
// CellView, which only points at it. Both text_form overloads use decimal_text for decimals, so a
// number reads the same from either form. decimal_text keeps a decimal recognisable: 5.0 gives
// "5.0" rather than "5", while 1e16 gives "1e+16". A view made from a CellValue must not outlive
// that value's string; value() makes an owning copy again.
std::string decimal_text(double d) {
    if (std::isnan(d)) {
        return "nan";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }
    // Like Python's repr: plain notation from 1e-4 up to 1e16, an exponent outside.
    const double mag = std::fabs(d);
    const bool plain = mag == 0.0 || (mag >= 1e-4 && mag < 1e16);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d,
                             plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    if (plain && s.find('.') == std::string::npos) {
        s += ".0";
    }
    return s;
}

std::string text_form(const CellValue& value) {
    // std::visit needs an overload for each type the cell can hold, so a new type has to be added
    // here and in the CellView constructor.
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const { return decimal_text(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value.storage());
}

// The text overload takes its string by reference, so the view points into `value` itself and not
// into a copy.
CellView::CellView(const CellValue& value) {
    struct Visitor {
        CellView operator()(std::monostate) const { return {}; }
        CellView operator()(bool b) const { return CellView(b); }
        CellView operator()(std::int64_t n) const { return CellView(n); }
        CellView operator()(double d) const { return CellView(d); }
        CellView operator()(const std::string& s) const { return of_text(s); }
    };
    *this = std::visit(Visitor{}, value.storage());
}

// Keeps just the address and the length: the caller's characters must stay in place while the view
// is used, and they need no terminating zero.
CellView CellView::of_text(std::string_view text) {
    CellView v;
    v.kind_ = Kind::text;
    v.text_ = text.data();
    v.size_ = text.size();
    return v;
}

CellValue CellView::value() const {
    switch (kind_) {
        case Kind::boolean:
            return CellValue(b_);
        case Kind::integer:
            return CellValue(i_);
        case Kind::decimal:
            return CellValue(d_);
        case Kind::text:
            // The characters are copied, so the result stays valid after the viewed text is gone.
            return CellValue(std::string(as_text()));
        case Kind::empty:
            break;
    }
    return CellValue();
}

bool operator==(const CellView& a, const CellView& b) {
    // Kinds are compared before values, so the integer 1 and the decimal 1.0 are different.
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
        case CellView::Kind::boolean:
            return a.b_ == b.b_;
        case CellView::Kind::integer:
            return a.i_ == b.i_;
        case CellView::Kind::decimal:
            // Plain floating-point equality: a NaN cell does not equal even itself, while 0.0
            // equals -0.0.
            return a.d_ == b.d_;
        case CellView::Kind::text:
            return a.as_text() == b.as_text();
        case CellView::Kind::empty:
            break;
    }
    // Two empty cells are equal, as there is no value left to compare.
    return true;
}

// Must give the same text as the CellValue overload for each kind, so a change to one belongs in
// both.
std::string text_form(const CellView& value) {
    switch (value.kind()) {
        case CellView::Kind::boolean:
            return value.as_bool() ? "True" : "False";
        case CellView::Kind::integer:
            return std::to_string(value.as_int());
        case CellView::Kind::decimal:
            return decimal_text(value.as_double());
        case CellView::Kind::text:
            return std::string(value.as_text());
        case CellView::Kind::empty:
            break;
    }
    return {};
}

}  // namespace anaf
