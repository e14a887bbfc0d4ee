// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/engine_options.h>
#include <anaf/result_table.h>

#include "service/http_session.h"

namespace anaf {

inline constexpr int MAX_CUIS_PER_REQUEST = 100;
inline constexpr double MIN_SECONDS_BETWEEN_REQUESTS = 1.0;
inline constexpr int MAX_ATTEMPTS = 3;

// A batch's rows and, beside each, what the answer store keeps of it.
struct BatchAnswers {
    std::vector<ResultRow> rows;  // as check_batch returns them
    // Parallel to rows: for an "OK" row the company record's JSON text exactly as the
    // service sent it; empty for every other row.
    std::vector<std::string> records;
};

// A service row again from what the answer store keeps: an "OK" row from the record's text
// (throws JsonDecodeError when it is not JSON), a "NOT_FOUND" row from the number.
ResultRow found_row(std::string_view record);
ResultRow not_found_row(std::int64_t cui);

// The engine's one contact with ANAF's VAT-payer service (v9).
class AnafVatClient {
  public:
    explicit AnafVatClient(std::string api_url = API_URL, ClientHooks hooks = {},
                           SessionTimeouts timeouts = {});

    // One row per element of `cuis`, in order. Failures at the service become Status texts;
    // only a reply of the wrong shape throws (ReplyShapeError).
    std::vector<ResultRow> check_batch(const std::vector<std::int64_t>& cuis,
                                       const std::string& date_str);
    BatchAnswers check_batch_answers(const std::vector<std::int64_t>& cuis,
                                     const std::string& date_str);

  private:
    // Tests drive the steps below one at a time through this, and nothing else does.
    friend struct AnafVatClientTestAccess;

    // _rate_limit() spaces the start of an attempt from the last start or send; space_send()
    // spaces the send itself.
    void _rate_limit();
    void space_send();
    // The body of the reply that ends the attempts (a success, or a 4xx with an answer).
    std::string _post_with_retry(const nlohmann::json& payload);

    double now() const;
    void sleep(double seconds) const;
    double uniform(double low, double high) const;
    // The wait after the n-th failed attempt or unfinished pass: 2^(n-1) s plus up to 0.5 s
    // drawn at random, so that clients that failed together do not come back together.
    void back_off(int failures);

    std::string api_url;
    HttpSession session;
    ClientHooks hooks_;
    double _last_request_ts = 0.0;
    bool has_requested_ = false;
    double last_send_ts_ = 0.0;
    bool has_sent_ = false;
};

}  // namespace anaf
