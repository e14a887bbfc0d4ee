// SPDX-License-Identifier: MIT
#include "job_runner.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <anaf/cif.h>

namespace anaf {

namespace {

// The positions of the codes of each query date, dates in order of first appearance.
std::vector<std::pair<std::string, std::vector<std::size_t>>> by_date(const CodeRequest& r) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    // Maps a date to its index in groups, because the map alone would sort the dates. Dates "",
    // "2024-01-05", "" give two groups: "" with positions 0 and 2, then "2024-01-05" with position
    // 1.
    std::map<std::string, std::size_t> group_of;
    for (std::size_t i = 0; i < r.codes.size(); ++i) {
        const auto [it, added] = group_of.emplace(r.dates[i], groups.size());
        if (added) {
            groups.emplace_back(r.dates[i], std::vector<std::size_t>{});
        }
        groups[it->second].second.push_back(i);
    }
    return groups;
}

// A code from which clean_cif() gets no number is left out, and two spellings of one number count
// once.
std::size_t distinct_in(const std::vector<CellValue>& codes) {
    std::set<std::int64_t> numbers;
    for (const CellValue& code : codes) {
        if (const auto n = clean_cif(code)) {
            numbers.insert(*n);
        }
    }
    return numbers.size();
}

}  // namespace

// Counted per date group, so the same number on two dates counts twice.
std::size_t distinct_numbers(const CodeRequest& request) {
    std::size_t total = 0;
    for (const auto& [date, positions] : by_date(request)) {
        std::vector<CellValue> codes;
        codes.reserve(positions.size());
        for (const std::size_t i : positions) {
            codes.push_back(request.codes[i]);
        }
        total += distinct_in(codes);
    }
    return total;
}

// Runs check_codes() once per date group and puts the rows back in request order. An exception
// from progress, such as a cancellation, leaves through here and drops the rows gathered so far.
ResultTable run_bulk_job(const CodeRequest& request, const JobProgress& progress,
                         EngineOptions options) {
    // Overrides whatever reuse policy the caller passed; options is a by-value copy, so the
    // caller's own is untouched.
    options.store.reuse = ReusePolicy::always;
    const auto groups = by_date(request);
    std::vector<ResultRow> rows(request.codes.size());
    std::size_t done_before = 0;
    for (const auto& [date, positions] : groups) {
        std::vector<CellValue> codes;
        codes.reserve(positions.size());
        for (const std::size_t i : positions) {
            codes.push_back(request.codes[i]);
        }
        options.date = date;
        const ResultTable table = check_codes(
            codes,
            [&](int, int, const std::optional<ResultTable>& partial) {
                // Calls without a partial table report nothing, so they are no chance to cancel
                // either.
                if (partial) {
                    progress(done_before + partial->row_count());
                }
            },
            options);
        // Grows by the same measure as distinct_numbers(). After a first date with 3 distinct
        // numbers, a partial table of 2 rows on the second reports 5.
        done_before += distinct_in(codes);
        // With a single date the positions are 0, 1, 2 and so on, so the table is already in
        // order.
        if (groups.size() == 1) {
            return table;
        }
        for (std::size_t k = 0; k < positions.size(); ++k) {
            // Row k of the table belongs to the k-th position: with positions 0 and 2, row 1 goes
            // to rows[2].
            rows[positions[k]] = table.row(k);
        }
    }
    return ResultTable::from_rows(std::move(rows));
}

}  // namespace anaf
