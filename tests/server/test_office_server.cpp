// SPDX-License-Identifier: MIT
// The office server in-process against the fake ANAF service: its rows, its shared and paced
// batches, its jobs, its problems and its keys.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <anaf/checks.h>
#include <anaf/table_output.h>

#include "running_server.h"

namespace anaf {
namespace {

using nlohmann::json;
using test::RunningServer;

// The doubled braces make an object: nlohmann reads a list holding one pair whose first element is
// a string as {"cui": [...]}. The codes go out as JSON strings exactly as given, so a test can
// send malformed ones too.
std::string codes_body(const std::vector<std::string>& codes) {
    return json{{"cui", codes}}.dump();
}

// Consecutive codes with the RO prefix: numbered_codes(1000, 3) gives RO1000, RO1001, RO1002.
// Ranges that don't overlap give distinct numbers, which the tests counting requests rely on.
std::vector<std::string> numbered_codes(std::int64_t first, std::size_t count) {
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < count; ++i) {
        codes.push_back("RO" + std::to_string(first + static_cast<std::int64_t>(i)));
    }
    return codes;
}

// Polls the job until it is done or failed (or 30 s passed).
json wait_for_job(httplib::Client& client, const std::string& location) {
    // 3000 rounds of 10 ms make the 30 s; the time the requests themselves take comes on top.
    for (int i = 0; i < 3000; ++i) {
        const auto res = client.Get(location);
        // A lost connection or any status but 200 ends the wait with a null value. The callers
        // keep it in a const json, where looking up a member by name in null throws, so the test
        // fails instead of going on.
        if (!res || res->status != 200) {
            return json();
        }
        json job = json::parse(res->body);
        // A state that is missing reads as null here, equals neither word, and the polling goes
        // on.
        if (job["state"] == "done" || job["state"] == "failed") {
            return job;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return json();
}

// Sends the same codes through the server and straight through the engine, then compares the two
// outputs as text, so column order and formatting count as well as values.
TEST(OfficeServer, CheckRowsAreTheEngineRowsAsTheCommandLineWritesThem) {
    RunningServer s;
    s.fake.set_not_found({20000000});
    // One code of each kind: found, without digits, unknown to the fake, and the first number
    // again without its prefix, which still gets a row of its own.
    const std::vector<std::string> codes = {"RO14399840", "fără cifre", "20000000", "14399840"};
    auto client = s.client();
    const auto res = client.Post("/v1/check", codes_body(codes), "application/json");
    // The result is empty when no response came; stopping here keeps the lines below from
    // dereferencing it.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

    EngineOptions direct;
    direct.api_url = s.fake.url();
    direct.hooks.sleep = [](double) {};
    // With the store off, the expected rows come from the fake and not from answers kept on disk.
    direct.store.enabled = false;
    std::ostringstream expected;
    write_json(with_every_result_column(
                   check_codes(std::vector<CellValue>(codes.begin(), codes.end()), {}, direct)),
               expected);
    EXPECT_EQ(res->body, expected.str());
    const json rows = json::parse(res->body);
    // Rows keep the order of the codes sent, so the checks below go by position.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0]["Status"], "OK");
    EXPECT_EQ(rows[1]["Status"], "CIF_INVALID");
    EXPECT_EQ(rows[2]["Status"], "NOT_FOUND");
}

// The numbers of clients asking at the same time travel together: as few requests as the
// numbers need, none over 100, each a second after the one before (as the fake service
// stamps them, within the slack of its reading).
TEST(OfficeServer, ConcurrentChecksShareBatchesKeptOneSecondApart) {
    RunningServer s(test::real_pace());
    auto warm_up = s.client();
    // After this one the next batch waits for its second, so every client below joins it.
    ASSERT_EQ(warm_up.Post("/v1/check", codes_body({"RO1"}), "application/json")->status, 200);

    // More clients than a listen backlog of 5 would let in at once.
    constexpr int CLIENTS = 30;
    // 30 clients with 10 codes each ask for 300 numbers, which fill exactly three batches of 100.
    constexpr std::size_t CODES = 10;
    std::vector<std::thread> clients;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. Reading waits until all are joined.
    std::vector<int> statuses(CLIENTS, 0);
    for (int c = 0; c < CLIENTS; ++c) {
        // The index is captured by value because the loop changes it while the threads run. Client
        // c asks for 1000 + c * 100 and the nine after it, so no two clients share a number.
        clients.emplace_back([&, c] {
            auto client = s.client();
            const auto res = client.Post(
                "/v1/check", codes_body(numbered_codes(1000 + c * 100, CODES)), "application/json");
            // -1 stands for no response at all, which the count of 200s below then misses.
            statuses[c] = res ? res->status : -1;
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), CLIENTS);

    const auto requests = s.fake.requests();
    // The warm-up's request plus (300 + 99) / 100 = 3 batches, rounded up: 4 in all.
    ASSERT_EQ(requests.size(), 1U + (CLIENTS * CODES + 99) / 100);
    // The fake stamps a request when its thread reads it: on a loaded machine one read late
    // brings the next closer (0.98 s seen); batches sent unpaced arrive together.
    constexpr double STAMP_SLACK = 0.9;
    std::set<std::int64_t> asked;
    // Starts at 1 to leave the warm-up's number out of the set while still measuring the gap
    // between it and the first shared batch.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_LE(requests[i].cuis.size(), 100U);
        EXPECT_GE(requests[i].start_seconds - requests[i - 1].start_seconds, STAMP_SLACK) << i;
        asked.insert(requests[i].cuis.begin(), requests[i].cuis.end());
    }
    // 300 distinct numbers in three requests of at most 100 also mean that none was asked twice.
    EXPECT_EQ(asked.size(), CLIENTS * CODES);
}

TEST(OfficeServer, BulkJobRunsToTheEndAndReusesTodaysAnswers) {
    RunningServer s;
    s.fake.set_not_found({1005});
    // Numbers 1000 to 1249; with the two codes added below the job has 252 rows but only 250
    // distinct numbers to ask.
    std::vector<std::string> codes = numbered_codes(1000, 250);
    codes.push_back("RO1000");  // the same number twice: one row each, asked once
    codes.push_back("nimic");
    auto client = s.client();
    const auto res = client.Post("/v1/bulk", codes_body(codes), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const std::string location = res->get_header_value("Location");
    EXPECT_EQ(location, "/v1/jobs/" + json::parse(res->body)["id"].get<std::string>());

    const json job = wait_for_job(client, location);
    ASSERT_EQ(job["state"], "done") << job.dump();
    // The total counts distinct valid numbers, not rows: neither the repeated code nor the invalid
    // one adds to it.
    EXPECT_EQ(job["total"], 250);
    EXPECT_EQ(job["done"], 250);
    ASSERT_EQ(job["rows"].size(), codes.size());
    // Row 5 is 1005, row 250 the repeated RO1000 and row 251 the code without digits.
    EXPECT_EQ(job["rows"][5]["Status"], "NOT_FOUND");
    EXPECT_EQ(job["rows"][250]["CIF_Curat"], 1000);
    EXPECT_EQ(job["rows"][251]["Status"], "CIF_INVALID");
    // 250 numbers at 100 a request: 100, 100 and 50.
    EXPECT_EQ(s.fake.request_count(), 3U);

    // A second job of the same numbers today takes the stored answers: ANAF is not asked.
    const auto again = client.Post("/v1/bulk", codes_body(codes), "application/json");
    // The count staying at 3 shows that the not-found answer for 1005 is reused as well as the
    // found ones.
    const json second = wait_for_job(client, again->get_header_value("Location"));
    EXPECT_EQ(second["rows"], job["rows"]);
    EXPECT_EQ(s.fake.request_count(), 3U);
}

TEST(OfficeServer, BulkItemsCarryTheirOwnQueryDates) {
    RunningServer s;
    // The middle item has no date and gives its code as a whole number, so it covers both the
    // default date and the numeric form.
    const json body = {{"items",
                        {{{"cui", "RO1000"}, {"date", "2024-01-31"}},
                         {{"cui", 1001}},
                         {{"cui", "RO1002"}, {"date", "2024-01-31"}}}}};
    auto client = s.client();
    const auto res = client.Post("/v1/bulk", body.dump(), "application/json");
    ASSERT_EQ(res->status, 202);
    const json job = wait_for_job(client, res->get_header_value("Location"));
    ASSERT_EQ(job["state"], "done");
    ASSERT_EQ(job["rows"].size(), 3U);
    // The first and third items share a date that the second doesn't, yet the rows must come back
    // in the order of the items.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(job["rows"][i]["CIF_Curat"], 1000 + i);
    }
    // A set, so the test fixes which dates were asked but not how many requests carried them.
    std::set<std::string> dates;
    for (const auto& r : s.fake.requests()) {
        dates.insert(r.date);
    }
    EXPECT_EQ(dates, (std::set<std::string>{"2024-01-31", today_date()}));
}

TEST(OfficeServer, CancelledJobStopsAskingAndIsForgotten) {
    RunningServer s;
    // The usual answer, but each after 0.2 s of silence: 2000 codes need at least 20 requests, so
    // the job is still running when it is cancelled.
    s.fake.set_handler([&](const test::RecordedRequest& r) {
        test::FakeReply reply;
        reply.body = s.fake.default_reply(r.cuis, r.date).dump();
        reply.silence_seconds = 0.2;
        return reply;
    });
    auto client = s.client();
    const auto res =
        client.Post("/v1/bulk", codes_body(numbered_codes(1000, 2000)), "application/json");
    ASSERT_EQ(res->status, 202);
    const std::string location = res->get_header_value("Location");
    // Cancelling only after the fake has seen a request makes sure that a batch has really been
    // sent.
    while (s.fake.request_count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.Delete(location)->status, 204);
    EXPECT_EQ(client.Get(location)->status, 404);
    // A second delete finds nothing, just as the read before it did.
    EXPECT_EQ(client.Delete(location)->status, 404);
    // Long enough for about four more answers at 0.2 s each, so a job that kept going would pass
    // the limit of 2 below.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The batch in flight when it was cancelled may end; nothing after it is sent.
    EXPECT_LE(s.fake.request_count(), 2U);
    EXPECT_EQ(s.server().queued(), 0U);
}

// The name only labels a failure. The status is expected twice: as the HTTP status and inside the
// problem body.
struct ProblemCase {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
    int status;
};

TEST(OfficeServer, EveryProblemIsProblemJson) {
    ServerSettings settings = test::quick_settings();
    // Between the two sizes used below: 501 codes to check stay under it and meet the check's own
    // limit (413), while 601 codes in bulk exceed it (429).
    settings.queue_limit = 600;
    RunningServer s(settings);
    const std::vector<ProblemCase> cases = {
        {"not JSON", "POST", "/v1/check", "{cui:", 400},
        {"not an object", "POST", "/v1/check", "[1,2]", 400},
        {"no cui list", "POST", "/v1/check", R"({"cui":"RO1"})", 400},
        {"items only for bulk", "POST", "/v1/check", R"({"items":[{"cui":"RO1"}]})", 400},
        {"code neither text nor whole", "POST", "/v1/check", R"({"cui":[1.5]})", 400},
        {"empty list", "POST", "/v1/bulk", R"({"cui":[]})", 400},
        {"date in the future", "POST", "/v1/check", R"({"cui":["RO1"],"date":"2999-01-01"})", 400},
        {"not a date", "POST", "/v1/bulk", R"({"items":[{"cui":"RO1","date":"31.01.2024"}]})", 400},
        {"answers need numbers", "POST", "/v1/answers", R"({"cui":["abc"]})", 400},
        {"unknown job", "GET", "/v1/jobs/0123abcd", "", 404},
        {"unknown path", "GET", "/v2/nothing", "", 404},
        {"too many codes to check", "POST", "/v1/check", codes_body(numbered_codes(1, 501)), 413},
        {"body over 8 MiB", "POST", "/v1/bulk",
         R"({"cui":[")" + std::string(9U << 20U, '1') + R"("]})", 413},
        {"queue full", "POST", "/v1/bulk", codes_body(numbered_codes(1, 601)), 429},
    };
    auto client = s.client();
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Any method other than GET is sent as POST.
        const auto res = c.method == "GET" ? client.Get(c.path)
                                           : client.Post(c.path, c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/problem+json");
        // With exceptions off, a body that isn't JSON gives a discarded value, which is no object,
        // so the assertion fails and prints the body.
        const json problem = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(problem.is_object()) << res->body;
        EXPECT_EQ(problem["status"], c.status);
        for (const char* member : {"type", "title", "detail"}) {
            EXPECT_TRUE(problem[member].is_string() && !problem[member].get<std::string>().empty())
                << member;
        }
        if (c.status == 429) {
            // The header must hold whole seconds, at least 1; std::stoi throws if it is absent or
            // not a number.
            EXPECT_GE(std::stoi(res->get_header_value("Retry-After")), 1);
        }
    }
    // Every case is refused before anything is sent on, including those whose codes are valid.
    EXPECT_EQ(s.fake.request_count(), 0U);
}

TEST(OfficeServer, KeysAreRequiredForTheApiAndChecked) {
    ServerSettings settings = test::quick_settings();
    // Two keys at once: either one must open the API.
    settings.keys = ApiKeys::of({"prima-cheie", "a-doua-cheie"});
    RunningServer s(settings);
    struct Case {
        std::string authorization;
        int status;
    };
    // The near misses are the second key one character short, one character too long, and whole
    // but under another scheme.
    const std::vector<Case> cases = {
        {"", 401},
        {"Bearer", 401},
        {"Bearer a-doua-chei", 401},
        {"Bearer a-doua-cheie-", 401},
        {"Basic a-doua-cheie", 401},
        {"Bearer a-doua-cheie", 200},
        {"Bearer prima-cheie", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        auto client = s.client();
        httplib::Headers headers;
        // The empty case sends no header at all, which differs from sending an empty one.
        if (!c.authorization.empty()) {
            headers.emplace("Authorization", c.authorization);
        }
        const auto res = client.Post("/v1/check", headers, codes_body({"RO1"}), "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/problem+json");
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
        }
    }
    // One request for each of the two accepted calls. Both ask for RO1, so a check asks again
    // where a bulk job would take the stored answer.
    EXPECT_EQ(s.fake.request_count(), 2U);
    // A health probe needs no key.
    auto client = s.client();
    EXPECT_EQ(client.Get("/health")->status, 200);
}

TEST(OfficeServer, HealthAndDocumentAndNoCorsUnlessAsked) {
    RunningServer plain;
    auto client = plain.client();
    const auto health = client.Get("/health");
    ASSERT_EQ(health->status, 200);
    const json h = json::parse(health->body);
    EXPECT_EQ(h["status"], "ok");
    EXPECT_TRUE(h["version"].is_string());
    // No job has been sent to this server, so nothing waits.
    EXPECT_EQ(h["queue"], 0);
    EXPECT_FALSE(health->has_header("Access-Control-Allow-Origin"));

    const auto doc = client.Get("/openapi.json");
    ASSERT_EQ(doc->status, 200);
    const json d = json::parse(doc->body);
    EXPECT_EQ(d["openapi"], "3.1.0");
    // The last path is the literal template with its braces, as OpenAPI writes a path parameter.
    for (const char* path :
         {"/health", "/openapi.json", "/v1/check", "/v1/answers", "/v1/bulk", "/v1/jobs/{id}"}) {
        EXPECT_TRUE(d["paths"].contains(path)) << path;
    }

    ServerSettings settings = test::quick_settings();
    settings.cors_origin = "https://erp.example";
    // A second server beside the first: each binds its own free port and has its own fake and
    // folder, so they don't meet.
    RunningServer cors(settings);
    auto c = cors.client();
    // The preflight sends no Origin header; the configured origin is returned all the same.
    const auto preflight = c.Options("/v1/check");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "https://erp.example");
}

}  // namespace
}  // namespace anaf
