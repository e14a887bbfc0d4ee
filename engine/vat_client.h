// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_session.h"
#include "result_table.h"

namespace anaf {

inline const std::string API_URL = "https://webservicesp.anaf.ro/api/PlatitorTvaRest/v9/tva";
inline constexpr int MAX_CUIS_PER_REQUEST = 100;
inline constexpr double MIN_SECONDS_BETWEEN_REQUESTS = 1.0;
inline constexpr int MAX_ATTEMPTS = 3;
inline constexpr double CONNECT_TIMEOUT = 10.0;
inline constexpr double READ_TIMEOUT = 30.0;

// Time and chance, injectable so that tests run retries on a virtual clock. Empty members
// mean the real ones: a steady clock in seconds, a real sleep, a uniform random draw.
struct ClientHooks {
    std::function<double()> now;
    std::function<void(double seconds)> sleep;
    std::function<double(double low, double high)> uniform;
};

// The engine's one contact with ANAF's VAT-payer service (v9).
class AnafVatClient {
  public:
    explicit AnafVatClient(std::string api_url = API_URL, ClientHooks hooks = {},
                           SessionTimeouts timeouts = {CONNECT_TIMEOUT, READ_TIMEOUT});

    // One row per element of `cuis`, in order. Failures at the service become Status texts;
    // only a reply of the wrong shape throws (ReplyShapeError).
    std::vector<ResultRow> check_batch(const std::vector<std::int64_t>& cuis,
                                       const std::string& date_str);

    // Internal steps, public so that tests can drive them one at a time.
    void _rate_limit();
    nlohmann::json _post_with_retry(const nlohmann::json& payload);

    std::string api_url;
    HttpSession session;
    double _last_request_ts = 0.0;

  private:
    double now() const;
    void sleep(double seconds) const;
    double uniform(double low, double high) const;

    ClientHooks hooks_;
    bool has_requested_ = false;
};

}  // namespace anaf
