// SPDX-License-Identifier: MIT
#include "service/vat/request_body.h"

#include <nlohmann/json.hpp>

namespace anaf {

std::string request_body(std::span<const QueryItem> items) {
    nlohmann::json body = nlohmann::json::array();
    for (const QueryItem& item : items) {
        body.push_back({{"cui", item.cui}, {"data", item.date}});
    }
    return body.dump();
}

std::vector<QueryItem> query_items(const std::vector<std::int64_t>& cuis, std::string_view date) {
    std::vector<QueryItem> items;
    items.reserve(cuis.size());
    for (const std::int64_t cui : cuis) {
        items.push_back({cui, date});
    }
    return items;
}

}  // namespace anaf
