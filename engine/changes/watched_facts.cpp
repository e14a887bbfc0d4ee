// SPDX-License-Identifier: MIT
#include "changes/watched_facts.h"

#include <algorithm>

namespace anaf {

namespace {

// Compares two answers fact by fact. A difference in found gives a single change and ends the
// comparison; otherwise the facts that differ are gathered by rising priority number, so priority
// 0 comes first.
constexpr std::string_view YES = "DA";
constexpr std::string_view NO = "NU";

}  // namespace

std::vector<FactChange> compare_answers(const AnswerFacts& earlier, const AnswerFacts& later,
                                        const FactMask& compared) {
    std::vector<FactChange> changes;
    if (earlier.found != later.found) {
        changes.push_back({FOUND_LABEL, std::string(earlier.found ? YES : NO),
                           std::string(later.found ? YES : NO)});
        return changes;
    }
    if (!later.found) {
        return changes;
    }
    // The table is short and priorities few: one pass per priority keeps the table's order.
    int max_priority = 0;
    for (const WatchedFact& f : WATCHED_FACTS) {
        max_priority = std::max(max_priority, f.priority);
    }
    // Priorities 1, 0, 1 in table order give the second fact first, then the first and the third.
    // A priority below 0 would never be visited.
    for (int priority = 0; priority <= max_priority; ++priority) {
        for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
            if (WATCHED_FACTS[i].priority != priority || !compared[i] ||
                earlier.facts[i] == later.facts[i]) {
                continue;
            }
            changes.push_back({WATCHED_FACTS[i].label, earlier.facts[i], later.facts[i]});
        }
    }
    return changes;
}

}  // namespace anaf
