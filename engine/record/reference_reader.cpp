// SPDX-License-Identifier: MIT
#include "record/reference_reader.h"

#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "core/row_builder.h"
#include "core/whole_number.h"
#include "record/record_schema.h"
#include "util/json_spans.h"
#include "util/text_line.h"

namespace anaf {

namespace {

using nlohmann::json;

// A decode detail quoted in a Status cell keeps to this many characters.
constexpr std::size_t MAX_DETAIL_CHARS = 80;

// Turns a reply's JSON into flat rows and files them as answers. parse_reply yields the JSON, then
// apply_reference_reply checks its shape, flattens each found record, keys it by its CIF and
// afterwards adds short rows for numbers not found. It takes the body beside the parsed reply
// because each found answer also keeps its record's text. The lookup helpers return references
// into the parsed JSON or to function-local statics, so the JSON must outlive their use.
// is_service_answer stands apart and parses a body by itself.
const json& null_json() {
    static const json null_value;
    return null_value;
}

// A static, so that the references section_of and period_in_force return stay valid after the
// call.
const json& empty_object() {
    static const json object = json::object();
    return object;
}

}  // namespace

bool is_blank_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return true;
        case json::value_t::boolean:
            return !v.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            // Reading every number as a double is enough here: a 64-bit integer other than zero
            // never converts to 0.0, even where it loses digits.
            return v.get<double>() == 0.0;
        case json::value_t::string:
            return v.get_ref<const std::string&>().empty();  // json::empty() is false for a text
        case json::value_t::array:
        case json::value_t::object:
            return v.empty();
        default:
            return false;
    }
}

// The fallback comes back by reference, so it must outlive the result; a temporary passed here
// would dangle.
const json& safe_get(const json& d, std::string_view key, const json& fallback) {
    if (!d.is_object()) {
        return fallback;
    }
    const auto it = d.find(key);
    return it == d.end() ? fallback : *it;
}

const json& safe_get(const json& d, std::string_view key) {
    return safe_get(d, key, null_json());
}

namespace {

const json& section_of(const json& parent, std::string_view name) {
    const json& s = safe_get(parent, name, empty_object());
    // A section of another kind, such as the text "x", passes through unchanged; safe_get then
    // finds no member in it and each of its fields reads as null.
    return is_blank_json(s) ? empty_object() : s;
}

// The period in force of the VAT section's periods: a list's latest, or a single object.
const json& period_in_force(const json& periods) {
    if (!periods.is_array()) {
        return periods;
    }
    // Works on pointers into `periods`, so no period is copied and the result refers to the parsed
    // record itself.
    const auto best = latest_period<const json*>(
        periods, [](const json& p) { return p.is_object() ? std::optional(&p) : std::nullopt; },
        [](const json* p) {
            const json& start = safe_get(*p, PERIOD_START);
            return start.is_string() ? std::string_view{start.get_ref<const std::string&>()}
                                     : std::string_view{};
        });
    // A list without a single object gives the empty object, which leaves the period's fields as
    // empty cells.
    return best ? **best : empty_object();
}

}  // namespace

CellValue cell_from_json(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return CellValue(value.get<bool>());
        case json::value_t::number_integer:
            return CellValue(value.get<std::int64_t>());
        // nlohmann stores a parsed integer without a minus sign as unsigned, so an ordinary 12
        // arrives here and becomes a signed cell. 9223372036854775807 still fits;
        // 9223372036854775808 becomes text.
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                return CellValue(static_cast<std::int64_t>(u));
            }
            return CellValue(std::to_string(u));  // beyond int64: keep every digit as text
        }
        case json::value_t::number_float:
            return CellValue(value.get<double>());
        case json::value_t::string:
            return CellValue(value.get<std::string>());
        case json::value_t::array:
        case json::value_t::object:
            return CellValue(value.dump());
        default:
            return CellValue();
    }
}

// Walks COMPANY_FIELDS in order and appends one cell per entry, so entry i, keys[i] and
// repeating[i] must describe the same field. A missing section or member still gives an empty
// cell, which keeps the row's shape the same for every record.
ResultRow flatten_company(const json& company) {
    const std::vector<ColumnName>& keys = company_columns();
    const json& vat = section_of(company, section_name(RecordSection::vat));
    const json& periods = section_of(vat, section_name(RecordSection::vat_period));
    // Resolved before the loop because the periods sit inside the VAT section, not at the top of
    // the record where the lambda looks for the other sections.
    const json& period = period_in_force(periods);
    // The explicit return type matters: without it the lambda would return a copy, and the loop
    // below keeps the address of the result.
    auto section = [&](RecordSection s) -> const json& {
        if (s == RecordSection::vat) {
            return vat;
        }
        if (s == RecordSection::vat_period) {
            return period;
        }
        return section_of(company, section_name(s));
    };
    ResultRow row;
    detail::RowBuilder::reserve(row, 1024);  // shrunk once complete
    const auto& repeating = repeating_fields();
    // The table lists each section's fields together: look a section up once, not per field.
    RecordSection current_section{};
    // Null marks the first pass. current_section alone cannot, since its initial value may equal
    // the first field's section.
    const json* current = nullptr;
    for (std::size_t i = 0; i < COMPANY_FIELDS.size(); ++i) {
        const CompanyField& f = COMPANY_FIELDS[i];
        if (current == nullptr || f.section != current_section) {
            current = &section(f.section);
            current_section = f.section;
        }
        const json& value = safe_get(*current, f.member);
        // Only texts take the shared path; a null or a number in a repeating field goes through
        // cell_from_json like any other.
        if (repeating[i] && value.is_string()) {
            detail::RowBuilder::append_shared_text(row, keys[i],
                                                   value.get_ref<const std::string&>());
        } else {
            row.append(keys[i], cell_from_json(value));
        }
    }
    return row;
}

std::optional<std::int64_t> whole_number_value(const json& value) {
    // Must come before the is_number_integer test, which is also true for unsigned values:
    // 9223372036854775808 would pass there and come out negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Calls the CellValue overload, not this function, so decimals and texts follow the rule
        // for cells.
        return whole_number_value(CellValue(value.get<double>()));
    }
    if (value.is_string()) {
        return whole_number_value(CellValue(value.get<std::string>()));
    }
    return std::nullopt;
}

nlohmann::json parse_reply(const std::string& body) {
    // A body of blanks alone gets its own message instead of the parser's complaint about
    // unexpected input.
    if (trim_ascii(body).empty()) {
        throw JsonDecodeError("răspunsul serviciului este gol");
    }
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its detail.
        std::string detail = e.what();
        // Both tests are needed, since a "] " may also occur in a detail without the tag. In
        // "[json.x] abc" tag_end is 7, so nine characters go and "abc" remains.
        if (const auto tag_end = detail.find("] ");
            detail.starts_with("[json.") && tag_end != std::string::npos) {
            detail.erase(0, tag_end + 2);
        }
        throw JsonDecodeError("răspunsul serviciului nu este JSON valid: „" +
                              shortened(one_line(detail), MAX_DETAIL_CHARS) + "”");
    }
}

namespace {

// The JSON kind of a value, as the failure texts name it.
std::string kind_words(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::array:
            return "o listă";
        case nlohmann::json::value_t::object:
            return "un obiect";
        case nlohmann::json::value_t::string:
            return "un text";
        case nlohmann::json::value_t::boolean:
            return "o valoare logică";
        case nlohmann::json::value_t::null:
            return "null";
        default:
            return "un număr";
    }
}

// `found` or `notFound` of a reply: absent or "empty" values count as an empty list.
const nlohmann::json& reply_list(const nlohmann::json& reply, std::string_view key) {
    static const nlohmann::json empty_list = nlohmann::json::array();
    const auto it = reply.find(key);
    // The blank test precedes the kind test, so null, "" or {} reads as an empty list while "abc"
    // or 5 throws below.
    if (it == reply.end() || is_blank_json(*it)) {
        return empty_list;
    }
    if (!it->is_array()) {
        throw ReplyShapeError("câmpul „" + std::string(key) +
                              "” din răspunsul serviciului nu este o listă, ci " + kind_words(*it));
    }
    return *it;
}

// The text of each record of `found` as the body holds it; when the body's text cannot be
// matched to the parsed list (a key written with escapes, say), the records written anew.
std::vector<std::string> found_texts(std::string_view body, const nlohmann::json& found) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    // The parser skips a leading byte-order mark, so the text search has to start after it as
    // well.
    if (body.starts_with(BOM)) {
        body.remove_prefix(BOM.size());
    }
    std::vector<std::string> texts;
    texts.reserve(found.size());
    const auto elements = json_member_element_texts(body, REPLY_FOUND);
    // Texts and records are paired by position alone, so the counts must agree before texts[i] may
    // stand for found[i].
    if (elements && elements->size() == found.size()) {
        for (const std::string_view e : *elements) {
            texts.emplace_back(e);
        }
    } else {
        for (const auto& record : found) {
            texts.push_back(record.dump());
        }
    }
    return texts;
}

}  // namespace

void apply_reference_reply(const nlohmann::json& reply, std::string_view body, Answers& results) {
    if (!reply.is_object()) {
        throw ReplyShapeError("răspunsul serviciului nu este un obiect JSON, ci " +
                              kind_words(reply));
    }
    // Both lists are checked before the first insertion, so a malformed `notFound` throws while
    // `results` is still untouched.
    const nlohmann::json& found = reply_list(reply, REPLY_FOUND);
    const nlohmann::json& not_found = reply_list(reply, REPLY_NOT_FOUND);
    std::vector<std::string> texts = found_texts(body, found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        ResultRow row = flatten_company(found[i]);
        // The key is read from the finished row, not from the record. A record whose CIF is no
        // whole number is skipped, and since `i` still advances, later texts stay paired with
        // their records.
        const auto cui = whole_number_value(row.get(COL_CIF));
        if (!cui) {
            continue;
        }
        row.set(COL_STATUS, status::OK);
        // Comes after the status is set, so the spare room reserved in flatten_company is given
        // back only once the row is complete.
        row.shrink_to_fit();
        // When a CIF occurs twice in `found`, the later record replaces the earlier one.
        results.insert_or_assign(*cui, Answer{std::move(row), std::move(texts[i])});
    }
    for (const auto& entry : not_found) {
        // Runs after the found records are in, so a number listed both ways keeps its found row.
        // Entries that are no whole number are ignored.
        if (const auto cui = whole_number_value(entry); cui && !results.contains(*cui)) {
            results.emplace(*cui, Answer{short_row(*cui, status::NOT_FOUND), {}});
        }
    }
}

bool is_service_answer(const std::string& body) {
    // With exceptions switched off, a body that is not JSON comes back as a discarded value, which
    // is no object and so ends in false below.
    const auto reply = json::parse(body, nullptr, false);
    if (!reply.is_object()) {
        return false;
    }
    const auto holds_list = [&](std::string_view key) {
        const auto it = reply.find(key);
        return it != reply.end() && it->is_array();
    };
    // One list is enough and may be empty: {"found":[]} counts as an answer. {"found":null} does
    // not, although reply_list would read it as an empty list.
    return holds_list(REPLY_FOUND) || holds_list(REPLY_NOT_FOUND);
}

}  // namespace anaf
