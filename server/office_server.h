// SPDX-License-Identifier: MIT
// The office server: one process that owns the pace towards ANAF and the answer store, with
// an HTTP API (cpp-httplib) for the desktops and the ERPs of an office.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <anaf/checks.h>

#include "api_keys.h"
#include "batch_merger.h"
#include "listen_address.h"

namespace anaf {

inline constexpr std::size_t MAX_CHECK_CODES = 500;
inline constexpr std::size_t MAX_BULK_CODES = 100'000;
inline constexpr std::size_t MAX_BODY_BYTES = 8U << 20U;

struct ServerSettings {
    ListenAddress listen{"127.0.0.1", 8780};
    std::optional<ApiKeys> keys;  // none: no key asked (loopback only)
    std::string cors_origin;      // empty: no CORS headers
    // ANAF's address, hooks and time-outs, and the store; the server sets the rest.
    EngineOptions engine;
    MergerPace pace;
    // Codes waiting in checks and jobs at most; past it new work gets 429.
    std::size_t queue_limit = 1'000'000;
    // Longest silence of a client while it sends its request.
    double read_timeout_seconds = 10.0;
    // One line per request and per start and stop (never a header's value); empty: quiet.
    std::function<void(const std::string&)> log;
};

class OfficeServer {
  public:
    explicit OfficeServer(ServerSettings settings);
    ~OfficeServer();
    OfficeServer(const OfficeServer&) = delete;
    OfficeServer& operator=(const OfficeServer&) = delete;

    // Binds the address; the port it got (the one asked, or a free one for port 0). Throws
    // ConnectionError with a Romanian sentence when it cannot.
    int bind();
    // Serves until stop(); returns once every request in progress has been answered.
    void run();
    // Callable from any thread: the batch in flight is finished and stored, checks and jobs
    // still waiting end with 503 / "failed", and run() returns.
    void stop();

    // Codes waiting in checks and jobs.
    std::size_t queued() const;
    std::size_t batches_sent() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace anaf
