// SPDX-License-Identifier: MIT
// The facts of a company record whose change a re-check reports, and the comparison of two
// answers over them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/cell_value.h>

#include "record/record_reader.h"
#include "record/record_schema.h"

namespace anaf {

// What one answer of the service says about the watched facts. A code the service did not
// find has no facts.
struct AnswerFacts {
    bool found = false;
    std::array<std::string, WATCHED_FACT_COUNT> facts;  // as compared: "" when absent
};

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

// A fact's value as compared and shown: trimmed text, whole numbers without ".0", flags as
// "DA"/"NU"; empty and absent alike "".
std::string fact_text(const CellValue& value, FactKind kind);

// The answer a found record gives, from the record's JSON text as the service sent it;
// nothing when the text is not a JSON object. Not thread-safe: one reader per thread.
class RecordFacts {
  public:
    std::optional<AnswerFacts> read(std::string_view record_json);

  private:
    RecordReader reader_;
};

}  // namespace anaf
