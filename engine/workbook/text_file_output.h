// SPDX-License-Identifier: MIT
// Text output shared by the CSV and JSON writers: to a stream, failing clearly when the
// stream refuses it, or to a file replaced atomically.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

namespace anaf::detail {

// Throw OsError once the stream has failed.
void put_text(std::ostream& out, std::string_view text);
void finish_text(std::ostream& out);

void write_text_file(const std::filesystem::path& path,
                     const std::function<void(std::ostream&)>& write);

}  // namespace anaf::detail
