// SPDX-License-Identifier: MIT
// The date of an invoice as a ledger's cell gives it. Nothing here throws but std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <anaf/cell_value.h>

namespace anaf {

// "YYYY-MM-DD" for a cell that holds a calendar date: a workbook's date or date-time (read
// as "2024-01-15" or "2024-01-15 13:45:00"), or a text as 2024-01-15, 15.01.2024, 15/01/2024
// or 15-01-2024, blanks around it and a time after it allowed. None for anything else,
// including a day that no calendar has (31.02.2024).
std::optional<std::string> invoice_date(const CellValue& cell);
std::optional<std::string> invoice_date(std::string_view text);

}  // namespace anaf
