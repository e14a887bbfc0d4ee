// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

namespace anaf {

struct CompanyField {
    std::string_view key;  // column of the flat row
    std::string_view
        section;  // section of the record ("perioade_TVA" lies in inregistrare_scop_Tva)
    std::string_view member;  // member of that section
};

inline constexpr std::size_t COMPANY_FIELD_COUNT = 57;  // CIF and the 56 named fields
extern const std::array<CompanyField, COMPANY_FIELD_COUNT> COMPANY_FIELDS;

// null, false, zero, "", [] and {}: what the service sends for a missing section or list.
bool is_blank_json(const nlohmann::json& v);

// The keys of COMPANY_FIELDS as interned column names, in the same order.
const std::vector<ColumnName>& company_columns();

// The fields whose texts repeat from company to company (offices, forms, the VAT message,
// places): rows refer to one process-wide copy of each.
const std::array<bool, COMPANY_FIELD_COUNT>& repeating_fields();

// `d[key]` when d is an object holding key (null included), else `fallback`. Never fails.
const nlohmann::json& safe_get(const nlohmann::json& d, std::string_view key,
                               const nlohmann::json& fallback);
const nlohmann::json& safe_get(const nlohmann::json& d, std::string_view key);

// A JSON value as a cell: null is empty, numbers keep whole vs decimal, texts unchanged.
// Objects and lists (which no field of a v9 record holds) become their compact JSON text.
CellValue cell_from_json(const nlohmann::json& value);

// One company record of a reply's `found` list as the 57-key flat row. Never fails.
ResultRow flatten_company(const nlohmann::json& company);

}  // namespace anaf
