// SPDX-License-Identifier: MIT
// The service's address and time-outs, and the hooks for time and chance. Plain data: nothing
// here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// One number a request asked, and the date it asked it for ("YYYY-MM-DD").
struct AskedItem {
    std::int64_t number = 0;
    std::string date;
};

// One request as it went out and the reply as it came back, for a front end that keeps
// proof of a run. Only attempts that got a reply are told (a time-out has none).
struct SentRequest {
    std::string_view body;          // the JSON sent
    std::int64_t sent_unix_ms = 0;  // when it went out, milliseconds since the Unix epoch (UTC)
    long http_status = 0;
    std::string_view reply;        // the reply body, byte for byte as received
    std::vector<AskedItem> asked;  // what the body asks, in its order
    // The asked numbers the reply answers (found or not found), in the order of `asked`;
    // none for a reply that answers nothing (a 429, a server error, a body that is no answer).
    std::vector<std::int64_t> answered;
};

// Called on the thread of the check, in the order the requests were sent; what it throws
// ends the run.
using RequestObserver = std::function<void(const SentRequest&)>;

}  // namespace anaf
