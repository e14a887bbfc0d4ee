// SPDX-License-Identifier: MIT
// The data the benchmarks work on: an input workbook of codes and a result table shaped
// like a real bulk result.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

namespace anaf::bench {

// The fake's v9 record for `cui`, with names, streets, numbers, dates, phone numbers, codes
// and addresses varied per code (from the code itself, so every run makes the same data), as
// a real sheet's answers vary. Memory per row is measured on these.
nlohmann::json varied_record(std::int64_t cui, const std::string& date);

// A reply finding every one of `cuis`, each with its varied record.
std::string varied_reply(const std::vector<std::int64_t>& cuis, const std::string& date);

// One data row of an input workbook: the code cell (column A) and a company name (B).
struct InputRow {
    CellValue code;
    std::string name;
};

// `codes` distinct valid codes written the ways people type them ("RO 1234567",
// "RO1234567", "1234567" as text, and whole numbers), plus one row with a name and an
// empty code cell after every thousandth code.
std::vector<InputRow> make_input_rows(std::size_t codes);

// Header "CIF", "Denumire", then the rows; texts inline, as streaming writers write them.
void write_input_workbook(const std::filesystem::path& path, const std::vector<InputRow>& rows);

// What a bulk check of these rows against the fake service returns: CIF_Original,
// CIF_Curat, Status, then the 56 company fields; one code in a hundred is NOT_FOUND.
ResultTable make_result_table(const std::vector<InputRow>& rows);

// The table as JSON lines (the header, then one array per row, values typed), for the
// openpyxl side of the comparison to load before its clock starts.
void write_json_lines(const ResultTable& table, const std::filesystem::path& path);

}  // namespace anaf::bench
