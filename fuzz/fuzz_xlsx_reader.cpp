// SPDX-License-Identifier: MIT
// read_input_workbook on arbitrary bytes in a file named .xlsx (seeds: small real
// workbooks). The zip layer gets most of the mutations here; fuzz_xlsx_parts reaches the
// XML inside.
#include "fuzz_workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_workbook_bytes(data, size, ".xlsx");
    return 0;
}
