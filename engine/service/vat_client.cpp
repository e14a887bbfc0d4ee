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
#include "util/json_spans.h"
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

// A decode detail quoted in a Status cell keeps to this many characters.
constexpr std::size_t MAX_DETAIL_CHARS = 80;

nlohmann::json parse_reply(const std::string& body) {
    if (trim_ascii(body).empty()) {
        throw JsonDecodeError("răspunsul serviciului este gol");
    }
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep its detail.
        std::string detail = e.what();
        if (const auto tag_end = detail.find("] ");
            detail.starts_with("[json.") && tag_end != std::string::npos) {
            detail.erase(0, tag_end + 2);
        }
        throw JsonDecodeError("răspunsul serviciului nu este JSON valid: „" +
                              shortened(one_line(detail), MAX_DETAIL_CHARS) + "”");
    }
}

// The JSON kind of a value, as the failure texts name it.
std::string kind_words(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::array:
            return "o listă";
        case nlohmann::json::value_t::object:
            return "un obiect";
        case nlohmann::json::value_t::string:
            return "un text";
        case nlohmann::json::value_t::boolean:
            return "o valoare logică";
        case nlohmann::json::value_t::null:
            return "null";
        default:
            return "un număr";
    }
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

// `found` or `notFound` of a reply: absent or "empty" values count as an empty list.
const nlohmann::json& reply_list(const nlohmann::json& reply, const char* key) {
    static const nlohmann::json empty_list = nlohmann::json::array();
    const auto it = reply.find(key);
    if (it == reply.end() || is_blank_json(*it)) {
        return empty_list;
    }
    if (!it->is_array()) {
        throw ReplyShapeError(std::string("câmpul „") + key +
                              "” din răspunsul serviciului nu este o listă, ci " + kind_words(*it));
    }
    return *it;
}

ResultRow short_row(std::int64_t cui, std::string_view status) {
    ResultRow row;
    row.set(COL_CIF, cui);
    row.set(COL_STATUS, std::move(status));
    row.shrink_to_fit();
    return row;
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

// The text of each record of `found` as the body holds it; when the body's text cannot be
// matched to the parsed list (a key written with escapes, say), the records written anew.
std::vector<std::string> found_texts(std::string_view body, const nlohmann::json& found) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (body.starts_with(BOM))
        body.remove_prefix(BOM.size());
    std::vector<std::string> texts;
    texts.reserve(found.size());
    const auto list = json_member_text(body, "found");
    const auto elements = list ? json_element_texts(*list) : std::nullopt;
    if (elements && elements->size() == found.size()) {
        for (const std::string_view e : *elements)
            texts.emplace_back(e);
    } else {
        for (const auto& record : found)
            texts.push_back(record.dump());
    }
    return texts;
}

struct Answer {
    ResultRow row;
    std::string record;  // the found record's text; empty for other rows
};
using Results = std::unordered_map<std::int64_t, Answer>;

// Found records replace earlier rows; notFound entries only fill numbers still without one.
void take_reply(const nlohmann::json& reply, std::string_view body, Results& results) {
    if (!reply.is_object()) {
        throw ReplyShapeError("răspunsul serviciului nu este un obiect JSON, ci " +
                              kind_words(reply));
    }
    const nlohmann::json& found = reply_list(reply, "found");
    const nlohmann::json& not_found = reply_list(reply, "notFound");
    std::vector<std::string> texts = found_texts(body, found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        ResultRow row = flatten_company(found[i]);
        const auto cui = whole_number_value(row.get(COL_CIF));
        if (!cui) {
            continue;
        }
        row.set(COL_STATUS, status::OK);
        row.shrink_to_fit();
        results.insert_or_assign(*cui, Answer{std::move(row), std::move(texts[i])});
    }
    for (const auto& entry : not_found) {
        if (const auto cui = whole_number_value(entry); cui && !results.contains(*cui)) {
            results.emplace(*cui, Answer{short_row(*cui, status::NOT_FOUND), {}});
        }
    }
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
    if (has_sent_) {
        const double elapsed = now() - last_send_ts_;
        if (elapsed < MIN_SECONDS_BETWEEN_REQUESTS) {
            sleep(MIN_SECONDS_BETWEEN_REQUESTS - elapsed);
        }
    }
    last_send_ts_ = now();
    _last_request_ts = last_send_ts_;
    has_sent_ = true;
}

void AnafVatClient::back_off(int failures) {
    sleep(std::pow(2.0, failures - 1) + uniform(0.0, 0.5));
}

nlohmann::json AnafVatClient::_post_with_retry(const nlohmann::json& payload) {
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
                reply_body_ = response.body;
                return parse_reply(response.body);
            }
            if (attempt == MAX_ATTEMPTS) {
                throw http_error(response);
            }
            back_off(attempt);
            continue;
        }
        reply_body_ = response.body;
        return parse_reply(response.body);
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
    Results results;
    for (int pass = 1; pass <= MAX_ATTEMPTS && !remaining.empty(); ++pass) {
        nlohmann::json reply;
        try {
            reply = _post_with_retry(request_body(remaining, date_str));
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
        take_reply(reply, reply_body_, results);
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
    for (const std::int64_t cui : cuis) {
        const auto it = results.find(cui);
        if (it == results.end()) {
            out.rows.push_back(short_row(cui, status::NECUNOSCUT));
            out.records.emplace_back();
        } else {
            out.rows.push_back(it->second.row);
            out.records.push_back(it->second.record);
        }
    }
    return out;
}

}  // namespace anaf
