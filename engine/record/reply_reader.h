// SPDX-License-Identifier: MIT
// A reply body of the VAT service read into rows: simdjson straight into compact rows for
// the replies the service sends, the reference reader (nlohmann) for the rare reply the fast
// reader does not vouch for (nested values, numbers past 64 bits, bodies that are not JSON),
// so that both read every reply alike.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/answer.h"

namespace anaf {

class Reply {
  public:
    // Throws JsonDecodeError for an empty body or one that is not JSON, quoting nlohmann's
    // reason.
    static Reply read(std::string body);
    // The same, nlohmann all the way: the reference the fast reader is compared with.
    static Reply read_with_nlohmann(std::string body);

    // Found records replace earlier answers; notFound entries only fill numbers still without
    // one. Throws ReplyShapeError for a reply that is not an object, or whose `found` or
    // `notFound` is no list, before changing any answer.
    void apply(Answers& answers) &&;

    bool read_fast() const { return fast_; }

    // The numbers a reply body answers, found or not found, as apply() reads them; none for
    // a body that is no answer. Throws nothing but std::bad_alloc.
    static std::vector<std::int64_t> answered_numbers(std::string body);

  private:
    bool fast_ = false;
    std::vector<std::pair<std::int64_t, Answer>> found_;
    std::vector<std::int64_t> not_found_;
    nlohmann::json json_;
    std::string body_;  // nlohmann's reading keeps the body for the records' texts
};

}  // namespace anaf
