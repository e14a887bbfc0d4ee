// SPDX-License-Identifier: MIT
// What a batch keeps of each number it asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <anaf/result_table.h>

namespace anaf {

// What a batch keeps of one number: its row and, for a found company, the record's JSON text
// exactly as the service sent it (empty for every other row).
struct Answer {
    ResultRow row;
    std::string record;
};
using Answers = std::unordered_map<std::int64_t, Answer>;

// The row of a number that has only a status: CIF and Status.
ResultRow short_row(std::int64_t cui, std::string_view status);

// A service row again from what the answer store keeps: an "OK" row from the record's text
// (throws JsonDecodeError when it is not JSON), a "NOT_FOUND" row from the number.
ResultRow found_row(std::string_view record);
ResultRow not_found_row(std::int64_t cui);

}  // namespace anaf
