// SPDX-License-Identifier: MIT
// How the store keeps a record's watched facts beside it: a short blob the change report
// reads instead of the record itself. It starts with a fingerprint of the table of watched
// facts, so a blob written for another table is read as stale, never as facts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "record/record_facts.h"

namespace anaf {

// `facts` none: the record is no JSON object and gives no facts.
std::string encode_facts(const std::optional<AnswerFacts>& facts);

struct DecodedFacts {
    bool current = false;  // written for this build's table of watched facts, and whole
    std::optional<AnswerFacts> facts;
};

DecodedFacts decode_facts(std::string_view blob);

}  // namespace anaf
