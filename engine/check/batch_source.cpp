// SPDX-License-Identifier: MIT
#include "check/batch_source.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <anaf/errors.h>
#include <anaf/status.h>

#include "core/column_names.h"
#include "record/answer.h"
#include "record/reference_reader.h"
#include "record/reply_reader.h"
#include "service/vat/request_body.h"
#include "store/data_folder.h"
#include "store/sqlite_db.h"
#include "util/local_time.h"

namespace anaf {

namespace {

// Gets answers for batches of codes, either from a BatchAsker given in the options or from a
// client of the service, and brings both to rows and records in the order asked. BatchSource
// chooses once, in its constructor: without an asker it builds the forwarder, the pacer and the
// client that is given pointers to them. ask and ask_items then follow that choice. number_answers
// and batch_answers convert between the two answer shapes, and ServiceAsker uses the first to
// offer the client as an asker.
class ServiceAsker final : public BatchAsker {
  public:
    ServiceAsker(std::string api_url, ClientHooks hooks, SessionTimeouts timeouts)
        : client_(std::move(api_url), std::move(hooks), timeouts) {}

    std::vector<NumberAnswer> ask(const std::vector<std::int64_t>& numbers,
                                  const std::string& date) override {
        return number_answers(numbers, client_.check_batch_answers(numbers, date));
    }

  private:
    AnafVatClient client_;
};

ResultRow row_of(const NumberAnswer& answer) {
    if (answer.status == status::OK) {
        return found_row(answer.record);
    }
    if (answer.status == status::NOT_FOUND) {
        return not_found_row(answer.number);
    }
    return short_row(answer.number, answer.status);
}

// Whether the client reads this reply as its answer, as AnafVatClient does: a 429 or a
// server error is retried, a client error counts only when the service worded it.
bool client_takes(long status, std::string_view reply) {
    constexpr long TOO_MANY_REQUESTS = 429;
    if (status < 400) {
        return true;
    }
    // A 404 counts only when is_service_answer accepts its text, while 429 and 503 are refused
    // whatever they say.
    return status < 500 && status != TOO_MANY_REQUESTS && is_service_answer(std::string(reply));
}

// The pace this user's runs share, kept in the data folder. A test's injected clock is no
// clock other processes share: a client on one keeps a pace of its own.
std::unique_ptr<Pacer> user_pacer(const EngineOptions& options, UserPacer::Tell tell) {
    if (options.hooks.now) {
        return nullptr;
    }
    const Clock clock(options.hooks);
    // Without a data folder the store's own note names the trouble; one line says it.
    const auto alone = [&](std::string_view cause) {
        return UserPacer::on_its_own(cause, MIN_SECONDS_BETWEEN_REQUESTS, clock,
                                     options.store.enabled ? UserPacer::Tell() : std::move(tell));
    };
    const auto folder = options.store.folder ? options.store.folder : data_folder();
    if (!folder) {
        return alone("nu se știe care este dosarul de date");
    }
    // The folder is made before the pace file inside it is used. A failure here does not stop the
    // run: it goes on with a pacer of its own.
    try {
        make_private_folder(*folder);
    } catch (const StoreError& e) {
        return alone(e.what());
    }
    return std::make_unique<UserPacer>(*folder / PACE_FILE_NAME, MIN_SECONDS_BETWEEN_REQUESTS,
                                       clock, std::move(tell));
}

}  // namespace

std::unique_ptr<BatchAsker> make_service_asker(std::string api_url, ClientHooks hooks,
                                               SessionTimeouts timeouts) {
    return std::make_unique<ServiceAsker>(std::move(api_url), std::move(hooks), timeouts);
}

void RequestForwarder::on_exchange(const Exchange& exchange) {
    if (exchange.status == 0) {
        return;  // no reply: nothing to keep
    }
    using namespace std::chrono;
    SentRequest sent{exchange.request_body,
                     duration_cast<milliseconds>(exchange.sent_wall.time_since_epoch()).count(),
                     exchange.status,
                     exchange.reply_body,
                     asked_items(exchange.request_body),
                     {}};
    // A reply the client would not take is still passed to the observer, with answered left empty.
    if (client_takes(exchange.status, exchange.reply_body)) {
        const std::vector<std::int64_t> numbers =
            Reply::answered_numbers(std::string(exchange.reply_body));
        const std::unordered_set<std::int64_t> in_reply(numbers.begin(), numbers.end());
        // answered follows the order of the request, and numbers in the reply that were not asked
        // for are left out.
        for (const AskedItem& item : sent.asked) {
            if (in_reply.contains(item.number)) {
                sent.answered.push_back(item.number);
            }
        }
    }
    observer_(sent);
}

BatchSource::BatchSource(const EngineOptions& options, RunObserver* channel)
    : asker_(options.asker) {
    // An asker from the options replaces the whole service side: no forwarder, pacer or client is
    // built, so on_request is not wired up here.
    if (!asker_) {
        if (options.on_request) {
            forwarder_ = std::make_unique<RequestForwarder>(options.on_request);
        }
        UserPacer::Tell tell;
        if (channel != nullptr) {
            // The raw channel pointer is kept in the callbacks, so the observer must outlive their
            // use.
            tell = [channel](const std::string& sentence) { channel->on_notice(sentence); };
        }
        pacer_ = user_pacer(options, std::move(tell));
        VatClientSetup setup;
        setup.hooks = options.hooks;
        setup.timeouts = options.timeouts;
        // Plain pointers, either of which may be null: this source owns both objects and must keep
        // them while the client uses them.
        setup.pacer = pacer_.get();
        setup.observer = forwarder_.get();
        if (channel != nullptr) {
            // The store options are copied, since the callback can run after the constructor's
            // options are gone.
            setup.on_long_pause = [channel, store = options.store](double seconds) {
                channel->on_pause(service_pause(seconds, store));
            };
        }
        client_ = std::make_unique<AnafVatClient>(options.api_url, std::move(setup));
    }
}

BatchAnswers BatchSource::ask_items(const std::vector<QueryItem>& items) {
    if (client_) {
        return client_->check_items(items);
    }
    // An asker takes one date per call, so items are grouped by date and their indexes put the
    // answers back in place: dates A, B, A become one call for items 0 and 2, then one for item 1.
    // The keys are views into items, which must stay unchanged meanwhile.
    std::map<std::string_view, std::vector<std::size_t>> by_date;
    for (std::size_t i = 0; i < items.size(); ++i) {
        by_date[items[i].date].push_back(i);
    }
    BatchAnswers out;
    out.rows.resize(items.size());
    out.records.resize(items.size());
    for (const auto& [date, indexes] : by_date) {
        std::vector<std::int64_t> cuis;
        cuis.reserve(indexes.size());
        for (const std::size_t i : indexes) {
            cuis.push_back(items[i].cui);
        }
        BatchAnswers answers = ask(cuis, std::string(date));
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            out.rows[indexes[k]] = std::move(answers.rows[k]);
            out.records[indexes[k]] = std::move(answers.records[k]);
        }
    }
    return out;
}

BatchAnswers BatchSource::ask(const std::vector<std::int64_t>& cuis, const std::string& date) {
    if (client_) {
        return client_->check_batch_answers(cuis, date);
    }
    std::vector<NumberAnswer> answers = asker_->ask(cuis, date);
    // Answers are matched to numbers by position, so a list of another length cannot be assigned
    // to its codes.
    if (answers.size() != cuis.size()) {
        throw RuntimeError("the asker answered " + std::to_string(answers.size()) + " of " +
                           std::to_string(cuis.size()) + " numbers");
    }
    return batch_answers(answers);
}

ServicePause service_pause(double seconds, const StoreOptions& store) {
    ServicePause pause;
    pause.seconds = seconds;
    // The sentence and the end time share the rounded-up value: 12.3 becomes 13 s in the text and
    // 13000 ms on the clock.
    const double whole = std::ceil(seconds);
    const auto end_ms = wall_clock_ms(store) + static_cast<std::int64_t>(whole * 1000.0);
    const std::tm end = local_time(static_cast<std::time_t>(end_ms / 1000));
    std::array<char, 8> hh_mm{};
    std::strftime(hh_mm.data(), hh_mm.size(), "%H:%M", &end);
    pause.until = hh_mm.data();
    std::array<char, 32> count{};
    std::snprintf(count.data(), count.size(), "%.0f", whole);
    pause.sentence =
        "ANAF cere o pauză de " + std::string(count.data()) + " s; se reia la " + pause.until + ".";
    return pause;
}

BatchAnswers batch_answers(const std::vector<NumberAnswer>& answers) {
    BatchAnswers out;
    out.rows.reserve(answers.size());
    out.records.reserve(answers.size());
    for (const NumberAnswer& answer : answers) {
        out.rows.push_back(row_of(answer));
        // An empty string holds the place of a missing record, so rows and records keep the same
        // indexes.
        out.records.push_back(answer.status == status::OK ? answer.record : std::string());
    }
    return out;
}

std::vector<NumberAnswer> number_answers(const std::vector<std::int64_t>& cuis,
                                         const BatchAnswers& answers) {
    std::vector<NumberAnswer> out;
    out.reserve(cuis.size());
    for (std::size_t i = 0; i < cuis.size(); ++i) {
        // at throws when there are fewer rows or records than codes; a row whose status is missing
        // or not text gives an empty status instead.
        const auto status = answers.rows.at(i).find(COL_STATUS);
        const bool has_text = status && status->kind() == CellView::Kind::text;
        out.push_back({cuis[i], has_text ? std::string(status->as_text()) : std::string(),
                       answers.records.at(i)});
    }
    return out;
}

}  // namespace anaf
