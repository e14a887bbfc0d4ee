// SPDX-License-Identifier: MIT
// What a client is given: a pace it may share with other clients, a retry policy, and an
// observer told of every request it sends. Against the fake service on a virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_anaf_service.h"
#include "scratch_dir.h"
#include "service/vat/vat_client.h"
#include "vat_client_access.h"
#include "vat_client_checks.h"
#include "virtual_clock.h"

namespace anaf::test {
namespace {

const std::string DATE = "2026-12-18";
using json = nlohmann::json;

std::string found_body(std::int64_t cui) {
    return json{{"found", json::array({FakeAnafService::company_record(cui, DATE)})},
                {"notFound", json::array()}}
        .dump();
}

// Two clients that borrow one pace space their requests together; each alone would send
// its first request at once.
TEST(VatClientPace, ClientsSharingAPacerSpaceTheirRequestsTogether) {
    VirtualClock clock;
    FakeAnafService service;
    service.set_clock([&] { return clock.now(); });
    InProcessPacer pace(MIN_SECONDS_BETWEEN_REQUESTS, Clock(clock.hooks()));
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    setup.pacer = &pace;
    AnafVatClient first(service.url(), setup);
    AnafVatClient second(service.url(), setup);

    EXPECT_EQ(status_of(first.check_batch({1}, DATE)[0]), "OK");
    EXPECT_EQ(status_of(second.check_batch({2}, DATE)[0]), "OK");
    EXPECT_EQ(status_of(first.check_batch({3}, DATE)[0]), "OK");
    expect_times(starts_since(service, clock.start()), {0.0, 1.0, 2.0}, "starts");
    EXPECT_NEAR(*pace.last_start() - clock.start(), 2.0, 1e-9);
}

// The client counts attempts and passes and waits as its policy says, not as the VAT
// service's defaults do.
TEST(VatClientPace, AttemptsPassesAndWaitsComeFromTheGivenPolicy) {
    VirtualClock clock;  // every draw the middle of its range
    FakeAnafService service;
    service.set_clock([&] { return clock.now(); });
    service.push_reply({429, "", {}});    // no Retry-After: the policy's 7 s
    service.push_reply({503, "", {}});    // attempt 2 of 2: pass 1 fails, no wait
    service.push_reply({503, "", {}});    // pass 2: back-off 3 s + 0.2
    service.push_reply({200, "{}", {}});  // answers nothing: back-off 6 s + 0.2, then no pass
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    setup.retry = RetryPolicy{2, 2, 7.0, 3.0, 0.4};
    AnafVatClient client(service.url(), setup);

    const auto rows = client.check_batch({5}, DATE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(status_of(rows[0]), "FARA_RASPUNS_DUPA_RETRY");
    expect_times(clock.sleeps(), {7.0, 1.0, 3.2, 6.2}, "sleeps");
    expect_times(starts_since(service, clock.start()), {0.0, 7.0, 8.0, 11.2}, "starts");
}

struct RecordingObserver final : ExchangeObserver {
    struct Seen {
        std::string request_body;
        double sent_at;
        long status;
        std::string reply_body;
        bool failed;
    };
    std::vector<Seen> seen;

    void on_exchange(const Exchange& e) override {
        seen.push_back({std::string(e.request_body), e.sent_at, e.status, std::string(e.reply_body),
                        !e.failure.empty()});
    }
};

// Every request that went out is reported once, with the body sent, the moment it went
// out, and the status and bytes that came back; a time-out comes with no status.
TEST(VatClientObserver, IsToldOfEveryRequestWithItsReplyAsItCame) {
    VirtualClock clock;
    FakeAnafService service;
    service.set_clock([&] { return clock.now(); });
    FakeReply silent{200, "{}", {}};
    silent.silence_seconds = 3.0;  // past the read time-out, whenever the client notices
    service.push_reply({503, "busy", {}});
    service.push_reply(silent);
    service.push_reply({200, found_body(7), {}});
    RecordingObserver observer;
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    setup.timeouts = {2.0, 0.3};
    setup.observer = &observer;
    AnafVatClient client(service.url(), setup);

    EXPECT_EQ(status_of(client.check_batch({7}, DATE)[0]), "OK");
    const auto requests = service.requests();
    ASSERT_EQ(observer.seen.size(), 3u);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(observer.seen[i].request_body, requests[i].body) << i;
        EXPECT_NEAR(observer.seen[i].sent_at, requests[i].start_seconds, 1e-9) << i;
    }
    EXPECT_EQ(observer.seen[0].request_body, R"([{"cui":7,"data":"2026-12-18"}])");
    EXPECT_EQ(observer.seen[0].status, 503);
    EXPECT_EQ(observer.seen[0].reply_body, "busy");
    EXPECT_EQ(observer.seen[1].status, 0);
    EXPECT_TRUE(observer.seen[1].failed);
    EXPECT_EQ(observer.seen[2].status, 200);
    EXPECT_EQ(observer.seen[2].reply_body, found_body(7));
    EXPECT_FALSE(observer.seen[2].failed);
}

// No connection, no request: nothing to report.
TEST(VatClientObserver, HearsNothingOfARequestThatNeverWentOut) {
    VirtualClock clock;
    RecordingObserver observer;
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    setup.timeouts = {0.5, 0.5};
    setup.observer = &observer;
    AnafVatClient client("http://127.0.0.1:1/", setup);
    EXPECT_TRUE(status_of(client.check_batch({7}, DATE)[0]).starts_with("EROARE_FINALA: "));
    EXPECT_TRUE(observer.seen.empty());
}

// How a batch went, beside its rows: ANAF is down only when no attempt got any reply below
// 500; a refused certificate is asked once and never again.
TEST(VatClientOutcome, NoAnswerOnlyWhenEveryAttemptFailedAtTheService) {
    FakeReply silent{200, "{}", {}};
    // Past the read time-out: libcurl looks at a silent transfer about once a second.
    silent.silence_seconds = 1.5;
    FakeReply dropped{200, std::string(2000, 'x'), {}};
    dropped.reset_mid_body = true;
    struct Case {
        const char* name;
        std::vector<FakeReply> script;  // for each of the nine attempts; then found
        BatchOutcome outcome;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"every attempt a 5xx", std::vector<FakeReply>(9, {503, "down", {}}),
         BatchOutcome::no_answer, 9},
        {"time-outs, then 5xx",
         {silent,
          silent,
          silent,
          {503, "", {}},
          {503, "", {}},
          {503, "", {}},
          {503, "", {}},
          {503, "", {}},
          {503, "", {}}},
         BatchOutcome::no_answer,
         9},
        {"broken connections and 5xx",
         {dropped,
          {500, "", {}},
          dropped,
          {502, "", {}},
          dropped,
          {504, "", {}},
          dropped,
          {503, "", {}},
          dropped},
         BatchOutcome::no_answer,
         9},
        {"the last attempt answers", std::vector<FakeReply>(8, {503, "down", {}}),
         BatchOutcome::answered, 9},
        {"a 429 is ANAF answering",
         {{429, "", {}}, {503, "", {}}, {503, "", {}}},
         BatchOutcome::answered,
         4},
        {"a 4xx without an answer is heard", std::vector<FakeReply>(9, {404, "<html>", {}}),
         BatchOutcome::answered, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        FakeAnafService service;
        service.set_clock([&] { return clock.now(); });
        for (const FakeReply& r : c.script) {
            service.push_reply(r);
        }
        VatClientSetup setup;
        setup.hooks = clock.hooks();
        setup.timeouts = {2.0, 0.2};
        AnafVatClient client(service.url(), setup);
        const BatchAnswers answers = client.check_batch_answers({7}, DATE);
        EXPECT_EQ(answers.outcome, c.outcome);
        EXPECT_EQ(service.request_count(), c.requests);
        EXPECT_TRUE(answers.certificate_problem.empty());
    }
}

TEST(VatClientOutcome, ACertificateThatCannotBeVerifiedIsTriedOnce) {
    VirtualClock clock;
    FakeAnafService service(FakeTransport::SelfSignedTls);
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    AnafVatClient client(service.url(), setup);
    // Trust in another authority only: the check is libcurl's own then, also where the
    // system's would accept anything (Schannel under Wine).
    const ScratchDir trust;
    write_bytes(trust / "authority.pem", unrelated_authority_pem());
    AnafVatClientTestAccess::session(client).trust_only((trust / "authority.pem").string());
    const BatchAnswers answers = client.check_batch_answers({7, 8}, DATE);
    EXPECT_EQ(answers.outcome, BatchOutcome::certificate);
    EXPECT_EQ(answers.certificate_problem,
              "certificatul nu este emis de o autoritate cunoscută de acest calculator");
    EXPECT_TRUE(clock.sleeps().empty()) << "no back-off, no second attempt";
    EXPECT_EQ(status_of(answers.rows[1]),
              "EROARE_FINALA: ConnectionError: certificatul serverului nu a putut fi verificat");
}

// A pause ANAF asks for beyond a minute is told before it is taken, whole.
TEST(VatClientOutcome, ALongPauseIsToldBeforeItIsTakenWhole) {
    VirtualClock clock;
    FakeAnafService service;
    service.set_clock([&] { return clock.now(); });
    service.push_reply({429, "", {{"Retry-After", "60"}}});
    service.push_reply({429, "", {{"Retry-After", "3600"}}});
    std::vector<double> told;
    VatClientSetup setup;
    setup.hooks = clock.hooks();
    setup.on_long_pause = [&](double seconds) {
        told.push_back(seconds);
        EXPECT_EQ(clock.sleeps().size(), 1u) << "told before the wait";
    };
    AnafVatClient client(service.url(), setup);
    EXPECT_EQ(status_of(client.check_batch({7}, DATE)[0]), "OK");
    EXPECT_EQ(told, std::vector<double>{3600.0});
    expect_times(clock.sleeps(), {60.0, 3600.0}, "sleeps");
}

}  // namespace
}  // namespace anaf::test
