// SPDX-License-Identifier: MIT
// The comparison of two answers over the watched facts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_facts.h"
#include "record/record_schema.h"

namespace anaf {

// Which facts two answers can be compared on (a workbook of an older version may lack a
// column); all of them by default.
using FactMask = std::array<bool, WATCHED_FACT_COUNT>;
inline constexpr FactMask ALL_FACTS = [] {
    FactMask m{};
    m.fill(true);
    return m;
}();

struct FactChange {
    std::string_view label;
    std::string before, after;
};

// The changes from `earlier` to `later`, most important first (the table's order among
// equals). When either answer is "not found" only that is reported: a code ANAF does not
// know has no facts to set beside the other answer's.
std::vector<FactChange> compare_answers(const AnswerFacts& earlier, const AnswerFacts& later,
                                        const FactMask& compared = ALL_FACTS);

}  // namespace anaf
