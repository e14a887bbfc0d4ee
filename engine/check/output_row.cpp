// SPDX-License-Identifier: MIT
#include "check/output_row.h"

#include <anaf/checks.h>
#include <anaf/columns.h>
#include <anaf/status.h>

#include "record/answer.h"
#include "store/answer_store.h"

namespace anaf {

// Assembles the rows a check returns by laying a few leading cells over a service row. Each row
// ends in one of three ways: no number, a number without a service row, or a number with one. The
// first two start from an empty row, and only the third extends the shared service row.
ResultRow output_row(std::string original, std::optional<std::int64_t> number,
                     const RowPtr& service_row, const std::optional<std::string>& query_date) {
    ResultRow row;
    if (number && service_row) {
        // The columns named here are left out of the shared part because the row sets its own
        // cells for them below. The date joins the list only when a query date will replace the
        // service's one.
        row = query_date ? ResultRow::extending(service_row, {COL_CIF, COL_STATUS, COL_DATE})
                         : ResultRow::extending(service_row, {COL_CIF, COL_STATUS});
    }
    row.set(COL_ORIGINAL, std::move(original));
    if (!number) {
        row.set(COL_CLEAN, "");
        row.set(COL_STATUS, status::CIF_INVALID);
    } else if (!service_row) {
        row.set(COL_CLEAN, *number);
        row.set(COL_STATUS, status::FARA_RASPUNS);
    } else {
        row.set(COL_CLEAN, *number);
        // A service row without a status cell gives an empty status, not a missing cell.
        const auto status = service_row->find(COL_STATUS);
        row.set(COL_STATUS, status ? status->value() : CellValue(""));
    }
    if (query_date) {
        row.set(COL_DATE, *query_date);
    }
    row.shrink_to_fit();
    return row;
}

ResultTable with_every_result_column(const ResultTable& table) {
    std::vector<ColumnName> names;
    // The names come from the fixed result list, not from the table, so the columns and their
    // order do not depend on which rows came back.
    for (const std::string_view name : columns::RESULT) {
        names.emplace_back(name);
    }
    return table.select(names);
}

ResultRow service_row_of(const StoredAnswer& answer) {
    return answer.found ? found_row(answer.record) : not_found_row(answer.number);
}

}  // namespace anaf
