// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "workbook/sheet_readers.h"

namespace anaf::detail {

// Column A of the first worksheet of a BIFF8 workbook stream, by the same rules as the
// .xlsx reader: texts, numbers (as doubles), dates and times by cell format as text,
// true/false as text, error values empty, formulas as their stored results, from row 1
// down to the last row with a value in any column. InputError for a stream it cannot read.
CodeColumn read_biff_codes(std::string_view stream);

}  // namespace anaf::detail
