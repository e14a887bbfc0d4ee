// SPDX-License-Identifier: MIT
// The two Unicode properties code cleaning needs, from tables made once from ICU
// (scripts/unicode/generate-tables.sh): the same answers on every platform, with no ICU
// (and no 31 MB data library) to ship.
#pragma once

namespace anaf {

// White_Space: the spaces, tabs, line ends and their wide and narrow kin.
bool is_unicode_white_space(char32_t c);

// The value of a decimal digit (general category Nd, any script), or -1.
int decimal_digit_value(char32_t c);

}  // namespace anaf
