// SPDX-License-Identifier: MIT
// Writes a result-shaped table (59 columns) of <rows> rows over <path>; the first cell of
// every row holds <tag>. soak_kill_write runs it and kills it mid-write.
// Usage: soak_write_helper <path> <rows> <tag>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <anaf/result_table.h>
#include <anaf/workbook.h>

#include "core/row_builder.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: soak_write_helper <path> <rows> <tag>\n");
        return 2;
    }
    const long rows = std::atol(argv[2]);
    const std::string tag = argv[3];
    std::vector<anaf::ColumnName> columns = {"CIF_Original", "CIF_Curat", "Status"};
    for (std::size_t k = 1; k < anaf::COMPANY_FIELD_COUNT; ++k) {
        columns.emplace_back(anaf::COMPANY_FIELDS[k].key);
    }
    std::vector<anaf::ResultRow> table_rows(static_cast<std::size_t>(rows));
    for (long r = 0; r < rows; ++r) {
        anaf::ResultRow& row = table_rows[static_cast<std::size_t>(r)];
        anaf::detail::RowBuilder::reserve(row, columns.size());
        row.append(columns[0], tag);
        row.append(columns[1], static_cast<std::int64_t>(1'000'000 + r));
        row.append(columns[2], "OK");
        for (std::size_t c = 3; c < columns.size(); ++c) {
            row.append(columns[c], "valoare " + std::to_string(r * 59 + static_cast<long>(c)));
        }
    }
    anaf::write_workbook(anaf::ResultTable::from_rows(std::move(table_rows)), argv[1]);
    return 0;
}
