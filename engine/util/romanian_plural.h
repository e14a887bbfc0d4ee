// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace anaf {

// Romanian puts "de" between a number and its noun from 20 on, unless the number ends in
// 01 to 19: "19 coduri", "20 de coduri", "101 coduri", "100 de coduri".
inline bool count_takes_de(std::size_t n) {
    const std::size_t last_two = n % 100;
    return n >= 20 && (last_two == 0 || last_two >= 20);
}

}  // namespace anaf
