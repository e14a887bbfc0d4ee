// SPDX-License-Identifier: MIT
#include "record/record_reader.h"

#include <simdjson.h>

#include <string>

#include <anaf/status.h>

#include "core/column_names.h"
#include "record/fast_record.h"
#include "record/reference_reader.h"

namespace anaf {

// Parses a record's text with simdjson and hands the tree to flatten_record or watched_values.
// When the parse or the flat reading gives nothing, found_row turns to the reference reader, while
// watched returns nothing. The tree lives in the parser's buffers, so a result must be complete
// before the same reader parses again.
struct RecordReader::Parser {
    simdjson::dom::parser parser;

    std::optional<simdjson::dom::element> parse(std::string_view text) {
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return root;
    }
};

RecordReader::RecordReader() : parser_(std::make_unique<Parser>()) {}
// Defined here because unique_ptr needs the complete Parser to delete it.
RecordReader::~RecordReader() = default;

ResultRow RecordReader::found_row(std::string_view record_json) {
    std::optional<ResultRow> row;
    if (const auto record = parser_->parse(record_json)) {
        row = flatten_record(*record);
    }
    // Text that is not JSON comes here too, and parse_reply raises the error.
    if (!row) {
        row = flatten_company(parse_reply(std::string(record_json)));
    }
    row->set(COL_STATUS, status::OK);
    row->shrink_to_fit();
    return std::move(*row);
}

std::optional<WatchedValues> RecordReader::watched(std::string_view record_json) {
    const auto record = parser_->parse(record_json);
    if (!record || !record->is_object()) {
        return std::nullopt;
    }
    return watched_values(*record);
}

}  // namespace anaf
