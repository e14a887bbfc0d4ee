// SPDX-License-Identifier: MIT
#include "record/reply_reader.h"

#include <simdjson.h>

#include <optional>

#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "core/whole_number.h"
#include "record/fast_record.h"
#include "record/record_sections.h"
#include "record/reference_reader.h"
#include "util/json_spans.h"
#include "util/lending_pool.h"

namespace anaf {
namespace {

// The fast reader gives up (and nlohmann reads the reply) where the two could differ: a
// byte-order mark, a field holding an object or a list, or anything simdjson refuses.

namespace dom = simdjson::dom;
using record::is_blank;
using record::last_member;
using simdjson::SUCCESS;

std::optional<std::int64_t> whole_number(dom::element v) {
    switch (v.type()) {
        case dom::element_type::INT64:
            return v.get_int64().value_unsafe();
        case dom::element_type::UINT64: {
            const std::uint64_t u = v.get_uint64().value_unsafe();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) {
                return std::nullopt;  // no number asked is that large
            }
            return static_cast<std::int64_t>(u);
        }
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

// A reply of up to this size is read by a parser lent from the pool, whose buffers then serve
// the next reply on any thread; a larger one by a parser of its own, freed with its buffers.
constexpr std::size_t KEPT_PARSER_BYTES = std::size_t{4} << 20;

}  // namespace

Reply Reply::read_with_nlohmann(std::string body) {
    Reply reply;
    reply.json_ = parse_reply(body);
    reply.body_ = std::move(body);
    return reply;
}

Reply Reply::read(std::string body) {
    std::optional<LendingPool<dom::parser>::Loan> kept;
    dom::parser once;
    if (body.size() <= KEPT_PARSER_BYTES) {
        kept.emplace(shared_pool<dom::parser>().lend());
    }
    dom::parser& parser = kept ? **kept : once;
    dom::element root;
    if (body.starts_with("\xEF\xBB\xBF") || parser.parse(body).get(root) != SUCCESS ||
        !root.is_object()) {
        return read_with_nlohmann(std::move(body));
    }
    const auto found = list_member(root, REPLY_FOUND);
    const auto not_found = list_member(root, REPLY_NOT_FOUND);
    if (!found || !not_found) {
        return read_with_nlohmann(std::move(body));
    }
    Reply reply;
    if (*found) {
        // Each record's text as the body holds it, for the answer store; when the text cannot
        // be matched to the list, nlohmann's reading writes the records anew.
        const auto texts = json_member_element_texts(body, REPLY_FOUND);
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

std::vector<std::int64_t> Reply::answered_numbers(std::string body) {
    Answers answers;
    try {
        read(std::move(body)).apply(answers);
    } catch (const Error&) {
        return {};
    }
    std::vector<std::int64_t> numbers;
    numbers.reserve(answers.size());
    for (const auto& [cui, answer] : answers) {
        numbers.push_back(cui);
    }
    return numbers;
}

void Reply::apply(Answers& answers) && {
    if (!fast_) {
        apply_reference_reply(json_, body_, answers);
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
