// SPDX-License-Identifier: MIT
// The reference reading of replies and records, with nlohmann. The fast reader (simdjson)
// passes on the rare reply it cannot read exactly as this one does: a body that is not JSON
// (its Status quotes nlohmann's reason), a byte-order mark, a field holding an object or a
// list (written out with sorted keys), a number past 64 bits. The differential tests and the
// fuzz target hold the fast reader against this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

#include "record/answer.h"

namespace anaf {

// null, false, zero, "", [] and {}: what the service sends for a missing section or list.
bool is_blank_json(const nlohmann::json& v);

// `d[key]` when d is an object holding key (null included), else `fallback`. Never fails.
const nlohmann::json& safe_get(const nlohmann::json& d, std::string_view key,
                               const nlohmann::json& fallback);
const nlohmann::json& safe_get(const nlohmann::json& d, std::string_view key);

// A JSON value as a cell: null is empty, numbers keep whole vs decimal, texts unchanged.
// Objects and lists (which no field of a v9 record holds) become their compact JSON text.
CellValue cell_from_json(const nlohmann::json& value);

// One company record of a reply's `found` list as the 57-key flat row. Never fails.
ResultRow flatten_company(const nlohmann::json& company);

// An answer's CIF or a notFound entry as the number it matches (see core/whole_number.h).
std::optional<std::int64_t> whole_number_value(const nlohmann::json& value);

// A reply body as JSON; throws JsonDecodeError for an empty body or one that is not JSON,
// quoting nlohmann's reason.
nlohmann::json parse_reply(const std::string& body);

// Found records replace earlier answers; notFound entries only fill numbers still without
// one. Throws ReplyShapeError for a reply that is not an object, or whose `found` or
// `notFound` is no list, before changing any answer.
void apply_reference_reply(const nlohmann::json& reply, std::string_view body, Answers& answers);

// Whether a 4xx body is the service's usual reply (an object with a `found` or `notFound`
// list) rather than an error page.
bool is_service_answer(const std::string& body);

}  // namespace anaf
