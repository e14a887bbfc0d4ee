// SPDX-License-Identifier: MIT
// Little-endian whole numbers in the bytes of a legacy workbook (its compound file and its
// BIFF records). A field that runs past the end of the bytes reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace anaf::detail {

inline unsigned le_u16(std::string_view b, std::size_t at) {
    if (at + 2 > b.size()) {
        return 0;
    }
    return static_cast<unsigned>(static_cast<std::uint8_t>(b[at])) |
           static_cast<unsigned>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}

inline std::uint32_t le_u32(std::string_view b, std::size_t at) {
    if (at + 4 > b.size()) {
        return 0;
    }
    return std::uint32_t(le_u16(b, at)) | std::uint32_t(le_u16(b, at + 2)) << 16;
}

}  // namespace anaf::detail
