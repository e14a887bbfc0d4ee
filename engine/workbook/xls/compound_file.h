// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace anaf::detail {

// The bytes of the first stream named `name` (case-insensitive, ASCII names only) in a
// compound file (the container of legacy Office files) held in `file`. None when the
// container is unreadable or has no such stream: every offset and chain is checked, so
// hostile bytes cannot make it read out of bounds or loop.
std::optional<std::string> compound_stream(std::string_view file, std::string_view name);

// Whether the container's header, FAT and directory can be read at all.
bool compound_file_readable(std::string_view file);

}  // namespace anaf::detail
