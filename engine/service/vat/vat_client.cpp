// SPDX-License-Identifier: MIT
#include "service/vat/vat_client.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "record/reference_reader.h"
#include "record/reply_reader.h"
#include "service/vat/request_body.h"

namespace anaf {
namespace {

// Asks the service about a batch of numbers and lines the answers up with the items asked, one row
// and one record each. check_items makes passes over the numbers still unanswered; each pass sends
// one body through _post_with_retry, which repeats post_once until a reply can be used or the
// attempts run out. The pacer is waited on twice per attempt, before it starts and again just
// before it is sent. heard_back_ carries news from post_once up to check_items and is reset per
// batch, so the batches of one client must run one after another.
constexpr int STATUS_TOO_MANY_REQUESTS = 429;

// Called for a status from 400 to 599 on the last attempt, so below 500 it means a 4xx whose body
// was not a service answer.
HttpError http_error(const HttpResponse& response) {
    const int status = static_cast<int>(response.status);
    if (status >= 500) {
        return HttpError(status, "Server error " + std::to_string(status));
    }
    return HttpError(status, "serviciul a respins cererea (HTTP " + std::to_string(status) + ")");
}

// The numbers still to ask, each at its item's date.
std::vector<QueryItem> remaining_items(
    const std::vector<std::int64_t>& remaining,
    const std::unordered_map<std::int64_t, std::string_view>& date_of) {
    std::vector<QueryItem> items;
    items.reserve(remaining.size());
    for (const std::int64_t cui : remaining) {
        // at() finds every number because check_items puts a number in `remaining` only after
        // entering it in `date_of`.
        items.push_back({cui, date_of.at(cui)});
    }
    return items;
}

// Exceptions from outside the Error family, such as nlohmann's type_error for a date that is not
// UTF-8, count as `other`.
std::string_view failure_kind(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return error != nullptr ? error->kind_name() : kind_name(ErrorKind::other);
}

}  // namespace

namespace {

VatClientSetup setup_of(ClientHooks hooks, SessionTimeouts timeouts) {
    VatClientSetup setup;
    setup.hooks = std::move(hooks);
    setup.timeouts = timeouts;
    return setup;
}

}  // namespace

AnafVatClient::AnafVatClient(std::string api_url, ClientHooks hooks, SessionTimeouts timeouts)
    : AnafVatClient(std::move(api_url), setup_of(std::move(hooks), timeouts)) {}

// own_pacer_ is built on clock_, and pacer_ may point to own_pacer_, so the class must keep
// declaring these three in that order: members are initialised as declared, not as listed here.
AnafVatClient::AnafVatClient(std::string api_url, VatClientSetup setup)
    : api_url(std::move(api_url)),
      session(setup.timeouts),
      clock_(std::move(setup.hooks)),
      retry_(setup.retry),
      own_pacer_(setup.pacer != nullptr
                     ? nullptr
                     : std::make_unique<InProcessPacer>(MIN_SECONDS_BETWEEN_REQUESTS, clock_)),
      pacer_(setup.pacer != nullptr ? setup.pacer : own_pacer_.get()),
      observer_(setup.observer),
      on_long_pause_(std::move(setup.on_long_pause)) {}

void AnafVatClient::_rate_limit() {
    pacer_->wait_to_start();
}

// ANAF counts requests as they arrive. A connection and its TLS handshake take time after
// _rate_limit() has let an attempt start, so the last wait is taken once the connection is
// up, from the moment the previous request actually went out.
double AnafVatClient::space_send() {
    return pacer_->wait_to_send();
}

// `failures` counts from 1 and is either the attempt within a pass or the pass within a batch, so
// the attempts' waits start small again in each pass.
void AnafVatClient::back_off(int failures) {
    clock_.sleep(retry_.back_off_seconds(failures, clock_));
}

HttpResponse AnafVatClient::post_once(const std::string& payload) {
    std::optional<Exchange> sent;
    const auto before_send = [&] {
        // The wait is taken with or without an observer; only the record of the exchange depends
        // on one.
        const double at = space_send();
        if (observer_ != nullptr) {
            sent.emplace();
            sent->url = api_url;
            sent->request_body = payload;
            sent->sent_at = at;
            sent->sent_wall = std::chrono::system_clock::now();
        }
    };
    if (observer_ == nullptr) {
        HttpResponse response = session.post_json(api_url, payload, before_send);
        // Once true it stays true for the batch: a 200 or a 429 sets it, and a later 503 or
        // time-out does not clear it.
        heard_back_ = heard_back_ || response.status < 500;
        return response;
    }
    try {
        HttpResponse response = session.post_json(api_url, payload, before_send);
        heard_back_ = heard_back_ || response.status < 500;
        if (sent) {
            sent->status = response.status;
            sent->reply_body = response.body;
            observer_->on_exchange(*sent);
        }
        return response;
    } catch (const std::exception& e) {
        // `sent` is still empty if the failure came before before_send ran, as when no connection
        // could be made. No request went out then, so the observer hears nothing.
        if (sent) {
            sent->failure = e.what();
            observer_->on_exchange(*sent);
        }
        throw;
    }
}

// Example with three attempts: a 503 waits back_off(1), a 429 waits as long as the policy reads
// from the reply, and a 200 on the third returns its body.
std::string AnafVatClient::_post_with_retry(const std::string& payload) {
    for (int attempt = 1; attempt <= retry_.attempts; ++attempt) {
        _rate_limit();
        // Time-outs and broken connections are retried; anything else of the session's fails.
        std::optional<HttpResponse> sent;
        try {
            sent = post_once(payload);
        } catch (const CertificateError&) {
            throw;  // the same certificate comes back: asking again mends nothing
        } catch (const TimeoutError&) {
            if (attempt == retry_.attempts) {
                throw;
            }
        } catch (const ConnectionError&) {
            if (attempt == retry_.attempts) {
                throw;
            }
        }
        // Only a time-out or broken connection before the last attempt gets here without a reply.
        if (!sent) {
            back_off(attempt);
            continue;
        }
        const HttpResponse& response = *sent;
        // Tested before the general 4xx branch, because a 429 waits for the service's own pause
        // instead of the back-off.
        if (response.status == STATUS_TOO_MANY_REQUESTS) {
            const double pause = retry_.retry_after_seconds(response);
            if (pause > LONG_PAUSE_SECONDS && on_long_pause_) {
                on_long_pause_(pause);
            }
            clock_.sleep(pause);
            continue;
        }
        if (response.status >= 400 && response.status <= 599) {
            // A 4xx carrying the service's usual reply is an answer and is not retried; a 5xx is
            // retried whatever its body holds.
            if (response.status < 500 && is_service_answer(response.body)) {
                return std::move(sent->body);
            }
            if (attempt == retry_.attempts) {
                throw http_error(response);
            }
            back_off(attempt);
            continue;
        }
        // Any status outside 400 to 599 ends the attempts; whether the body is usable is left to
        // Reply::read.
        return std::move(sent->body);
    }
    // Reached when the last attempt got a 429, which leaves the loop without throwing; check_items
    // treats it like any other failed pass.
    throw RuntimeError("Retry logic failed unexpectedly");
}

std::vector<ResultRow> AnafVatClient::check_batch(const std::vector<std::int64_t>& cuis,
                                                  const std::string& date_str) {
    return check_batch_answers(cuis, date_str).rows;
}

BatchAnswers AnafVatClient::check_batch_answers(const std::vector<std::int64_t>& cuis,
                                                const std::string& date_str) {
    return check_items(query_items(cuis, date_str));
}

// Items 5, 7, 5 send a request for 5 and 7 and return three rows, the third a copy of the first.
BatchAnswers AnafVatClient::check_items(const std::vector<QueryItem>& items) {
    std::vector<std::int64_t> cuis;
    std::vector<std::int64_t> remaining;
    std::unordered_map<std::int64_t, std::string_view> date_of;
    cuis.reserve(items.size());
    for (const QueryItem& item : items) {
        cuis.push_back(item.cui);
        // emplace keeps an existing entry, so the first date wins and a repeated number enters
        // `remaining` once.
        if (date_of.emplace(item.cui, item.date).second) {
            remaining.push_back(item.cui);
        }
    }
    Answers results;
    BatchOutcome outcome = BatchOutcome::answered;
    std::string certificate_problem;
    // Noted before the passes empty `remaining`, so that a batch with no items stays `answered`
    // rather than becoming `no_answer`.
    const bool asked = !remaining.empty();
    heard_back_ = false;
    // Under VAT_RETRY_POLICY a batch sends at most nine requests, three attempts in each of three
    // passes.
    for (int pass = 1; pass <= retry_.passes && !remaining.empty(); ++pass) {
        Reply reply;
        try {
            // A body that is not JSON fails the pass; a reply of the wrong shape (below) the check.
            reply =
                Reply::read(_post_with_retry(request_body(remaining_items(remaining, date_of))));
        } catch (const CertificateError& e) {
            outcome = BatchOutcome::certificate;
            certificate_problem = e.detail();
            const std::string failure = status::final_error(failure_kind(e), e.what());
            for (const std::int64_t cui : remaining) {
                results.insert_or_assign(cui, Answer{short_row(cui, failure), {}});
            }
            remaining.clear();
            break;
        } catch (const std::exception& e) {
            // Only the last pass turns its failure into rows. An earlier one moves straight on to
            // the next pass, whose first attempt the pacer still spaces.
            if (pass == retry_.passes) {
                const std::string failure = status::final_error(failure_kind(e), e.what());
                for (const std::int64_t cui : remaining) {
                    results.insert_or_assign(cui, Answer{short_row(cui, failure), {}});
                }
                remaining.clear();
            }
            continue;
        }
        // Outside the try on purpose: a ReplyShapeError leaves check_items instead of being taken
        // for a failed pass.
        std::move(reply).apply(results);
        // Found and notFound numbers both count as answered; those the reply left out are asked
        // again in the next pass.
        std::erase_if(remaining, [&](std::int64_t cui) { return results.contains(cui); });
        if (!remaining.empty()) {
            back_off(pass);
        }
    }
    // Numbers are left here when the last pass did get a reply but it did not mention them.
    for (const std::int64_t cui : remaining) {
        results.emplace(cui, Answer{short_row(cui, status::FARA_RASPUNS_DUPA_RETRY), {}});
    }
    BatchAnswers out;
    // Nine 503s give `no_answer`, while a single 429 among them gives `answered`, even if every
    // row holds a failure. A certificate outcome is passed on unchanged.
    out.outcome = outcome == BatchOutcome::answered && asked && !heard_back_
                      ? BatchOutcome::no_answer
                      : outcome;
    out.certificate_problem = std::move(certificate_problem);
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
        // Taken before the push, so the size is the index of the row about to be added.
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
