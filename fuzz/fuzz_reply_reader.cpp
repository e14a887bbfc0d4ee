// SPDX-License-Identifier: MIT
// The fast reply reader (simdjson) against the reference (nlohmann) on one reply body: the
// same rows, the same failure kind and message, byte for byte. An input holding "\n====\n"
// (the check_batch target's format) gives each part after its first line as a body too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reply_outcome.h"

namespace {

void compare(const std::string& body) {
    const std::string fast = anaf::test::reply_outcome(body, true);
    const std::string reference = anaf::test::reply_outcome(body, false);
    if (fast != reference) {
        std::fprintf(stderr, "fast reader:\n%s\nnlohmann:\n%s\n", fast.c_str(), reference.c_str());
    }
    FUZZ_CHECK(fast == reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    compare(input);
    constexpr std::string_view SEPARATOR = "\n====\n";
    for (auto at = input.find(SEPARATOR); at != std::string::npos;
         at = input.find(SEPARATOR, at + 1)) {
        const auto start = input.find('\n', at + SEPARATOR.size());
        if (start == std::string::npos) {
            break;
        }
        const auto end = input.find(SEPARATOR, start);
        compare(input.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    }
    return 0;
}
