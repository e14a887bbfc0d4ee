// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

#include <anaf/store_options.h>

namespace anaf {

// Milliseconds since the Unix epoch by the store's wall clock, else the system's.
inline std::int64_t wall_clock_ms(const StoreOptions& store) {
    if (store.wall_clock_ms) {
        return store.wall_clock_ms();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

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
