// SPDX-License-Identifier: MIT
// A reply body of the VAT service read into rows: simdjson straight into compact rows for
// the replies the service sends, nlohmann for the rare reply the fast reader does not vouch
// for (nested values, numbers past 64 bits, bodies that are not JSON), so that both read
// every reply alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/result_table.h>

namespace anaf {

// What a batch keeps of one number: its row and, for a found company, the record's JSON text
// exactly as the service sent it (empty for every other row).
struct Answer {
    ResultRow row;
    std::string record;
};
using Answers = std::unordered_map<std::int64_t, Answer>;

// The row of a number that has only a status: CIF and Status.
ResultRow short_row(std::int64_t cui, std::string_view status);

// A reply body as JSON (nlohmann); throws JsonDecodeError for an empty body or one that is
// not JSON, quoting nlohmann's reason.
nlohmann::json parse_reply(const std::string& body);

class Reply {
  public:
    // Throws JsonDecodeError as parse_reply does.
    static Reply read(std::string body);
    // The same, nlohmann all the way: the reference the fast reader is compared with.
    static Reply read_with_nlohmann(std::string body);

    // Found records replace earlier answers; notFound entries only fill numbers still without
    // one. Throws ReplyShapeError for a reply that is not an object, or whose `found` or
    // `notFound` is no list, before changing any answer.
    void apply(Answers& answers) &&;

    bool read_fast() const { return fast_; }

  private:
    bool fast_ = false;
    std::vector<std::pair<std::int64_t, Answer>> found_;
    std::vector<std::int64_t> not_found_;
    nlohmann::json json_;
    std::string body_;  // nlohmann's reading keeps the body for the records' texts
};

}  // namespace anaf
