// SPDX-License-Identifier: MIT
// Cleaning a code into its CIF number. Nothing here throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <anaf/cell_value.h>

namespace anaf {

// A Romanian CUI has at most this many digits (leading zeros aside). The service answers
// HTTP 500 to a request holding a longer code, so such a code counts as no number.
inline constexpr int MAX_CIF_DIGITS = 10;

// Draws the CIF number out of a code as typed or read from a cell: trims Unicode white
// space, drops a final ".0", then joins every run of Unicode decimal digits. Never fails.
std::optional<std::int64_t> clean_cif(const CellValue& value);

// The CUI's check digit: the digits before the last, right-aligned under the weights
// 7 5 3 2 1 7 5 3 2, give sum * 10 mod 11 (10 counting as 0), which must equal the last digit.
// A few very old registrations fail it, so it only ever warns; it never stops a request.
bool has_valid_check_digit(std::int64_t cui);

}  // namespace anaf
