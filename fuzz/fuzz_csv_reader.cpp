// SPDX-License-Identifier: MIT
// read_input_workbook on arbitrary bytes in a file named .csv (seeds: small CSV files in the
// character sets Excel saves). Besides the shared invariants: every value is a text in valid
// UTF-8, whatever the bytes, and never empty (an empty field is an empty cell).
#include "fuzz_workbook.h"
#include "util/utf8.h"

namespace {

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        if (anaf::decode_utf8(s, i) == anaf::REPLACEMENT_CHAR &&
            s.compare(start, 3, "\xEF\xBF\xBD") != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::check_workbook_bytes(data, size, ".csv");
    try {
        const auto path = fuzz::scratch_file(".csv");
        for (const anaf::CellValue& c : anaf::read_input_workbook(path)) {
            FUZZ_CHECK(c.is_empty() || c.is_text());
            FUZZ_CHECK(c.is_empty() || (!c.as_text().empty() && valid_utf8(c.as_text())));
        }
    } catch (const anaf::InputError&) {
    }
    return 0;
}
