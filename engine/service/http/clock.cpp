// SPDX-License-Identifier: MIT
#include "service/http/clock.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace anaf {

// Steady-clock seconds count from an arbitrary epoch, so only differences between two readings
// mean anything.
double Clock::now() const {
    if (hooks_.now) {
        return hooks_.now();
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A hook receives the value unchanged, zero and negatives included; the real path returns at once
// for those.
void Clock::sleep(double seconds) const {
    if (hooks_.sleep) {
        hooks_.sleep(seconds);
    } else if (seconds > 0.0) {
        // A Retry-After beyond a billion seconds (31 years) would overflow the clock's ticks.
        constexpr double LONGEST_SLEEP = 1e9;
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::min(seconds, LONGEST_SLEEP)));
    }
}

double Clock::uniform(double low, double high) const {
    if (hooks_.uniform) {
        return hooks_.uniform(low, high);
    }
    // Each thread seeds its own engine on its first draw, so concurrent calls share no generator
    // state and need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(low, high)(engine);
}

}  // namespace anaf
