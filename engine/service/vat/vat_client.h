// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <anaf/engine_options.h>
#include <anaf/result_table.h>

#include "service/http/clock.h"
#include "service/http/exchange.h"
#include "service/http/http_session.h"
#include "service/http/pacer.h"
#include "service/http/retry_policy.h"
#include "service/vat/request_body.h"

namespace anaf {

inline constexpr int MAX_CUIS_PER_REQUEST = 100;
inline constexpr double MIN_SECONDS_BETWEEN_REQUESTS = 1.0;
inline constexpr int MAX_ATTEMPTS = 3;
// Three requests per pass and three passes per batch; 2 s after a 429 without a usable
// Retry-After; back-offs of 1 to 1.5 s, then 2 to 2.5 s, then 4 to 4.5 s.
inline constexpr RetryPolicy VAT_RETRY_POLICY{MAX_ATTEMPTS, MAX_ATTEMPTS, 2.0, 1.0, 0.5};

// How a batch went at the service, beyond its rows.
enum class BatchOutcome {
    answered,     // some attempt got a reply below 500 (an answer, a 4xx, a 429)
    no_answer,    // every attempt a time-out, a connection failure or a 5xx: ANAF is down
    certificate,  // the server's certificate could not be verified: not asked again
};

// A batch's rows and, beside each, what the answer store keeps of it.
struct BatchAnswers {
    std::vector<ResultRow> rows;  // as check_batch returns them
    // Parallel to rows: for an "OK" row the company record's JSON text exactly as the
    // service sent it; empty for every other row.
    std::vector<std::string> records;
    BatchOutcome outcome = BatchOutcome::answered;
    std::string certificate_problem;  // why, for BatchOutcome::certificate
};

// ANAF asks for a pause longer than this: the run says so (the wait itself is not cut).
inline constexpr double LONG_PAUSE_SECONDS = 60.0;

// What a client is made of beyond its address. The pace and the observer are borrowed: they
// outlive the client.
struct VatClientSetup {
    ClientHooks hooks;  // the client's time and chance (a pace of its own runs on them too)
    SessionTimeouts timeouts;
    RetryPolicy retry = VAT_RETRY_POLICY;
    Pacer* pacer = nullptr;  // shared with other clients; none: the client paces itself
    ExchangeObserver* observer = nullptr;  // told of every request sent; may be none
    // Told before a wait that ANAF asked for (Retry-After) longer than LONG_PAUSE_SECONDS,
    // with its length in seconds; empty: nobody is.
    std::function<void(double seconds)> on_long_pause;
};

// The engine's one contact with ANAF's VAT-payer service (v9).
class AnafVatClient {
  public:
    explicit AnafVatClient(std::string api_url = API_URL, ClientHooks hooks = {},
                           SessionTimeouts timeouts = {});
    AnafVatClient(std::string api_url, VatClientSetup setup);

    // One row per element of `cuis`, in order. Failures at the service become Status texts;
    // only a reply of the wrong shape throws (ReplyShapeError).
    std::vector<ResultRow> check_batch(const std::vector<std::int64_t>& cuis,
                                       const std::string& date_str);
    BatchAnswers check_batch_answers(const std::vector<std::int64_t>& cuis,
                                     const std::string& date_str);
    // The same for items with dates of their own. A request holds each number once, so a
    // number given twice is asked at its first item's date only.
    BatchAnswers check_items(const std::vector<QueryItem>& items);

  private:
    // Tests drive the steps below one at a time through this, and nothing else does.
    friend struct AnafVatClientTestAccess;

    // _rate_limit() spaces the start of an attempt from the last start or send; the send
    // itself is spaced from the last send once the connection is up.
    void _rate_limit();
    double space_send();
    // The body of the reply that ends the attempts (a success, or a 4xx with an answer).
    std::string _post_with_retry(const std::string& payload);
    // One attempt: the session's reply, told to the observer when the request went out.
    HttpResponse post_once(const std::string& payload);
    void back_off(int failures);

    std::string api_url;
    HttpSession session;
    Clock clock_;
    RetryPolicy retry_;
    std::unique_ptr<InProcessPacer> own_pacer_;
    Pacer* pacer_;
    ExchangeObserver* observer_;
    std::function<void(double seconds)> on_long_pause_;
    bool heard_back_ = false;  // in this batch, some attempt got a reply below 500
};

}  // namespace anaf
