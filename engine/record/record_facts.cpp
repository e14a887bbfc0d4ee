// SPDX-License-Identifier: MIT
#include "record/record_facts.h"

#include <cmath>
#include <cstdint>

#include <anaf/cif.h>
#include <anaf_front/texts.h>

namespace anaf {

namespace {

// Brings a fact to one text form, so that the same fact read from a record and from a workbook
// compares as equal even when the cell types differ. RecordFacts::read gets the watched values
// from its reader and passes each through fact_text, which makes the text first and folds flags
// last.
constexpr std::string_view YES = "DA";
constexpr std::string_view NO = "NU";

std::string flag_text(std::string text) {
    if (text == "True" || text == "true" || text == "1") {
        return std::string(YES);
    }
    // Any other text passes unchanged, so "DA", "NU" and "" stay as they are.
    if (text == "False" || text == "false" || text == "0") {
        return std::string(NO);
    }
    return text;
}

// A whole number read back from a workbook is a decimal (6201.0) that stands for 6201.
std::string number_text(double d) {
    // Below 2^53 the cast to int64 is exact. NaN fails the first test and infinity the second, so
    // neither reaches the cast.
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
    // Folding comes last so that numbers count as flags too: 1.0 becomes "1", then "DA".
    return kind == FactKind::Flag ? flag_text(std::move(text)) : text;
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
