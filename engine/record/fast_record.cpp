// SPDX-License-Identifier: MIT
#include "record/fast_record.h"

#include <unordered_map>

#include <anaf/status.h>

#include "core/row_builder.h"
#include "core/shared_texts.h"
#include "record/record_sections.h"

namespace anaf {

namespace {

namespace dom = simdjson::dom;
using record::last_member;
using record::period_in_force;
using record::section_object;
using simdjson::SUCCESS;

// A section's members as the flat row reads them, with each member's column.
struct Section {
    // The keys are views of the literals in COMPANY_FIELDS, which last as long as the program.
    std::unordered_map<std::string_view, std::size_t> members;  // member -> column
};

// Indexed by RecordSection and built once, on the first call. "cui" under general maps to column 0
// and "scpTVA" under vat to column 18, so one hash lookup takes a member to its place in the row.
const std::array<Section, RECORD_SECTION_COUNT>& sections() {
    static const auto table = [] {
        std::array<Section, RECORD_SECTION_COUNT> t;
        for (std::size_t i = 0; i < COMPANY_FIELDS.size(); ++i) {
            // A member leads to one column: emplace keeps the first entry, so a member listed
            // twice in one section would leave its second column blank.
            t[static_cast<std::size_t>(COMPANY_FIELDS[i].section)].members.emplace(
                COMPANY_FIELDS[i].member, i);
        }
        return t;
    }();
    return table;
}

// Appends one field's cell; false for a value only nlohmann writes out exactly.
bool append_cell(ResultRow& row, const ColumnName& column, std::optional<dom::element> v,
                 bool shared) {
    // An absent field still takes a blank cell, so the columns stay in COMPANY_FIELDS order
    // whatever the record lacks.
    if (!v) {
        row.append(column, CellView());
        return true;
    }
    // Each case reads with the getter of the type it has just matched, so value_unsafe has no
    // error to pass over.
    switch (v->type()) {
        case dom::element_type::NULL_VALUE:
            row.append(column, CellView());
            return true;
        case dom::element_type::BOOL:
            row.append(column, CellView(static_cast<bool>(v->get_bool().value_unsafe())));
            return true;
        case dom::element_type::INT64:
            row.append(column, CellView(std::int64_t{v->get_int64().value_unsafe()}));
            return true;
        case dom::element_type::UINT64: {
            const std::uint64_t u = v->get_uint64().value_unsafe();
            // 9223372036854775807 still goes in as a number. One more would turn negative in the
            // cast, so it goes in as text.
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                row.append(column, CellView(static_cast<std::int64_t>(u)));
            } else {
                row.append_text(column, std::to_string(u));  // beyond int64: every digit
            }
            return true;
        }
        case dom::element_type::DOUBLE:
            row.append(column, CellView(double{v->get_double().value_unsafe()}));
            return true;
        case dom::element_type::STRING:
            if (shared) {
                detail::RowBuilder::append_shared_text(row, column, v->get_string().value_unsafe());
            } else {
                row.append_text(column, v->get_string().value_unsafe());
            }
            return true;
        case dom::element_type::ARRAY:
        case dom::element_type::OBJECT:
            break;
    }
    // An object or a list ends up here. The caller then gives up the whole row, and
    // RecordReader::found_row reads the record again with the reference reader.
    return false;
}

// A watched fact's value as the comparison reads it: every number past int64 as its digits,
// an object or a list as simdjson writes it.
CellValue cell_from_element(dom::element e) {
    switch (e.type()) {
        case dom::element_type::BOOL:
            return CellValue(static_cast<bool>(e.get_bool().value_unsafe()));
        case dom::element_type::INT64:
            return CellValue(e.get_int64().value_unsafe());
        case dom::element_type::UINT64:
            return CellValue(std::to_string(e.get_uint64().value_unsafe()));
        case dom::element_type::DOUBLE:
            return CellValue(e.get_double().value_unsafe());
        case dom::element_type::STRING:
            // Copied, because the view points into the parser's buffers, which the next parse
            // reuses.
            return CellValue(std::string(e.get_string().value_unsafe()));
        case dom::element_type::ARRAY:
        case dom::element_type::OBJECT:
            return CellValue(simdjson::minify(e));
        // A null gives the same empty value as an absent member, so the two compare as equal.
        default:
            return CellValue();
    }
}

}  // namespace

// Works in four passes: find the sections, put each known member's value in its column's slot, add
// up the room needed, then append the cells. The slots make the row's order independent of the
// order of members in the JSON.
std::optional<ResultRow> flatten_record(dom::element record) {
    constexpr auto VAT = static_cast<std::size_t>(RecordSection::vat);
    constexpr auto VAT_PERIOD = static_cast<std::size_t>(RecordSection::vat_period);
    std::array<std::optional<dom::element>, RECORD_SECTION_COUNT> section_values;
    dom::object o;
    if (record.get_object().get(o) == SUCCESS) {
        for (const auto field : o) {
            for (std::size_t s = 0; s < RECORD_SECTION_COUNT; ++s) {
                // The period is reached through the VAT section below, so a member of that name at
                // the top of the record is passed over.
                if (s != VAT_PERIOD && field.key == RECORD_SECTION_NAMES[s]) {
                    // A later duplicate overwrites the earlier one, which is how the last value
                    // wins.
                    section_values[s] = field.value;
                    break;
                }
            }
        }
    }
    std::array<std::optional<dom::element>, COMPANY_FIELD_COUNT> values;
    for (std::size_t s = 0; s < RECORD_SECTION_COUNT; ++s) {
        const auto object = s == VAT_PERIOD ? period_in_force(section_values[VAT])
                                            : section_object(section_values[s]);
        // The columns of a section that is missing keep their empty slots and become blank cells.
        if (!object) {
            continue;
        }
        const auto& members = sections()[s].members;
        for (const auto field : *object) {
            if (const auto it = members.find(field.key); it != members.end()) {
                // The last duplicate wins here too: "fax":"1" followed by "fax":"2" leaves "2".
                // Members without a column are skipped.
                values[it->second] = field.value;
            }
        }
    }
    // Room for every cell's tag, every text with its NUL and length, every number and the
    // Status to come, so the row is built in one allocation; shrunk once complete.
    std::size_t bytes = COMPANY_FIELD_COUNT + status::OK.size() + 2;
    const auto& shared = repeating_fields();
    for (std::size_t i = 0; i < COMPANY_FIELD_COUNT; ++i) {
        const auto& v = values[i];
        // Nulls, booleans and absent fields add nothing, as the starting sum already counts one
        // tag for each cell.
        if (v && v->is_string()) {
            const std::size_t length = v->get_string_length().value_unsafe();
            // A repeating text within the length limit counts 3 bytes, since the row only refers
            // to the common copy. Any other text is held in the row: one of 10 bytes counts 14.
            // This test has to follow the rule append_shared_text uses, or the estimate drifts
            // from what is written.
            const bool kept_once = shared[i] && length <= shared_texts::MAX_TEXT_BYTES;
            bytes += kept_once ? 3 : length + 4;
        } else if (v && (v->is_double() || v->is_uint64() || v->is_int64())) {
            bytes += 21;  // a number, or all the digits of one past int64
        }
    }
    const auto& columns = company_columns();
    ResultRow row;
    detail::RowBuilder::reserve(row, bytes);
    for (std::size_t i = 0; i < COMPANY_FIELD_COUNT; ++i) {
        // One field that cannot be written drops the partly built row, so a caller gets either all
        // the columns or nothing.
        if (!append_cell(row, columns[i], values[i], shared[i])) {
            return std::nullopt;
        }
    }
    return row;
}

WatchedValues watched_values(dom::element record) {
    // Looked up once, before the loop, because the period comes from inside the VAT section and
    // not from a section of its own.
    const auto period = period_in_force(last_member(record, section_name(RecordSection::vat)));
    WatchedValues values;
    std::optional<RecordSection> current_section;
    std::optional<dom::object> current;
    for (std::size_t i = 0; i < WATCHED_FACT_COUNT; ++i) {
        const WatchedFact& f = WATCHED_FACTS[i];
        // Facts of one section stand together in WATCHED_FACTS, so one lookup serves the run: the
        // first six all read general. Scattering them would cost more lookups but give the same
        // values. The empty start value makes the first fact look its section up.
        if (f.section != current_section) {
            current_section = f.section;
            current = f.section == RecordSection::vat_period
                          ? period
                          : section_object(last_member(record, section_name(f.section)));
        }
        dom::element value;
        // A missing section or member leaves the slot as the empty CellValue it began as.
        if (current && current->at_key(f.member).get(value) == SUCCESS) {
            values[i] = cell_from_element(value);
        }
    }
    return values;
}

}  // namespace anaf
