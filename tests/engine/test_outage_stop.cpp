// SPDX-License-Identifier: MIT
// A run stops asking when ANAF is down (three batches in a row without any answer) or when
// its certificate cannot be verified, and it says so; a long pause ANAF asks for is told
// with its end. Against the fake service on a virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <anaf/checks.h>
#include <anaf/run_observer.h>
#include <anaf/status.h>

#include "fake_anaf_service.h"
#include "virtual_clock.h"

namespace anaf {
namespace {

using test::FakeAnafService;
using test::FakeReply;
using test::FakeTransport;

// Keeps what a run tells its observer, so that a test can compare it once the run is over. Notices
// and pauses pile up in the order told; the report is the one last handed to on_finished.
struct Heard final : RunObserver {
    std::vector<std::string> notices;
    std::vector<ServicePause> pauses;
    RunReport report;
    void on_notice(const std::string& sentence) override { notices.push_back(sentence); }
    void on_pause(const ServicePause& pause) override { pauses.push_back(pause); }
    void on_finished(const RunReport& finished) override { report = finished; }
};

// The numbers 1 to `count` in order, so row r holds the number r + 1. batch_of and the row
// arithmetic of the tests rest on this.
std::vector<CellValue> codes(int count) {
    std::vector<CellValue> out;
    for (int n = 1; n <= count; ++n) {
        out.emplace_back(std::int64_t{n});
    }
    return out;
}

// The batch, counted from 1, that a number of codes() falls into at one hundred per batch: 1 and
// 100 give 1, 101 gives 2, 500 gives 5. Without the minus one, 100 would slip into batch 2.
int batch_of(std::int64_t cui) {
    return static_cast<int>((cui - 1) / 100) + 1;
}

std::string status_at(const ResultTable& table, std::size_t row) {
    return text_form(table.cell(row, "Status"));
}

// What one run needs, new for each case so that no request or notice carries over. The clock is
// declared before the service and so is destroyed after it, as the service's callback reads it.
struct ServiceRun {
    test::VirtualClock clock;
    FakeAnafService service;
    Heard heard;

    explicit ServiceRun(FakeTransport transport = FakeTransport::Http) : service(transport) {
        // The callback holds `this`, so a ServiceRun must stay where it was built.
        service.set_clock([this] { return clock.now(); });
    }
    EngineOptions options() {
        EngineOptions o;
        o.api_url = service.url();
        o.hooks = clock.hooks();
        o.timeouts = {2.0, 2.0};
        // A plain pointer into this object, which must therefore outlive the run given these
        // options.
        o.observer = &heard;
        return o;
    }
    // The batches asked, in order, each once.
    std::vector<int> batches_asked() const {
        std::vector<int> out;
        for (const auto& r : service.requests()) {
            // A retry repeats the batch of the request before it and is folded into it: requests
            // starting at 1, 1 and 101 give {1, 2}. A batch asked again after another one would be
            // listed twice. The empty check guards front().
            if (!r.cuis.empty() && (out.empty() || out.back() != batch_of(r.cuis.front()))) {
                out.push_back(batch_of(r.cuis.front()));
            }
        }
        return out;
    }
};

const std::string OUTAGE =
    "ANAF nu răspunde: verificarea s-a oprit după 3 loturi fără răspuns. Rulați din nou mai "
    "târziu: se vor întreba doar codurile rămase.";

TEST(OutageStop, ThreeBatchesInARowWithoutAnswerStopTheRun) {
    struct Case {
        const char* name;
        std::set<int> down;  // batches (of five) every attempt of which gets a 503
        std::vector<int> asked;
        bool stops;
    };
    // In the third case batch 3's answer clears the count, so batches 4 and 5 bring it just to
    // two. In the last case three do fail in a row, but no batch is left to skip, so the run does
    // not count as stopped.
    const std::vector<Case> cases = {
        {"the first three down", {1, 2, 3}, {1, 2, 3}, true},
        {"down in the middle", {2, 3, 4}, {1, 2, 3, 4}, true},
        {"an answer between starts the count again", {1, 2, 4, 5}, {1, 2, 3, 4, 5}, false},
        {"the last three down: nothing left to spare", {3, 4, 5}, {1, 2, 3, 4, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRun run;
        // The reply depends on the request's first number alone, so a retry of a batch that is
        // down meets the same 503.
        run.service.set_handler([&](const test::RecordedRequest& r) {
            if (c.down.contains(batch_of(r.cuis.front()))) {
                return FakeReply{503, "down", {}};
            }
            return FakeReply{200, run.service.default_reply(r.cuis, r.date).dump(), {}};
        });
        const ResultTable table = check_codes(codes(500), {}, run.options());
        EXPECT_EQ(run.batches_asked(), c.asked);
        ASSERT_EQ(table.row_count(), 500u);
        const std::vector<std::string> said =
            c.stops ? std::vector<std::string>{OUTAGE} : std::vector<std::string>{};
        EXPECT_EQ(run.heard.notices, said);
        EXPECT_EQ(run.heard.report.stopped, c.stops ? OUTAGE : "");
        for (int batch = 1; batch <= 5; ++batch) {
            // The last row of the batch: batch 2 looks at index 199, which holds the number 200.
            const std::string status = status_at(table, static_cast<std::size_t>(batch) * 100 - 1);
            // Batches are asked in rising order, so those after the last one asked were never
            // sent. Their rows must say so with a status of their own, apart from that of batches
            // that were sent and failed.
            const bool asked = batch <= c.asked.back();
            if (!asked) {
                EXPECT_EQ(status, status::FARA_RASPUNS_DUPA_RETRY) << batch;
            } else if (c.down.contains(batch)) {
                EXPECT_TRUE(status.starts_with("EROARE_FINALA: HTTPError")) << batch << status;
            } else {
                EXPECT_EQ(status, "OK") << batch;
            }
        }
    }
}

// No outage: the run stops at the first batch, without a retry or a back-off.
TEST(OutageStop, ACertificateThatCannotBeVerifiedStopsAtTheFirstBatch) {
    ServiceRun run(FakeTransport::SelfSignedTls);
    const ResultTable table = check_codes(codes(300), {}, run.options());
    const std::string sentence =
        "Certificatul serverului ANAF nu a putut fi verificat (certificatul nu este emis de o "
        "autoritate cunoscută de acest calculator): verificarea s-a oprit.";
    EXPECT_EQ(run.heard.notices, std::vector<std::string>{sentence});
    EXPECT_EQ(run.heard.report.stopped, sentence);
    EXPECT_TRUE(run.clock.sleeps().empty());
    EXPECT_EQ(status_at(table, 0),
              "EROARE_FINALA: ConnectionError: certificatul serverului nu a putut fi verificat");
    // Index 100 is the first row of the second batch and 299 the last of the third; neither batch
    // was sent, unlike the first, whose rows carry the error itself.
    EXPECT_EQ(status_at(table, 100), status::FARA_RASPUNS_DUPA_RETRY);
    EXPECT_EQ(status_at(table, 299), status::FARA_RASPUNS_DUPA_RETRY);
}

// Epoch milliseconds for a time of day on one fixed day, in the machine's own time zone. tm_mon
// counts from zero, so 11 is December, and tm_isdst = -1 leaves it to mktime to find out whether
// daylight saving applies.
std::int64_t local_ms(int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 18;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// A pause beyond a minute is told with its end, by the run's wall clock, and taken whole.
TEST(OutageStop, ALongPauseIsToldWithItsEndAndTakenWhole) {
    struct Case {
        const char* retry_after;
        double wait;
        std::string sentence;  // empty: not told
        std::string until;
    };
    // The end is 10:00:00 plus the pause, cut to the minute: 61 s ends at 10:01:01, told as 10:01.
    // A pause of 90.2 s is told rounded up to 91 but slept as 90.2, and 86400 s comes back to
    // 10:00 a day later. Exactly 60 s is not yet beyond a minute.
    const std::vector<Case> cases = {
        {"60", 60, "", ""},
        {"61", 61, "ANAF cere o pauză de 61 s; se reia la 10:01.", "10:01"},
        {"90.2", 90.2, "ANAF cere o pauză de 91 s; se reia la 10:01.", "10:01"},
        {"86400", 86400, "ANAF cere o pauză de 86400 s; se reia la 10:00.", "10:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry_after);
        ServiceRun run;
        // One 429 is queued; the row's OK further down shows that the code was asked again after
        // the pause.
        run.service.push_reply({429, "", {{"Retry-After", c.retry_after}}});
        EngineOptions o = run.options();
        // Pinned, so that the end told does not depend on when the test runs; the sleeps
        // themselves go to the virtual clock.
        o.store.wall_clock_ms = [] { return local_ms(10, 0, 0); };
        const ResultTable table = check_codes(codes(1), {}, o);
        EXPECT_EQ(status_at(table, 0), "OK");
        EXPECT_EQ(run.clock.sleeps().front(), c.wait);
        if (c.sentence.empty()) {
            EXPECT_TRUE(run.heard.pauses.empty());
            continue;
        }
        ASSERT_EQ(run.heard.pauses.size(), 1u);
        EXPECT_EQ(run.heard.pauses[0].sentence, c.sentence);
        EXPECT_EQ(run.heard.pauses[0].until, c.until);
        EXPECT_EQ(run.heard.pauses[0].seconds, c.wait);
    }
}

}  // namespace
}  // namespace anaf
