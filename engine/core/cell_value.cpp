// SPDX-License-Identifier: MIT
#include <anaf/cell_value.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace anaf {

std::string decimal_text(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    // Like Python's repr: plain notation from 1e-4 up to 1e16, an exponent outside.
    const double mag = std::fabs(d);
    const bool plain = mag == 0.0 || (mag >= 1e-4 && mag < 1e16);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d,
                             plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    if (plain && s.find('.') == std::string::npos)
        s += ".0";
    return s;
}

std::string text_form(const CellValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const { return decimal_text(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value.storage());
}

}  // namespace anaf
