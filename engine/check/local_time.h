// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>

namespace anaf {

// The local calendar time of `t`, thread-safe on both platforms.
inline std::tm local_time(std::time_t t) {
    std::tm out{};
#ifdef _WIN32
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

}  // namespace anaf
