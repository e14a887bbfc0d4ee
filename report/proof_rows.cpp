// SPDX-License-Identifier: MIT
#include "proof_rows.h"

#include <map>
#include <unordered_set>
#include <utility>

#include <anaf/columns.h>

namespace anaf::report {
namespace {

using Pair = std::pair<std::int64_t, std::string>;

// Maps a number and its date to the request that answered it. The date is part of the key because
// one run may ask the same number for several dates.
std::map<Pair, int> answering_requests(const std::vector<ProofRequest>& requests) {
    std::map<Pair, int> by_pair;
    for (const ProofRequest& request : requests) {
        const std::unordered_set<std::int64_t> answered(request.answered.begin(),
                                                        request.answered.end());
        for (const AskedItem& item : request.asked) {
            // An item that was asked but not answered gets no entry, and its row ends up without a
            // request.
            if (answered.contains(item.number)) {
                // Assignment replaces an earlier entry, whereas emplace would keep the first one.
                by_pair[{item.number, item.date}] = request.n;
            }
        }
    }
    return by_pair;
}

}  // namespace

std::vector<ProofRow> proof_rows(const ResultTable& table,
                                 const std::vector<ProofRequest>& requests, const ProofRun& run) {
    const std::map<Pair, int> by_pair = answering_requests(requests);
    const ColumnName original(columns::CIF_ORIGINAL), clean(columns::CIF_CURAT),
        status(columns::STATUS), date(columns::DATA_CAUTARE);
    const bool has_date = table.has_column(date);
    std::vector<ProofRow> rows;
    rows.reserve(table.row_count());
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        ProofRow row;
        row.code = text_form(table.cell(r, original));
        // The number is left unset when the cleaned code is not an integer; such a row is matched
        // to no request.
        if (const CellValue number = table.cell(r, clean); number.is_int()) {
            row.number = number.as_int();
        }
        row.query_date = has_date ? text_form(table.cell(r, date)) : std::string();
        // The run's date fills in only for rows with a number, so a row that could not be asked
        // shows no date it was asked for.
        if (row.query_date.empty() && row.number) {
            row.query_date = run.query_date;
        }
        row.status = text_form(table.cell(r, status));
        if (row.number) {
            // Dates are compared as text, so they must be written the same way in the table and in
            // the request. A row with number 123 and no date, in a run for 2026-01-05, looks for
            // {123, "2026-01-05"}.
            if (const auto it = by_pair.find({*row.number, row.query_date}); it != by_pair.end()) {
                row.request = it->second;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace anaf::report
