// SPDX-License-Identifier: MIT
#include "changes/watched_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <simdjson.h>

#include <anaf/cif.h>

namespace anaf {

namespace {

namespace dom = simdjson::dom;

constexpr std::string_view YES = "DA";
constexpr std::string_view NO = "NU";

std::string flag_text(std::string text) {
    if (text == "True" || text == "true" || text == "1")
        return std::string(YES);
    if (text == "False" || text == "false" || text == "0")
        return std::string(NO);
    return text;
}

// A whole number read back from a workbook is a decimal (6201.0) that stands for 6201.
std::string number_text(double d) {
    if (d == std::floor(d) && std::fabs(d) < 0x1p53)
        return std::to_string(static_cast<std::int64_t>(d));
    return decimal_text(d);
}

CellValue cell_from_element(dom::element e) {
    switch (e.type()) {
        case dom::element_type::BOOL:
            return CellValue(bool(e.get_bool().value_unsafe()));
        case dom::element_type::INT64:
            return CellValue(e.get_int64().value_unsafe());
        case dom::element_type::UINT64:
            return CellValue(std::to_string(e.get_uint64().value_unsafe()));
        case dom::element_type::DOUBLE:
            return CellValue(e.get_double().value_unsafe());
        case dom::element_type::STRING:
            return CellValue(std::string(e.get_string().value_unsafe()));
        case dom::element_type::ARRAY:
        case dom::element_type::OBJECT:
            return CellValue(simdjson::minify(e));
        default:
            return CellValue();
    }
}

// A section as the flattening reads it: a member of the record that is a JSON object, or none.
std::optional<dom::object> object_member(dom::object parent, std::string_view name) {
    dom::object section;
    if (parent.at_key(name).get_object().get(section) != simdjson::SUCCESS)
        return std::nullopt;
    return section;
}

// The VAT period in force, chosen as the flattening chooses it: in a list of periods the
// object with the latest start date (ISO dates compare as text), the first one on a tie.
std::optional<dom::object> period_in_force(std::optional<dom::object> vat) {
    if (!vat)
        return std::nullopt;
    dom::element periods;
    if (vat->at_key("perioade_TVA").get(periods) != simdjson::SUCCESS)
        return std::nullopt;
    dom::object single;
    if (periods.get(single) == simdjson::SUCCESS)
        return single;
    dom::array list;
    if (periods.get(list) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<dom::object> best;
    std::string_view best_start;
    for (dom::element p : list) {
        dom::object period;
        if (p.get(period) != simdjson::SUCCESS)
            continue;
        std::string_view start;
        if (period.at_key("data_inceput_ScpTVA").get_string().get(start) != simdjson::SUCCESS)
            start = {};
        if (!best || start > best_start) {
            best = period;
            best_start = start;
        }
    }
    return best;
}

}  // namespace

std::string fact_text(const CellValue& value, FactKind kind) {
    std::string text;
    if (value.is_bool())
        text = std::string(value.as_bool() ? YES : NO);
    else if (value.is_int())
        text = std::to_string(value.as_int());
    else if (value.is_double())
        text = number_text(value.as_double());
    else if (value.is_text())
        text = std::string(trim_unicode(value.as_text()));
    return kind == FactKind::Flag ? flag_text(std::move(text)) : text;
}

std::vector<FactChange> compare_answers(const Answer& earlier, const Answer& later,
                                        const FactMask& compared) {
    std::vector<FactChange> changes;
    if (earlier.found != later.found) {
        changes.push_back({FOUND_LABEL, std::string(earlier.found ? YES : NO),
                           std::string(later.found ? YES : NO)});
        return changes;
    }
    if (!later.found)
        return changes;
    // The table is short and priorities few: one pass per priority keeps the table's order.
    int max_priority = 0;
    for (const WatchedFact& f : WATCHED_FACTS)
        max_priority = std::max(max_priority, f.priority);
    for (int priority = 0; priority <= max_priority; ++priority) {
        for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
            if (WATCHED_FACTS[i].priority != priority || !compared[i] ||
                earlier.facts[i] == later.facts[i])
                continue;
            changes.push_back({WATCHED_FACTS[i].label, earlier.facts[i], later.facts[i]});
        }
    }
    return changes;
}

struct RecordFacts::Parser {
    dom::parser parser;
};

RecordFacts::RecordFacts() : parser_(std::make_unique<Parser>()) {}
RecordFacts::~RecordFacts() = default;

std::optional<Answer> RecordFacts::read(std::string_view record_json) {
    dom::object record;
    if (parser_->parser.parse(record_json.data(), record_json.size()).get_object().get(record) !=
        simdjson::SUCCESS)
        return std::nullopt;
    const auto vat = object_member(record, "inregistrare_scop_Tva");
    const auto period = period_in_force(vat);
    Answer answer;
    answer.found = true;
    std::string_view current_name;
    std::optional<dom::object> current;
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        const WatchedFact& f = WATCHED_FACTS[i];
        if (f.section != current_name) {
            current_name = f.section;
            current = f.section == "perioade_TVA" ? period : object_member(record, f.section);
        }
        dom::element value;
        if (current && current->at_key(f.member).get(value) == simdjson::SUCCESS)
            answer.facts[i] = fact_text(cell_from_element(value), f.kind);
    }
    return answer;
}

}  // namespace anaf
