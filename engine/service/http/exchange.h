// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string_view>

namespace anaf {

// One request as it went out and what came back: what an audit trail of the service's
// answers keeps. The views hold only for the length of the call that reports it.
struct Exchange {
    std::string_view url;
    std::string_view request_body;
    double sent_at = 0.0;                             // on the pace's clock, in seconds
    std::chrono::system_clock::time_point sent_wall;  // the calendar time of the send
    long status = 0;  // 0 when no reply came (a time-out, a broken connection, a reply too long)
    std::string_view reply_body;  // the body's bytes as they came (after decompression)
    std::string_view failure;     // why no reply came; empty when one did
};

// Told of every request a client sends, after its reply (or its failure), on the client's
// thread. A request that never went out (the connection could not be made) is not reported.
class ExchangeObserver {
  public:
    virtual ~ExchangeObserver() = default;
    virtual void on_exchange(const Exchange& exchange) = 0;
};

}  // namespace anaf
