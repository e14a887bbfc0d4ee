// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anaf {

// `lst` cut into consecutive slices of `size` (the last one shorter). Throws ValueError for
// a size of 0.
std::vector<std::vector<std::int64_t>> chunked(const std::vector<std::int64_t>& lst,
                                               std::size_t size);

}  // namespace anaf
