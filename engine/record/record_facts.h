// SPDX-License-Identifier: MIT
// The watched facts one answer gives, as the change report compares and shows them: read from
// a record's JSON text, or from a result workbook's cells.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <anaf/cell_value.h>

#include "record/record_reader.h"
#include "record/record_schema.h"

namespace anaf {

// What one answer of the service says about the watched facts. A code the service did not
// find has no facts.
struct AnswerFacts {
    bool found = false;
    std::array<std::string, WATCHED_FACT_COUNT> facts;  // as compared: "" when absent

    bool operator==(const AnswerFacts&) const = default;
};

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
