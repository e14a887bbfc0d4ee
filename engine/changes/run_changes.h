// SPDX-License-Identifier: MIT
// The answer store as the earlier side of a bulk run's change report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <anaf/changes.h>

namespace anaf {

class AnswerStore;

struct RunChanges {
    ChangeList list;
    // The answer (by id) each number's next report compares with, to be fixed once this
    // report is made: the answer the run used, or, for a number it got none for, the same
    // earlier answer again.
    std::vector<std::pair<std::int64_t, std::int64_t>> next_baselines;
};

// For each of `numbers` (a bulk run's distinct numbers, in list order): what changed between
// its baseline (AnswerStore::baselines) and the answer the run `run_id` used for it (asked, or
// reused from earlier today) for `report_date`, today's date. A number the run got no answer
// for is listed as unanswered; one with no earlier answer is left out. `run_started` bounds
// the earlier answers of numbers without an answer now. Throws StoreError.
RunChanges run_changes(AnswerStore& store, std::int64_t run_id,
                       const std::vector<std::int64_t>& numbers, const std::string& report_date,
                       std::int64_t run_started);

}  // namespace anaf
