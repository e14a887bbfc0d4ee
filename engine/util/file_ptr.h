// SPDX-License-Identifier: MIT
// A C stream closed when its owner lets go of it.
#pragma once

#include <cstdio>
#include <memory>

namespace anaf::detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace anaf::detail
