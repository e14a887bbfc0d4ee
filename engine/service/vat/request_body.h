// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/engine_options.h>

namespace anaf {

// One number to ask, and the date ANAF is to answer for.
struct QueryItem {
    std::int64_t cui = 0;
    std::string_view date;
};

// The body of a request: a JSON array of {"cui": number, "data": date} objects, in order.
// Throws nlohmann's type_error for a date that is not valid UTF-8.
std::string request_body(std::span<const QueryItem> items);

// The items of a body request_body wrote, back again; none for a body that is not one.
std::vector<AskedItem> asked_items(std::string_view body);

// `cuis` each asked for `date`.
std::vector<QueryItem> query_items(const std::vector<std::int64_t>& cuis, std::string_view date);

}  // namespace anaf
