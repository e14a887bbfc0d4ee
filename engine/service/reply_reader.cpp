// SPDX-License-Identifier: MIT
#include "service/reply_reader.h"

#include <simdjson.h>

#include <array>
#include <optional>
#include <unordered_map>

#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "core/shared_texts.h"
#include "core/whole_number.h"
#include "service/company_record.h"
#include "service/record_sections.h"
#include "util/json_spans.h"
#include "util/text_line.h"

namespace anaf {
namespace {

namespace dom = simdjson::dom;
using record_sections::is_blank;
using record_sections::last_member;
using record_sections::period_in_force;
using record_sections::section_object;
using simdjson::SUCCESS;

// ---- nlohmann: the reference, and the reader of the replies the fast one passes on ----

// A decode detail quoted in a Status cell keeps to this many characters.
constexpr std::size_t MAX_DETAIL_CHARS = 80;

}  // namespace

nlohmann::json parse_reply(const std::string& body) {
    if (trim_ascii(body).empty()) {
        throw JsonDecodeError("răspunsul serviciului este gol");
    }
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its detail.
        std::string detail = e.what();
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
const nlohmann::json& reply_list(const nlohmann::json& reply, const char* key) {
    static const nlohmann::json empty_list = nlohmann::json::array();
    const auto it = reply.find(key);
    if (it == reply.end() || is_blank_json(*it)) {
        return empty_list;
    }
    if (!it->is_array()) {
        throw ReplyShapeError(std::string("câmpul „") + key +
                              "” din răspunsul serviciului nu este o listă, ci " + kind_words(*it));
    }
    return *it;
}

// The text of each record of `found` as the body holds it; when the body's text cannot be
// matched to the parsed list (a key written with escapes, say), the records written anew.
std::vector<std::string> found_texts(std::string_view body, const nlohmann::json& found) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (body.starts_with(BOM)) {
        body.remove_prefix(BOM.size());
    }
    std::vector<std::string> texts;
    texts.reserve(found.size());
    const auto elements = json_member_element_texts(body, "found");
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

// Found records replace earlier rows; notFound entries only fill numbers still without one.
void take_reply(const nlohmann::json& reply, std::string_view body, Answers& results) {
    if (!reply.is_object()) {
        throw ReplyShapeError("răspunsul serviciului nu este un obiect JSON, ci " +
                              kind_words(reply));
    }
    const nlohmann::json& found = reply_list(reply, "found");
    const nlohmann::json& not_found = reply_list(reply, "notFound");
    std::vector<std::string> texts = found_texts(body, found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        ResultRow row = flatten_company(found[i]);
        const auto cui = whole_number_value(row.get(COL_CIF));
        if (!cui) {
            continue;
        }
        row.set(COL_STATUS, status::OK);
        row.shrink_to_fit();
        results.insert_or_assign(*cui, Answer{std::move(row), std::move(texts[i])});
    }
    for (const auto& entry : not_found) {
        if (const auto cui = whole_number_value(entry); cui && !results.contains(*cui)) {
            results.emplace(*cui, Answer{short_row(*cui, status::NOT_FOUND), {}});
        }
    }
}

// ---- simdjson: the replies the service sends ----
//
// The DOM parser checks the whole document (every literal, number and string, UTF-8
// included) before anything is read, as nlohmann does; simdjson's on-demand API checks only
// what is read. The fast reader gives up (and nlohmann reads the reply) where the two could
// differ: a byte-order mark, a field holding an object or a list (nlohmann writes those out
// with sorted keys), or anything simdjson refuses. Duplicate keys keep the last value, as
// nlohmann's objects do.

// The company record's sections as the flat row reads them, with each member's column.
struct Section {
    std::string_view name;
    std::unordered_map<std::string_view, std::size_t> members;  // member -> column
};

enum SectionId : std::size_t {
    GENERAL,
    VAT,
    VAT_PERIOD,
    VAT_ON_RECEIPT,
    INACTIVE,
    SPLIT_VAT,
    HEAD_OFFICE,
    FISCAL_DOMICILE,
    SECTION_COUNT
};
constexpr std::array<std::string_view, SECTION_COUNT> SECTION_NAMES = {
    "date_generale", "inregistrare_scop_Tva", "perioade_TVA",        "inregistrare_RTVAI",
    "stare_inactiv", "inregistrare_SplitTVA", "adresa_sediu_social", "adresa_domiciliu_fiscal"};

const std::array<Section, SECTION_COUNT>& sections() {
    static const auto table = [] {
        std::array<Section, SECTION_COUNT> t;
        for (std::size_t s = 0; s < SECTION_COUNT; ++s) {
            t[s].name = SECTION_NAMES[s];
        }
        for (std::size_t i = 0; i < COMPANY_FIELDS.size(); ++i) {
            for (auto& s : t) {
                if (s.name == COMPANY_FIELDS[i].section) {
                    s.members.emplace(COMPANY_FIELDS[i].member, i);
                }
            }
        }
        return t;
    }();
    return table;
}

// Appends one field's cell; false for a value only nlohmann writes out exactly.
bool append_cell(ResultRow& row, const ColumnName& column, std::optional<dom::element> v,
                 bool shared) {
    if (!v) {
        row.append(column, CellView());
        return true;
    }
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
                row.append_shared_text(column, v->get_string().value_unsafe());
            } else {
                row.append_text(column, v->get_string().value_unsafe());
            }
            return true;
        case dom::element_type::ARRAY:
        case dom::element_type::OBJECT:
            break;
    }
    return false;
}

// One record of `found` as the flat row (CIF and the 56 fields, then Status), or nullopt
// when the fast reader passes the reply on.
std::optional<ResultRow> flatten_record(dom::element record) {
    std::array<std::optional<dom::element>, SECTION_COUNT> section_values;
    dom::object o;
    if (record.get_object().get(o) == SUCCESS) {
        for (const auto field : o) {
            for (std::size_t s = 0; s < SECTION_COUNT; ++s) {
                if (s != VAT_PERIOD && field.key == SECTION_NAMES[s]) {
                    section_values[s] = field.value;
                    break;
                }
            }
        }
    }
    std::array<std::optional<dom::element>, COMPANY_FIELD_COUNT> values;
    for (std::size_t s = 0; s < SECTION_COUNT; ++s) {
        const auto object = s == VAT_PERIOD ? period_in_force(section_values[VAT])
                                            : section_object(section_values[s]);
        if (!object) {
            continue;
        }
        const auto& members = sections()[s].members;
        for (const auto field : *object) {
            if (const auto it = members.find(field.key); it != members.end()) {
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
        if (v && v->is_string()) {
            const std::size_t length = v->get_string_length().value_unsafe();
            const bool kept_once = shared[i] && length <= shared_texts::MAX_TEXT_BYTES;
            bytes += kept_once ? 3 : length + 4;
        } else if (v && (v->is_double() || v->is_uint64() || v->is_int64())) {
            bytes += 21;  // a number, or all the digits of one past int64
        }
    }
    const auto& columns = company_columns();
    ResultRow row;
    row.reserve(bytes);
    for (std::size_t i = 0; i < COMPANY_FIELD_COUNT; ++i) {
        if (!append_cell(row, columns[i], values[i], shared[i])) {
            return std::nullopt;
        }
    }
    return row;
}

std::optional<std::int64_t> whole_number(dom::element v) {
    switch (v.type()) {
        case dom::element_type::INT64:
            return v.get_int64().value_unsafe();
        case dom::element_type::UINT64:
            return whole_number_value(nlohmann::json(v.get_uint64().value_unsafe()));
        case dom::element_type::DOUBLE:
            return whole_number_value(CellValue(double{v.get_double().value_unsafe()}));
        case dom::element_type::STRING:
            return whole_number_value(CellValue(std::string(v.get_string().value_unsafe())));
        default:
            return std::nullopt;
    }
}

// `found` or `notFound`: its elements, none for a blank or missing one, nullopt for
// another kind (the shape error nlohmann's reading reports).
std::optional<std::optional<dom::array>> list_member(dom::element reply, std::string_view key) {
    const auto v = last_member(reply, key);
    if (!v || is_blank(*v)) {
        return std::optional<dom::array>();
    }
    dom::array list;
    if (v->get_array().get(list) != SUCCESS) {
        return std::nullopt;
    }
    return std::optional<dom::array>(list);
}

// Replies of up to this size keep the parser's buffers for the next one.
constexpr std::size_t KEPT_PARSER_BYTES = std::size_t{4} << 20;

}  // namespace

ResultRow short_row(std::int64_t cui, std::string_view status) {
    ResultRow row;
    row.set(COL_CIF, cui);
    row.set(COL_STATUS, std::string(status));
    row.shrink_to_fit();
    return row;
}

Reply Reply::read_with_nlohmann(std::string body) {
    Reply reply;
    reply.json_ = parse_reply(body);
    reply.body_ = std::move(body);
    return reply;
}

Reply Reply::read(std::string body) {
    thread_local dom::parser kept;
    dom::parser once;
    dom::parser& parser = body.size() <= KEPT_PARSER_BYTES ? kept : once;
    dom::element root;
    if (body.starts_with("\xEF\xBB\xBF") || parser.parse(body).get(root) != SUCCESS ||
        !root.is_object()) {
        return read_with_nlohmann(std::move(body));
    }
    const auto found = list_member(root, "found");
    const auto not_found = list_member(root, "notFound");
    if (!found || !not_found) {
        return read_with_nlohmann(std::move(body));
    }
    Reply reply;
    if (*found) {
        // Each record's text as the body holds it, for the answer store; when the text cannot
        // be matched to the list, nlohmann's reading writes the records anew.
        const auto texts = json_member_element_texts(body, "found");
        if (!texts || texts->size() != (*found)->size()) {
            return read_with_nlohmann(std::move(body));
        }
        std::size_t i = 0;
        for (const dom::element record : **found) {
            auto row = flatten_record(record);
            if (!row) {
                return read_with_nlohmann(std::move(body));
            }
            const std::string_view text = (*texts)[i++];
            const auto cui = whole_number_value(row->get(COL_CIF));
            if (!cui) {
                continue;
            }
            row->append(COL_STATUS, CellView::of_text(status::OK));
            row->shrink_to_fit();
            reply.found_.emplace_back(*cui, Answer{std::move(*row), std::string(text)});
        }
    }
    if (*not_found) {
        for (const dom::element entry : **not_found) {
            if (const auto cui = whole_number(entry)) {
                reply.not_found_.push_back(*cui);
            }
        }
    }
    reply.fast_ = true;
    return reply;
}

void Reply::apply(Answers& answers) && {
    if (!fast_) {
        take_reply(json_, body_, answers);
        return;
    }
    for (auto& [cui, answer] : found_) {
        answers.insert_or_assign(cui, std::move(answer));
    }
    for (const std::int64_t cui : not_found_) {
        if (!answers.contains(cui)) {
            answers.emplace(cui, Answer{short_row(cui, status::NOT_FOUND), {}});
        }
    }
}

}  // namespace anaf
