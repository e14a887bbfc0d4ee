// SPDX-License-Identifier: MIT
// The answer store as the earlier side of a bulk run's change report.
#pragma once

#include <cstdint>
#include <vector>

#include <anaf/changes.h>

namespace anaf {

class AnswerStore;

// For each of `numbers` (a bulk run's distinct numbers, in list order) that the run `run_id`
// has an answer for (asked, or reused from earlier today): what changed since the answer the
// store held for that number just before it. Numbers with no earlier answer are left out.
// Throws StoreError.
ChangeList run_changes(AnswerStore& store, std::int64_t run_id,
                       const std::vector<std::int64_t>& numbers);

}  // namespace anaf
