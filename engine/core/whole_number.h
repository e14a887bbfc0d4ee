// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include <anaf/cell_value.h>

namespace anaf {

// How an answer's CIF or a notFound entry becomes the number it matches: an integer is
// itself, a finite number with a fraction is cut toward zero, a text that (trimmed) is a
// decimal integer with an optional sign is that integer. Anything else has no value; so do
// values beyond the 64-bit range, which no CIF number asked can equal.
std::optional<std::int64_t> whole_number_value(const CellValue& value);

}  // namespace anaf
