// SPDX-License-Identifier: MIT
// The exact texts of a member's array elements, as the answer store keeps each record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/json_spans.h"

namespace anaf {
namespace {

using Texts = std::optional<std::vector<std::string_view>>;

// One input and the answer wanted for it. An expected nullopt and an expected empty vector are
// different results: the first means there is no list to give, the second that the list is there
// and holds nothing.
struct SpanCase {
    const char* name;
    std::string object;
    Texts expected;
};

// In the case with the key inside strings, `[9]` sits one object deeper and `[8]` inside a string
// value, so neither may be taken for the outer object's member. The brackets and escaped quotes
// within "n" must not end that element early.
TEST(JsonSpans, MemberElementTextsAreTheBytesAsWritten) {
    const std::vector<SpanCase> cases = {
        {"plain", R"({"found":[{"a":1},{"b":[2,3]}],"notFound":[4]})",
         std::vector<std::string_view>{R"({"a":1})", R"({"b":[2,3]})"}},
        {"blanks kept inside, dropped around",
         " {\n \"found\" : [ { \"a\" : \"x y\" } ,\n\t7 , \"s\" ] }\n",
         std::vector<std::string_view>{R"({ "a" : "x y" })", "7", R"("s")"}},
        {"brackets, quotes and the key inside strings",
         R"({"x":{"found":[9]},"y":"\"found\":[8]","found":[{"n":"a]}\\\"[{\\"},"]"]})",
         std::vector<std::string_view>{R"({"n":"a]}\\\"[{\\"})", R"("]")"}},
        {"the last of a repeated key", R"({"found":[1],"found":[2,3]})",
         std::vector<std::string_view>{"2", "3"}},
        {"an empty list", R"({"found":[]})", std::vector<std::string_view>{}},
        {"the last is no list", R"({"found":[1],"found":null})", std::nullopt},
        {"no such key", R"({"notFound":[1]})", std::nullopt},
        {"no object", R"([{"found":[1]}])", std::nullopt},
        {"cut short", R"({"found":[{"a":"b)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_member_element_texts(c.object, "found"), c.expected);
    }
}

}  // namespace
}  // namespace anaf
