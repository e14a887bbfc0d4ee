// SPDX-License-Identifier: MIT
#include "service/vat/request_body.h"

#include <nlohmann/json.hpp>

namespace anaf {

// Turns query items into the JSON text of a request and back, and pairs a list of numbers with one
// date. The array keeps the order of `items`, and no items give "[]".
std::string request_body(std::span<const QueryItem> items) {
    nlohmann::json body = nlohmann::json::array();
    for (const QueryItem& item : items) {
        body.push_back({{"cui", item.cui}, {"data", item.date}});
    }
    return body.dump();
}

std::vector<AskedItem> asked_items(std::string_view body) {
    // With exceptions off, malformed text parses to a discarded value, which is no array, so it
    // yields no items.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    std::vector<AskedItem> items;
    if (!json.is_array()) {
        return items;
    }
    items.reserve(json.size());
    for (const nlohmann::json& item : json) {
        // On an element that is no object, find() returns end(), so looking up before the
        // is_object test is harmless.
        const auto cui = item.find("cui");
        const auto date = item.find("data");
        if (item.is_object() && cui != item.end() && cui->is_number_integer() &&
            date != item.end() && date->is_string()) {
            items.push_back({cui->get<std::int64_t>(), date->get<std::string>()});
        }
    }
    return items;
}

std::vector<QueryItem> query_items(const std::vector<std::int64_t>& cuis, std::string_view date) {
    std::vector<QueryItem> items;
    items.reserve(cuis.size());
    for (const std::int64_t cui : cuis) {
        // Each item views the caller's date text, which must outlive the returned list.
        items.push_back({cui, date});
    }
    return items;
}

}  // namespace anaf
