// SPDX-License-Identifier: MIT
// The exact source text of parts of a JSON document, so that a record can be kept byte for
// byte as the service sent it. The text must already have parsed as JSON; on anything else
// the functions give nothing rather than guess.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace anaf {

// The text of the value of `key` in the object `object_text` (the last one when the key
// repeats, as the parser keeps it). Nothing when the text is no object or lacks the key.
std::optional<std::string_view> json_member_text(std::string_view object_text,
                                                 std::string_view key);

// The same for the first occurrence of the key; it reads no further than that member.
std::optional<std::string_view> json_first_member_text(std::string_view object_text,
                                                       std::string_view key);

// The text of each element of the array `array_text`, in order. Nothing when it is no array.
std::optional<std::vector<std::string_view>> json_element_texts(std::string_view array_text);

// The text of each element of the array that is the value of `key` in `object_text` (the
// last one when the key repeats), in one pass over the text. Nothing when the text is no
// object, lacks the key, or its value is no array.
std::optional<std::vector<std::string_view>> json_member_element_texts(std::string_view object_text,
                                                                       std::string_view key);

}  // namespace anaf
