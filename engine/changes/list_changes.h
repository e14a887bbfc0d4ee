// SPDX-License-Identifier: MIT
// From answers to the rows of a change report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <anaf/changes.h>

#include "changes/watched_facts.h"

namespace anaf {

// One code of a checked list with its answer (none: the check got no answer for it) and
// the date of that answer.
struct ListedAnswer {
    std::int64_t cif = 0;
    std::optional<AnswerFacts> answer;
    std::string date;
};

// Adds the changes of one code between two answers and counts the code as compared; when
// either side holds no answer, adds the code to the list's `unanswered` instead.
void add_changes(ChangeList& list, const ListedAnswer& earlier, const ListedAnswer& later,
                 const FactMask& compared = ALL_FACTS);

// The code as one that could not be compared: `label` is NO_ANSWER_NOW or NO_ANSWER_BEFORE.
void add_unanswered(ChangeList& list, const ListedAnswer& earlier, const ListedAnswer& later,
                    const char* label);

// Every change from an earlier list to a later one: the codes of `later` in its order (a
// code new to the list as "În listă" NU -> DA), then the codes only in `earlier` (DA -> NU).
// A code listed twice counts once, at its first place.
ChangeList compare_lists(const std::vector<ListedAnswer>& earlier,
                         const std::vector<ListedAnswer>& later,
                         const FactMask& compared = ALL_FACTS);

}  // namespace anaf
