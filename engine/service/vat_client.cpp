// SPDX-License-Identifier: MIT
#include "service/vat_client.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "core/whole_number.h"
#include "service/company_record.h"
#include "service/reply_reader.h"
#include "util/text_line.h"

namespace anaf {
namespace {

constexpr int STATUS_TOO_MANY_REQUESTS = 429;
constexpr double DEFAULT_RETRY_AFTER = 2.0;

// Retry-After in seconds. An HTTP date, letters or nothing mean the default wait; a negative
// number means no wait; an infinite one or NaN the default again, so a wild header can
// neither fail the pass nor hang the run.
double retry_after_seconds(const HttpResponse& response) {
    const auto header = response.header("Retry-After");
    if (!header) {
        return DEFAULT_RETRY_AFTER;
    }
    std::string_view text = trim_ascii(*header);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double seconds = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds)) {
        return DEFAULT_RETRY_AFTER;
    }
    return seconds < 0.0 ? 0.0 : seconds;
}

// The service has been seen answering unknown codes with a 4xx and its usual reply body: an
// object with a `found` or `notFound` list. Any other 4xx body is an error page.
bool is_service_answer(const std::string& body) {
    const auto reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object()) {
        return false;
    }
    const auto holds_list = [&](const char* key) {
        const auto it = reply.find(key);
        return it != reply.end() && it->is_array();
    };
    return holds_list("found") || holds_list("notFound");
}

HttpError http_error(const HttpResponse& response) {
    const int status = static_cast<int>(response.status);
    if (status >= 500) {
        return HttpError(status, "Server error " + std::to_string(status));
    }
    return HttpError(status, "serviciul a respins cererea (HTTP " + std::to_string(status) + ")");
}

nlohmann::json request_body(const std::vector<std::int64_t>& remaining,
                            const std::string& date_str) {
    nlohmann::json body = nlohmann::json::array();
    for (const std::int64_t cui : remaining) {
        body.push_back({{"cui", cui}, {"data", date_str}});
    }
    return body;
}

std::vector<std::int64_t> distinct_in_order(const std::vector<std::int64_t>& cuis) {
    std::vector<std::int64_t> out;
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t cui : cuis) {
        if (seen.insert(cui).second) {
            out.push_back(cui);
        }
    }
    return out;
}

std::string_view failure_kind(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return error != nullptr ? error->kind_name() : kind_name(ErrorKind::other);
}

}  // namespace

ResultRow found_row(std::string_view record) {
    ResultRow row = flatten_company(parse_reply(std::string(record)));
    row.set(COL_STATUS, status::OK);
    row.shrink_to_fit();
    return row;
}

ResultRow not_found_row(std::int64_t cui) {
    return short_row(cui, status::NOT_FOUND);
}

AnafVatClient::AnafVatClient(std::string api_url, ClientHooks hooks, SessionTimeouts timeouts)
    : api_url(std::move(api_url)), session(timeouts), hooks_(std::move(hooks)) {}

double AnafVatClient::now() const {
    if (hooks_.now) {
        return hooks_.now();
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void AnafVatClient::sleep(double seconds) const {
    if (hooks_.sleep) {
        hooks_.sleep(seconds);
    } else if (seconds > 0.0) {
        // A Retry-After beyond a billion seconds (31 years) would overflow the clock's ticks.
        constexpr double LONGEST_SLEEP = 1e9;
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::min(seconds, LONGEST_SLEEP)));
    }
}

double AnafVatClient::uniform(double low, double high) const {
    if (hooks_.uniform) {
        return hooks_.uniform(low, high);
    }
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(low, high)(engine);
}

void AnafVatClient::_rate_limit() {
    if (has_requested_) {
        const double elapsed = now() - _last_request_ts;
        if (elapsed < MIN_SECONDS_BETWEEN_REQUESTS) {
            sleep(MIN_SECONDS_BETWEEN_REQUESTS - elapsed);
        }
    }
    _last_request_ts = now();
    has_requested_ = true;
}

// ANAF counts requests as they arrive. A connection and its TLS handshake take time after
// _rate_limit() has let an attempt start, so the last wait is taken here, once the connection
// is up, from the moment the previous request actually went out.
void AnafVatClient::space_send() {
    // On the real clock the service stamps a request a little after it went out, and not
    // always equally late; a few milliseconds more keep its log's gaps at a second or more.
    // (On an injected clock the times are exact.)
    constexpr double REAL_CLOCK_MARGIN = 0.005;
    const double spacing = MIN_SECONDS_BETWEEN_REQUESTS + (hooks_.now ? 0.0 : REAL_CLOCK_MARGIN);
    if (has_sent_) {
        const double elapsed = now() - last_send_ts_;
        if (elapsed < spacing) {
            sleep(spacing - elapsed);
        }
    }
    last_send_ts_ = now();
    _last_request_ts = last_send_ts_;
    has_sent_ = true;
}

void AnafVatClient::back_off(int failures) {
    sleep(std::pow(2.0, failures - 1) + uniform(0.0, 0.5));
}

std::string AnafVatClient::_post_with_retry(const nlohmann::json& payload) {
    const std::string body = payload.dump();
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        _rate_limit();
        // Time-outs and broken connections are retried; anything else of the session's fails.
        std::optional<HttpResponse> sent;
        try {
            sent = session.post_json(api_url, body, [this] { space_send(); });
        } catch (const TimeoutError&) {
            if (attempt == MAX_ATTEMPTS) {
                throw;
            }
        } catch (const ConnectionError&) {
            if (attempt == MAX_ATTEMPTS) {
                throw;
            }
        }
        if (!sent) {
            back_off(attempt);
            continue;
        }
        const HttpResponse& response = *sent;
        if (response.status == STATUS_TOO_MANY_REQUESTS) {
            sleep(retry_after_seconds(response));
            continue;
        }
        if (response.status >= 400 && response.status <= 599) {
            if (response.status < 500 && is_service_answer(response.body)) {
                return std::move(sent->body);
            }
            if (attempt == MAX_ATTEMPTS) {
                throw http_error(response);
            }
            back_off(attempt);
            continue;
        }
        return std::move(sent->body);
    }
    throw Error(ErrorKind::runtime, "Retry logic failed unexpectedly");
}

std::vector<ResultRow> AnafVatClient::check_batch(const std::vector<std::int64_t>& cuis,
                                                  const std::string& date_str) {
    return check_batch_answers(cuis, date_str).rows;
}

BatchAnswers AnafVatClient::check_batch_answers(const std::vector<std::int64_t>& cuis,
                                                const std::string& date_str) {
    std::vector<std::int64_t> remaining = distinct_in_order(cuis);
    Answers results;
    for (int pass = 1; pass <= MAX_ATTEMPTS && !remaining.empty(); ++pass) {
        Reply reply;
        try {
            // A body that is not JSON fails the pass; a reply of the wrong shape (below) the check.
            reply = Reply::read(_post_with_retry(request_body(remaining, date_str)));
        } catch (const std::exception& e) {
            if (pass == MAX_ATTEMPTS) {
                const std::string failure = status::final_error(failure_kind(e), e.what());
                for (const std::int64_t cui : remaining) {
                    results.insert_or_assign(cui, Answer{short_row(cui, failure), {}});
                }
                remaining.clear();
            }
            continue;
        }
        std::move(reply).apply(results);
        std::erase_if(remaining, [&](std::int64_t cui) { return results.contains(cui); });
        if (!remaining.empty()) {
            back_off(pass);
        }
    }
    for (const std::int64_t cui : remaining) {
        results.emplace(cui, Answer{short_row(cui, status::FARA_RASPUNS_DUPA_RETRY), {}});
    }
    BatchAnswers out;
    out.rows.reserve(cuis.size());
    out.records.reserve(cuis.size());
    // Each answer moves out of `results` once; a number asked twice copies its first one.
    std::unordered_map<std::int64_t, std::size_t> first_row;
    for (const std::int64_t cui : cuis) {
        if (const auto seen = first_row.find(cui); seen != first_row.end()) {
            out.rows.push_back(out.rows[seen->second]);
            out.records.push_back(out.records[seen->second]);
            continue;
        }
        first_row.emplace(cui, out.rows.size());
        const auto it = results.find(cui);
        if (it == results.end()) {
            out.rows.push_back(short_row(cui, status::NECUNOSCUT));
            out.records.emplace_back();
        } else {
            out.rows.push_back(std::move(it->second.row));
            out.records.push_back(std::move(it->second.record));
        }
    }
    return out;
}

}  // namespace anaf
