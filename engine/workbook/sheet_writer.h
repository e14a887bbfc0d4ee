// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include <anaf/result_table.h>

namespace anaf {

// write_workbook with a sheet name of the caller's choosing (at most 31 characters, none of
// []:*?/\).
void write_sheet(const ResultTable& table, const std::filesystem::path& path,
                 const std::string& sheet_name);

}  // namespace anaf
