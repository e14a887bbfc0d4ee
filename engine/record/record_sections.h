// SPDX-License-Identifier: MIT
// The sections of a v9 company record as simdjson sees them, read the way the flat row reads
// them: blank values stand for missing sections, the last of duplicate keys wins, and the
// VAT period in force is picked from the list of periods. The record reader builds on these.
#pragma once

#include <optional>
#include <string_view>

#include <simdjson.h>

namespace anaf::record {

// null, false, zero, "", [] and {} all stand for a missing section or list.
bool is_blank(simdjson::dom::element v);

// The last value of `key` in an object (nlohmann keeps the last of duplicate keys); none
// when `object` is no object or lacks the key.
std::optional<simdjson::dom::element> last_member(simdjson::dom::element object,
                                                  std::string_view key);

// A section as the flat row sees it: an object, or nothing (blank, missing or not an object:
// none of its members can be read).
std::optional<simdjson::dom::object> section_object(std::optional<simdjson::dom::element> v);

// The VAT period in force within the VAT section `vat`: latest_period of its list, or its
// single period.
std::optional<simdjson::dom::object> period_in_force(std::optional<simdjson::dom::element> vat);

}  // namespace anaf::record
