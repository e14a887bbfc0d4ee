// SPDX-License-Identifier: MIT
// check_batch against the fake service answering with replies drawn from the input, on a
// virtual clock. Input: the asked numbers on the first line, then up to nine replies, each
// after a line "====": a first line "<status> [<Retry-After>]" (status "x" sends half of a
// 200 reply and drops the connection), then the body.
//
// Whatever the replies, check_batch returns one row per asked number, each with a known
// Status and the asked number as its CIF, or throws ReplyShapeError; it never asks for an
// impossible sleep, never breaks the one-second spacing and sends at most nine requests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <anaf/cif.h>
#include <anaf/errors.h>

#include "core/whole_number.h"
#include "fake_anaf_service.h"
#include "fuzz_check.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"
#include "service/vat/vat_client.h"

namespace {

using anaf::test::FakeReply;

constexpr std::string_view SEPARATOR = "\n====\n";
constexpr int MAX_REQUESTS = anaf::MAX_ATTEMPTS * anaf::MAX_ATTEMPTS;
constexpr double MAX_EXACT_SECONDS = 4.5e15;  // 2^52: above it a double steps by whole seconds

struct Case {
    std::vector<std::int64_t> cuis;
    std::vector<FakeReply> replies;
};

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(SEPARATOR);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + SEPARATOR.size());
    }
}

// Runs of digits, each cut to ten digits (a CUI never has more), at most eight numbers.
std::vector<std::int64_t> numbers_in(std::string_view line) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < line.size() && out.size() < 8;) {
        if (line[i] < '0' || line[i] > '9') {
            ++i;
            continue;
        }
        std::int64_t n = 0;
        for (int digits = 0; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            if (digits++ < anaf::MAX_CIF_DIGITS) {
                n = n * 10 + (line[i] - '0');
            }
        }
        out.push_back(n);
    }
    return out;
}

int status_of(std::string_view token) {
    int status = 0;
    for (char c : token.substr(0, 3)) {
        if (c < '0' || c > '9') {
            return 200;
        }
        status = status * 10 + (c - '0');
    }
    // No 1xx: an informational status with no final one after it only makes the client wait
    // for its read time-out.
    return status >= 200 && status <= 599 ? status : 200;
}

FakeReply reply_of(std::string_view part) {
    const auto eol = part.find('\n');
    const std::string_view head = part.substr(0, eol);
    FakeReply reply;
    reply.body = eol == std::string_view::npos ? "" : std::string(part.substr(eol + 1));
    const std::string_view token = head.substr(0, head.find(' '));
    reply.reset_mid_body = token.starts_with('x');
    reply.status = reply.reset_mid_body ? 200 : status_of(token);
    if (const auto space = head.find(' '); space != std::string_view::npos) {
        reply.headers.emplace_back("Retry-After", std::string(head.substr(space + 1)));
    }
    return reply;
}

Case parse_case(std::string_view input) {
    const auto parts = split(input);
    Case c;
    c.cuis = numbers_in(parts.front());
    for (std::size_t i = 1; i < parts.size() && c.replies.size() < MAX_REQUESTS; ++i) {
        c.replies.push_back(reply_of(parts[i]));
    }
    return c;
}

// The fake service lives for the whole fuzzing run; the clock it stamps requests with is
// the clients' virtual clock. Its handler hands out the current case's replies in order,
// then empty objects, which answer nothing.
std::atomic<double> virtual_now{1000.0};
std::mutex replies_mutex;
std::vector<FakeReply> case_replies;
std::size_t next_reply = 0;

// Remade every few hundred cases: it records every request, and a heap that keeps growing
// would make each leak check of libFuzzer slower than the last.
anaf::test::FakeAnafService& service(bool renew = false) {
    static std::unique_ptr<anaf::test::FakeAnafService> s;
    if (s && !renew) {
        return *s;
    }
    s.reset();
    s = std::make_unique<anaf::test::FakeAnafService>();
    s->set_clock([] { return virtual_now.load(); });
    s->set_handler([](const anaf::test::RecordedRequest&) {
        std::lock_guard lock(replies_mutex);
        if (next_reply < case_replies.size()) {
            return case_replies[next_reply++];
        }
        FakeReply nothing;
        nothing.body = "{}";
        return nothing;
    });
    return *s;
}

void start_case(const std::vector<FakeReply>& replies) {
    std::lock_guard lock(replies_mutex);
    case_replies = replies;
    next_reply = 0;
}

// The moments the client sent its requests, as it reports them.
struct SendLog final : anaf::ExchangeObserver {
    std::vector<double> sent_at;
    void on_exchange(const anaf::Exchange& exchange) override {
        sent_at.push_back(exchange.sent_at);
    }
};

// The service stamps a request when its thread has read it, and the client may be done with
// that request before then: a reply whose bytes belong to an earlier one (a 204 carrying a
// body leaves it on the connection) fails the next request at once. Time stands still until
// the service has logged every request sent so far, so that each is stamped at the moment
// it went out. A request sent but never read (its connection closed first) has no stamp to
// wait for: the wait gives up after a while of real time.
void wait_for_stamps(std::size_t first_request, const SendLog& sends) {
    constexpr auto LONGEST_WAIT = std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_WAIT;
    while (service().request_count() - first_request < sends.sent_at.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

anaf::ClientHooks virtual_hooks(std::size_t first_request, const SendLog& sends) {
    anaf::ClientHooks hooks;
    hooks.now = [] { return virtual_now.load(); };
    hooks.sleep = [first_request, &sends](double seconds) {
        FUZZ_CHECK(std::isfinite(seconds) && seconds >= 0.0);
        wait_for_stamps(first_request, sends);
        virtual_now = virtual_now.load() + seconds;
    };
    hooks.uniform = [](double low, double high) { return (low + high) / 2; };
    return hooks;
}

bool allowed_status(const anaf::CellValue& status) {
    if (!status.is_text()) {
        return false;
    }
    const std::string& s = status.as_text();
    return s == "OK" || s == "NOT_FOUND" || s == "FARA_RASPUNS_DUPA_RETRY" || s == "NECUNOSCUT" ||
           s.starts_with("EROARE_FINALA: ");
}

void check_rows(const Case& c, const std::vector<anaf::ResultRow>& rows) {
    FUZZ_CHECK(rows.size() == c.cuis.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const anaf::CellValue status = rows[i].get("Status");
        FUZZ_CHECK(allowed_status(status));
        FUZZ_CHECK(anaf::whole_number_value(rows[i].get("CIF")) == c.cuis[i]);
        const bool ok = status.as_text() == "OK";
        FUZZ_CHECK(rows[i].size() == (ok ? anaf::COMPANY_FIELD_COUNT + 1 : 2));
        FUZZ_CHECK(rows[i].keys().back() == anaf::ColumnName("Status"));
        for (std::size_t j = 0; j < i; ++j) {
            if (c.cuis[j] == c.cuis[i]) {
                FUZZ_CHECK(rows[j].get("Status") == status);
            }
        }
    }
}

bool spaced(double earlier, double later) {
    // A Retry-After of ~1e18 s is honoured on the virtual clock too, and beyond 2^52 s a
    // double no longer holds a second: the spacing can be checked only below that.
    return later >= MAX_EXACT_SECONDS ||
           later - earlier >= anaf::MIN_SECONDS_BETWEEN_REQUESTS - 1e-9;
}

// As the client saw them and as the service logged them: every request the service got is
// one the client counted and spaced.
void check_requests(const Case& c, std::size_t first_request, const SendLog& sends) {
    for (std::size_t i = 1; i < sends.sent_at.size(); ++i) {
        FUZZ_CHECK(spaced(sends.sent_at[i - 1], sends.sent_at[i]));
    }
    wait_for_stamps(first_request, sends);
    const auto requests = service().requests();
    FUZZ_CHECK(requests.size() - first_request <= sends.sent_at.size());
    FUZZ_CHECK(requests.size() - first_request <= MAX_REQUESTS);
    for (std::size_t i = first_request; i < requests.size(); ++i) {
        for (const std::int64_t cui : requests[i].cuis) {
            FUZZ_CHECK(std::find(c.cuis.begin(), c.cuis.end(), cui) != c.cuis.end());
        }
        if (i > first_request) {
            FUZZ_CHECK(spaced(requests[i - 1].start_seconds, requests[i].start_seconds));
        }
    }
}

// Whatever JSON a body holds, flattening any record of it gives the 57 keys in order.
void check_flatten(const std::vector<FakeReply>& replies) {
    for (const auto& reply : replies) {
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        if (json.is_discarded()) {
            continue;
        }
        std::vector<const nlohmann::json*> records{&json};
        if (json.is_object() && json.contains("found") && json["found"].is_array()) {
            for (const auto& r : json["found"]) {
                records.push_back(&r);
            }
        }
        for (const auto* record : records) {
            const anaf::ResultRow row = anaf::flatten_company(*record);
            const auto keys = row.keys();
            FUZZ_CHECK(keys.size() == anaf::COMPANY_FIELD_COUNT);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                FUZZ_CHECK(keys[k].str() == anaf::COMPANY_FIELDS[k].key);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Case c = parse_case(std::string_view(reinterpret_cast<const char*>(data), size));
    check_flatten(c.replies);
    static int cases = 0;
    auto& svc = service(++cases % 256 == 0);
    start_case(c.replies);
    const std::size_t first_request = svc.request_count();
    virtual_now = 1000.0;  // every case on the same clock: a finding must replay alone

    SendLog sends;
    anaf::VatClientSetup setup;
    setup.hooks = virtual_hooks(first_request, sends);
    setup.timeouts = {5.0, 5.0};
    setup.observer = &sends;
    anaf::AnafVatClient client(svc.url(), setup);
    try {
        check_rows(c, client.check_batch(c.cuis, "2024-05-17"));
    } catch (const anaf::ReplyShapeError&) {
        // A reply that is JSON but not of the service's shape ends the check: allowed.
    }
    check_requests(c, first_request, sends);
    return 0;
}
