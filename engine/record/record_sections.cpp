// SPDX-License-Identifier: MIT
#include "record/record_sections.h"

#include "record/record_schema.h"

namespace anaf::record {

namespace dom = simdjson::dom;
using simdjson::SUCCESS;

// Decides when a simdjson value counts as absent and, on that basis, picks members, sections and
// one VAT period out of a parsed record. period_in_force leans on the others: section_object vets
// the VAT section, last_member fetches the periods, and latest_period chooses when they form a
// list. The value_unsafe calls skip simdjson's error check, so each relies on a type test made
// before it. The elements and objects returned are views into the parser's document and last only
// as long as it does.
bool is_blank(dom::element v) {
    switch (v.type()) {
        case dom::element_type::NULL_VALUE:
            return true;
        case dom::element_type::BOOL:
            return !static_cast<bool>(v.get_bool().value_unsafe());
        case dom::element_type::INT64:
            return v.get_int64().value_unsafe() == 0;
        case dom::element_type::UINT64:
            return v.get_uint64().value_unsafe() == 0;
        case dom::element_type::DOUBLE:
            return v.get_double().value_unsafe() == 0.0;
        case dom::element_type::STRING:
            return v.get_string_length().value_unsafe() == 0;
        case dom::element_type::ARRAY:
            return v.get_array().value_unsafe().size() == 0;
        case dom::element_type::OBJECT:
            return v.get_object().value_unsafe().size() == 0;
    }
    return false;
}

std::optional<dom::element> last_member(dom::element object, std::string_view key) {
    std::optional<dom::element> found;
    dom::object o;
    if (object.get_object().get(o) != SUCCESS) {
        return std::nullopt;
    }
    // The loop runs to the end instead of stopping at the first match, so {"a":1,"a":2} gives 2
    // for "a".
    for (const auto field : o) {
        if (field.key == key) {
            found = field.value;
        }
    }
    return found;
}

std::optional<dom::object> section_object(std::optional<dom::element> v) {
    dom::object o;
    // The order matters: `v` must hold a value before it is dereferenced.
    if (!v || is_blank(*v) || v->get_object().get(o) != SUCCESS) {
        return std::nullopt;
    }
    return o;
}

std::optional<dom::object> period_in_force(std::optional<dom::element> vat) {
    const auto vat_object = section_object(vat);
    if (!vat_object) {
        return std::nullopt;
    }
    const auto periods = last_member(*vat, section_name(RecordSection::vat_period));
    if (!periods || is_blank(*periods)) {
        return std::nullopt;
    }
    dom::array list;
    // Periods that are not a list are read as one period, which section_object accepts only if it
    // is an object.
    if (periods->get_array().get(list) != SUCCESS) {
        return section_object(periods);
    }
    const auto best = latest_period<dom::element>(
        list, [](dom::element p) { return p.is_object() ? std::optional(p) : std::nullopt; },
        [](dom::element period) {
            const auto start = last_member(period, PERIOD_START);
            return start && start->is_string() ? start->get_string().value_unsafe()
                                               : std::string_view();
        });
    if (!best) {
        return std::nullopt;
    }
    // The filter passed to latest_period lets only objects through, so `best` is an object here.
    return best->get_object().value_unsafe();
}

}  // namespace anaf::record
