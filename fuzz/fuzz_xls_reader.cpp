// SPDX-License-Identifier: MIT
// read_input_workbook on arbitrary bytes in a file named .xls (seeds: small BIFF8 files).
#include "fuzz_workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_workbook_bytes(data, size, ".xls");
    return 0;
}
