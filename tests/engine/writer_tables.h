// SPDX-License-Identifier: MIT
// The tables the workbook writer is compared on: a benchmark result table, a table of the
// cell kinds at their edges, and one table made from each file of the fuzz corpora.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <anaf/result_table.h>

namespace anaf::test {

struct NamedTable {
    std::string name;  // also the reference workbook's file name, without ".xlsx"
    ResultTable table;
};

// Always the same tables in the same order for the same corpus folder.
std::vector<NamedTable> writer_tables(const std::filesystem::path& fuzz_corpus);

// A table made from arbitrary bytes: lines are rows, commas and tabs divide cells; a cell
// that reads fully as a whole or decimal number or as TRUE/FALSE is one, an empty cell stays
// empty, anything else is the text as it is (invalid UTF-8 and control bytes included).
// The first line names the columns.
ResultTable table_from_bytes(const std::string& bytes);

}  // namespace anaf::test
