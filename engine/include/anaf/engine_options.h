// SPDX-License-Identifier: MIT
// The service's address and time-outs, and the hooks for time and chance. Plain data: nothing
// here throws.
#pragma once

#include <functional>
#include <string>

namespace anaf {

inline const std::string API_URL = "https://webservicesp.anaf.ro/api/PlatitorTvaRest/v9/tva";
inline constexpr double CONNECT_TIMEOUT = 10.0;
inline constexpr double READ_TIMEOUT = 30.0;

struct SessionTimeouts {
    double connect_seconds = CONNECT_TIMEOUT;
    // Longest silence while waiting for or reading the reply; a reply that keeps arriving
    // is never cut off.
    double read_seconds = READ_TIMEOUT;
};

// Time and chance, injectable so that tests run retries on a virtual clock. Empty members
// mean the real ones: a steady clock in seconds, a real sleep, a uniform random draw.
struct ClientHooks {
    std::function<double()> now;
    std::function<void(double seconds)> sleep;
    std::function<double(double low, double high)> uniform;
};

}  // namespace anaf
