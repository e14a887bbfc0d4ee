// SPDX-License-Identifier: MIT
// A company record read with simdjson: into the flat row, or into the values of the facts a
// re-check compares. Replies, stored answers and the change comparison all read records so.
//
// The DOM parser checks the whole document (every literal, number and string, UTF-8
// included) before anything is read, as nlohmann does. Duplicate keys keep the last value of
// a section, as nlohmann's objects do.
#pragma once

#include <optional>

#include <simdjson.h>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

#include "record/record_schema.h"

namespace anaf {

// One record of `found` as the flat row (CIF and the 56 fields, no Status yet), or nothing
// when a field holds an object or a list: only the reference reader writes those out as the
// engine always has (sorted keys).
std::optional<ResultRow> flatten_record(simdjson::dom::element record);

// The watched facts' values in a found record. Numbers past int64 come as their digits,
// objects and lists as compact JSON text.
WatchedValues watched_values(simdjson::dom::element record);

}  // namespace anaf
