// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace anaf::detail {

// Whether a number format shows a date or a time: built-in ids 14-22 and 45-47, or a
// custom code with a date/time token outside quoted text, escapes and [brackets].
bool is_builtin_date_format(int num_fmt_id);
bool is_date_format_code(std::string_view code);

// The text of a date serial as Excel shows it: "2024-01-15", "2024-01-15 13:45:00", or
// "13:45:00" for a value below one day. Seconds are rounded. None when the serial lies
// outside the calendar Excel can show (negative, or past the year 9999).
std::optional<std::string> excel_date_text(double serial, bool date1904);

// An ISO 8601 date/time as stored in t="d" cells, in the same text shapes as above
// ("2024-01-15T13:45:00Z" -> "2024-01-15 13:45:00"). Text that is not ISO comes back as is.
std::string iso_date_text(std::string_view iso);

}  // namespace anaf::detail
