// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string_view>

namespace anaf {

// A path as users type or paste it: white space around it dropped, then one pair of double
// or single quotes around the whole (Windows' "Copy as path" adds them), then a leading "~/"
// (or "~\" on Windows) read as the home folder. Names are UTF-8.
std::filesystem::path user_path(std::string_view typed);

}  // namespace anaf
