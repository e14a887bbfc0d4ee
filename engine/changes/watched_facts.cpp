// SPDX-License-Identifier: MIT
#include "changes/watched_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <anaf/cif.h>

namespace anaf {

namespace {

constexpr std::string_view YES = "DA";
constexpr std::string_view NO = "NU";

std::string flag_text(std::string text) {
    if (text == "True" || text == "true" || text == "1") {
        return std::string(YES);
    }
    if (text == "False" || text == "false" || text == "0") {
        return std::string(NO);
    }
    return text;
}

// A whole number read back from a workbook is a decimal (6201.0) that stands for 6201.
std::string number_text(double d) {
    if (d == std::floor(d) && std::fabs(d) < 0x1p53) {
        return std::to_string(static_cast<std::int64_t>(d));
    }
    return decimal_text(d);
}

}  // namespace

std::string fact_text(const CellValue& value, FactKind kind) {
    std::string text;
    if (value.is_bool()) {
        text = std::string(value.as_bool() ? YES : NO);
    } else if (value.is_int()) {
        text = std::to_string(value.as_int());
    } else if (value.is_double()) {
        text = number_text(value.as_double());
    } else if (value.is_text()) {
        text = std::string(trim_unicode(value.as_text()));
    }
    return kind == FactKind::Flag ? flag_text(std::move(text)) : text;
}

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

std::optional<AnswerFacts> RecordFacts::read(std::string_view record_json) {
    const auto values = reader_.watched(record_json);
    if (!values) {
        return std::nullopt;
    }
    AnswerFacts answer;
    answer.found = true;
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        answer.facts[i] = fact_text((*values)[i], WATCHED_FACTS[i].kind);
    }
    return answer;
}

}  // namespace anaf
