// SPDX-License-Identifier: MIT
// How a company record is kept once for every answer that repeats it. The service echoes the
// query date inside each record (date_generale.data), so the same unchanged company would
// read differently on every day it is asked; the store keeps the record with that value cut
// out, and each answer keeps the value (or nothing, when it is the query date it sent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace anaf {

struct SplitRecord {
    std::string shared;                  // the record without the echoed value
    std::optional<std::int64_t> cut_at;  // where the value was cut out; none when not found
    std::string echoed;                  // the value's JSON text as sent, e.g. "2026-12-18"
};

SplitRecord split_record(std::string_view record);

// The record exactly as received again.
std::string join_record(std::string_view shared, std::optional<std::int64_t> cut_at,
                        std::string_view echoed);

// The echoed value a record of `query_date` carries when the service echoes it unchanged.
std::string usual_echo(std::string_view query_date);

}  // namespace anaf
