// SPDX-License-Identifier: MIT
// AnafVatClient against the fake service, on a virtual clock: retries, back-off, spacing,
// the passes of check_batch and how replies are matched to the numbers asked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <anaf/errors.h>

#include "fake_anaf_service.h"
#if defined(__unix__)
#include "resetting_server.h"
#endif
#include "record/record_schema.h"
#include "record/reference_reader.h"
#include "scratch_dir.h"
#include "service/vat/vat_client.h"
#include "vat_client_access.h"
#include "vat_client_checks.h"
#include "virtual_clock.h"

namespace anaf::test {
namespace {

const std::string DATE = "2026-12-18";
using json = nlohmann::json;

FakeReply reply_json(const json& body, int status = 200) {
    return {status, body.dump(), {}};
}

FakeReply reply_status(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return {status, "", std::move(headers)};
}

FakeReply too_many(const std::string& retry_after) {
    return reply_status(429, {{"Retry-After", retry_after}});
}

// A client aimed at a fake service, both on one virtual clock.
struct Rig {
    VirtualClock clock;
    FakeAnafService service;
    AnafVatClient client;

    explicit Rig(double fraction = 0.5, FakeTransport transport = FakeTransport::Http)
        : clock(1000.0, fraction), service(transport), client(service.url(), clock.hooks()) {
        service.set_clock([this] { return clock.now(); });
    }
    std::vector<double> starts() const { return starts_since(service, clock.start()); }
};

struct RetryCase {
    const char* name;
    std::vector<FakeReply> script;  // then the fake answers normally
    std::string status;
    std::vector<double> sleeps;
    std::vector<double> starts;
};

TEST(VatClientRetry, RecoversAsEachFailureRequires) {
    const json not_found_body = {{"found", json::array()}, {"notFound", {123}}};
    FakeReply reset = reply_json(FakeAnafService::company_record(123, DATE));
    reset.reset_mid_body = true;
    const std::vector<RetryCase> cases = {
        {"429 without Retry-After", {reply_status(429)}, "OK", {2.0}, {0, 2.0}},
        {"429, empty Retry-After", {too_many("")}, "OK", {2.0}, {0, 2.0}},
        {"429, letters", {too_many("soon")}, "OK", {2.0}, {0, 2.0}},
        {"429, HTTP date", {too_many("Wed, 21 Oct 2026 07:28:00 GMT")}, "OK", {2.0}, {0, 2.0}},
        {"429, seconds", {too_many("5")}, "OK", {5.0}, {0, 5.0}},
        {"429, fraction", {too_many(" 2.5 ")}, "OK", {2.5}, {0, 2.5}},
        {"429, zero still spaced", {too_many("0")}, "OK", {0.0, 1.0}, {0, 1.0}},
        {"429, negative", {too_many("-3")}, "OK", {0.0, 1.0}, {0, 1.0}},
        {"429, inf", {too_many("inf")}, "OK", {2.0}, {0, 2.0}},
        {"429, nan", {too_many("nan")}, "OK", {2.0}, {0, 2.0}},
        {"503 then a reply", {reply_status(503)}, "OK", {1.25}, {0, 1.25}},
        {"404 then a reply", {reply_status(404)}, "OK", {1.25}, {0, 1.25}},
        {"connection drops mid-body", {reset}, "OK", {1.25}, {0, 1.25}},
        {"429 then 503: back-off of attempt 2",
         {reply_status(429), reply_status(503)},
         "OK",
         {2.0, 2.25},
         {0, 2.0, 4.25}},
        {"404 holding the service's answer",
         {reply_json(not_found_body, 404)},
         "NOT_FOUND",
         {},
         {0}},
        {"404 error page that names found without a list",
         {reply_json({{"found", "nicio firmă"}, {"message", "Not Found"}}, 404)},
         "OK",
         {1.25},
         {0, 1.25}},
        {"three 429s fail the pass, pass 2 answers",
         {reply_status(429), reply_status(429), reply_status(429)},
         "OK",
         {2.0, 2.0, 2.0},
         {0, 2.0, 4.0, 6.0}},
        {"HTML page fails the pass at once",
         {{200, "<html>Mentenanță</html>", {}}},
         "OK",
         {1.0},
         {0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const auto& r : c.script) {
            rig.service.push_reply(r);
        }
        const auto rows = rig.client.check_batch({123}, DATE);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(status_of(rows[0]), c.status);
        expect_times(rig.clock.sleeps(), c.sleeps, "sleeps");
        expect_times(rig.starts(), c.starts, "request starts");
    }
}

struct EveryReplyCase {
    const char* name;
    FakeReply reply;
    std::string status;  // the whole Status, or its start when `prefix`
    bool prefix;
    std::size_t requests;
    std::vector<double> sleeps;
};

TEST(VatClientRetry, GivesUpAfterThreePasses) {
    // Back-offs 1.25 and 2.25 inside a pass; between passes only the rate limit waits.
    const std::vector<double> retried = {1.25, 2.25, 1.0, 1.25, 2.25, 1.0, 1.25, 2.25};
    const std::vector<EveryReplyCase> cases = {
        {"503", reply_status(503), "EROARE_FINALA: HTTPError: Server error 503", false, 9, retried},
        {"404", reply_status(404),
         "EROARE_FINALA: HTTPError: serviciul a respins cererea (HTTP 404)", false, 9, retried},
        {"429", reply_status(429), "EROARE_FINALA: RuntimeError: Retry logic failed unexpectedly",
         false, 9, std::vector<double>(9, 2.0)},
        {"not JSON",
         {200, "<html><body>Serviciu indisponibil</body></html>", {}},
         "EROARE_FINALA: JSONDecodeError: răspunsul serviciului nu este JSON valid: „",
         true,
         3,
         {1.0, 1.0}},
        {"empty body",
         {200, "", {}},
         "EROARE_FINALA: JSONDecodeError: răspunsul serviciului este gol",
         false,
         3,
         {1.0, 1.0}},
        // Replies that answer nothing: asked again after 1-1.5 s and 2-2.5 s, then a last
        // wait of 4-4.5 s before giving up.
        {"empty object",
         reply_json(json::object()),
         "FARA_RASPUNS_DUPA_RETRY",
         false,
         3,
         {1.25, 2.25, 4.25}},
        {"empty-ish members",
         reply_json({{"found", nullptr}, {"notFound", false}, {"cod", 200}}),
         "FARA_RASPUNS_DUPA_RETRY",
         false,
         3,
         {1.25, 2.25, 4.25}},
        {"zero and empty text",
         reply_json({{"found", 0}, {"notFound", ""}}),
         "FARA_RASPUNS_DUPA_RETRY",
         false,
         3,
         {1.25, 2.25, 4.25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.service.set_handler([&](const RecordedRequest&) { return c.reply; });
        const auto rows = rig.client.check_batch({5, 6}, DATE);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            const std::string status = status_of(row);
            if (c.prefix) {
                EXPECT_TRUE(status.starts_with(c.status)) << status;
                EXPECT_GT(status.size(), c.status.size()) << "the reader's detail is missing";
            } else {
                EXPECT_EQ(status, c.status);
            }
            EXPECT_EQ(status.find('\n'), std::string::npos);
            EXPECT_EQ(row.size(), 2u);
        }
        EXPECT_EQ(rig.service.request_count(), c.requests);
        for (const auto& r : rig.service.requests()) {
            EXPECT_EQ(r.cuis, (std::vector<std::int64_t>{5, 6}));
        }
        expect_times(rig.clock.sleeps(), c.sleeps, "sleeps");
        for (const auto& [low, high] : rig.clock.draws()) {
            EXPECT_EQ(low, 0.0);
            EXPECT_EQ(high, 0.5);
        }
    }
}

TEST(VatClientReply, WrongShapeFailsTheCheck) {
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "răspunsul serviciului nu este un obiect JSON, ci o listă"},
        {"null", "răspunsul serviciului nu este un obiect JSON, ci null"},
        {"\"found\"", "răspunsul serviciului nu este un obiect JSON, ci un text"},
        {"7", "răspunsul serviciului nu este un obiect JSON, ci un număr"},
        {"true", "răspunsul serviciului nu este un obiect JSON, ci o valoare logică"},
        {R"({"found": {"cui": 1}})",
         "câmpul „found” din răspunsul serviciului nu este o listă, ci un obiect"},
        {R"({"notFound": "123"})",
         "câmpul „notFound” din răspunsul serviciului nu este o listă, ci un text"},
        {R"({"found": 5, "notFound": []})",
         "câmpul „found” din răspunsul serviciului nu este o listă, ci un număr"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        Rig rig;
        rig.service.push_reply({200, body, {}});
        try {
            rig.client.check_batch({1}, DATE);
            ADD_FAILURE() << "no failure";
        } catch (const ReplyShapeError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(rig.service.request_count(), 1u);
    }
}

// A long reply that is not JSON: the quoted detail keeps to 80 characters, whole letters.
TEST(VatClientReply, DecodeDetailIsCut) {
    Rig rig;
    const std::string page = "{\"found\": [" + std::string(300, 'x');
    rig.service.set_handler([&](const RecordedRequest&) { return FakeReply{200, page, {}}; });
    const std::string status = status_of(rig.client.check_batch({1}, DATE).at(0));
    const std::string start =
        "EROARE_FINALA: JSONDecodeError: răspunsul serviciului nu este JSON valid: „";
    ASSERT_TRUE(status.starts_with(start)) << status;
    ASSERT_TRUE(status.ends_with("…”")) << status;
    // 79 ASCII characters, then the "…" and the closing quote (three bytes each).
    const std::string detail = status.substr(start.size(), status.size() - start.size() - 6);
    EXPECT_EQ(detail.size(), 79u) << detail;
}

json record_with_cui(const json& cui) {
    json record = FakeAnafService::company_record(1, DATE);
    record["date_generale"]["cui"] = cui;
    return record;
}

TEST(VatClientBatch, MatchesRepliesToTheNumbersAsked) {
    Rig rig;
    json no_general = FakeAnafService::company_record(22, DATE);
    no_general.erase("date_generale");
    // Pass 1: 11 found, 44 found under a text cui, 33 not found; a record for 99 that was
    // not asked; records for 22 that cannot be matched. Pass 2 answers 22 in both lists.
    rig.service.push_reply(reply_json(
        {{"found",
          {FakeAnafService::company_record(11, DATE), FakeAnafService::company_record(99, DATE),
           record_with_cui("44"), record_with_cui("22abc"), no_general}},
         {"notFound", {"33", nullptr, "x"}}}));
    rig.service.push_reply(
        reply_json({{"found", {FakeAnafService::company_record(22, DATE)}}, {"notFound", {22}}}));

    const auto rows = rig.client.check_batch({11, 22, 11, 33, 44}, DATE);

    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string> statuses = {"OK", "OK", "OK", "NOT_FOUND", "OK"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(status_of(rows[i]), statuses[i]) << i;
    }
    EXPECT_EQ(rows[0].get("CIF"), CellValue(11));
    EXPECT_EQ(rows[0].get("Denumire"), CellValue("EXEMPLU 11 S.R.L."));
    EXPECT_EQ(rows[1].get("Denumire"), CellValue("EXEMPLU 22 S.R.L."));
    EXPECT_EQ(rows[4].get("CIF"), CellValue("44"));  // the record's own value
    EXPECT_EQ(rows[3].keys(), (std::vector<ColumnName>{"CIF", "Status"}));
    EXPECT_EQ(rows[3].get("CIF"), CellValue(33));
    // A service row: the 57 flat keys, then Status.
    ASSERT_EQ(rows[0].size(), 58u);
    EXPECT_EQ(rows[0].keys().back(), ColumnName("Status"));

    const auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::parse(requests[0].body), json::parse(R"([{"cui":11,"data":"2026-12-18"},
        {"cui":22,"data":"2026-12-18"},{"cui":33,"data":"2026-12-18"},
        {"cui":44,"data":"2026-12-18"}])"));
    EXPECT_EQ(requests[1].cuis, (std::vector<std::int64_t>{22}));
    EXPECT_EQ(requests[0].content_type, "application/json");
    expect_times(rig.clock.sleeps(), {1.25}, "sleeps");
}

TEST(VatClientBatch, FailureTextOnlyForNumbersStillUnanswered) {
    Rig rig;
    rig.service.push_reply(reply_json({{"found", {FakeAnafService::company_record(1, DATE)}}}));
    rig.service.set_handler([](const RecordedRequest&) { return reply_status(503); });
    const auto rows = rig.client.check_batch({1, 2}, DATE);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(status_of(rows[0]), "OK");
    EXPECT_EQ(status_of(rows[1]), "EROARE_FINALA: HTTPError: Server error 503");
    EXPECT_EQ(rig.service.request_count(), 7u);
}

TEST(VatClientBatch, NothingToAskSendsNothing) {
    Rig rig;
    EXPECT_TRUE(rig.client.check_batch({}, DATE).empty());
    EXPECT_EQ(rig.service.request_count(), 0u);
}

TEST(VatClientSession, OneConnectionForEveryAttemptPassAndBatch) {
    Rig rig;
    rig.service.push_reply(reply_status(503));
    rig.service.push_reply(reply_status(429));
    rig.service.push_reply(reply_json({{"found", {FakeAnafService::company_record(1, DATE)}}}));
    const auto first = rig.client.check_batch({1, 2}, DATE);  // 2 is asked again in pass 2
    const auto second = rig.client.check_batch({3}, DATE);
    EXPECT_EQ(status_of(first[1]), "OK");
    EXPECT_EQ(status_of(second[0]), "OK");
    EXPECT_EQ(rig.service.request_count(), 5u);
    EXPECT_EQ(rig.service.connection_count(), 1u);
    // The rate limit also spaces the last request of a batch and the first of the next.
    const auto starts = rig.starts();
    EXPECT_NEAR(starts[4] - starts[3], 1.0, 1e-9);
}

TEST(VatClientSession, RefusesACertificateItCannotVerify) {
    Rig rig(0.5, FakeTransport::SelfSignedTls);
    // Trust in another authority only, given by the test: the check is libcurl's own then,
    // also where the system's would accept anything (Schannel under Wine).
    const ScratchDir trust;
    write_bytes(trust / "authority.pem", unrelated_authority_pem());
    AnafVatClientTestAccess::session(rig.client).trust_only((trust / "authority.pem").string());
    const auto rows = rig.client.check_batch({7}, DATE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(status_of(rows[0]).starts_with("EROARE_FINALA: ConnectionError: "))
        << status_of(rows[0]);
    EXPECT_EQ(rig.service.request_count(), 0u);
}

// Other suites lean on the fake's record being a full v9 record: every member the flat row
// reads is there, with the real service's kinds.
TEST(FakeServiceRecord, HoldsEveryMemberOfAV9Record) {
    const json record = FakeAnafService::company_record(123, DATE);
    const json& vat = record["inregistrare_scop_Tva"];
    for (const auto& field : COMPANY_FIELDS) {
        SCOPED_TRACE(std::string(field.key));
        const std::string section(section_name(field.section)), member(field.member);
        if (section == "perioade_TVA") {
            ASSERT_TRUE(vat[section].is_array());
            for (const auto& period : vat[section]) {
                EXPECT_TRUE(period[member].is_string());
            }
        } else {
            EXPECT_TRUE(record[section].contains(member));
        }
    }
    EXPECT_TRUE(record["date_generale"]["cui"].is_number_integer());
    EXPECT_TRUE(record["date_generale"]["codPostal"].is_string());
    EXPECT_TRUE(record["stare_inactiv"]["statusInactivi"].is_boolean());
}

// ANAF counts requests as they arrive: the spacing runs from each send, after the connection
// (and its TLS handshake) is made, not from the start of the attempt.
TEST(VatClientRateLimit, SpacesSendsNotAttemptStartsWhenConnectingTakesTime) {
    VirtualClock clock;
    AnafVatClient client("http://127.0.0.1:1/", clock.hooks());
    ClientHooks hooks = clock.hooks();
    std::vector<double> sends;
    const auto attempt = [&](double connecting) {
        AnafVatClientTestAccess::rate_limit(client);
        hooks.sleep(connecting);
        AnafVatClientTestAccess::space_send(client);
        sends.push_back(clock.now() - clock.start());
    };
    attempt(0.3);  // a new client's first request goes out at once, after its handshake
    attempt(0.0);  // reused connection
    attempt(0.2);  // a new connection
    expect_times(sends, {0.3, 1.3, 2.5}, "sends");
}

#if defined(__unix__)
// A service that resets every reused connection: libcurl on its own would send each such
// request again at once on a new connection. Every send must be one counted, spaced attempt.
TEST(VatClientRateLimit, EverySendIsACountedSpacedAttemptWhenReusedConnectionsReset) {
    VirtualClock clock;
    json found = json::array();
    for (const std::int64_t cui : {1, 2, 3}) {
        found.push_back(FakeAnafService::company_record(cui, DATE));
    }
    ResettingServer server(json{{"found", found}, {"notFound", json::array()}}.dump(),
                           [&] { return clock.now(); });
    AnafVatClient client(server.url(), clock.hooks());
    for (const std::int64_t cui : {1, 2, 3}) {
        EXPECT_EQ(status_of(client.check_batch({cui}, DATE)[0]), "OK");
    }
    const auto arrivals = server.arrivals();
    std::vector<bool> answered;
    std::vector<double> starts;
    for (const auto& a : arrivals) {
        answered.push_back(a.answered);
        starts.push_back(a.seconds - clock.start());
    }
    // Batches 2 and 3: the reused connection is reset, the attempt fails, the back-off
    // (1.25) runs, and the second attempt goes out on a new connection.
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true, false, true}));
    expect_times(starts, {0.0, 1.0, 2.25, 3.25, 4.5}, "arrivals");
    expect_times(clock.sleeps(), {1.0, 1.25, 1.0, 1.25}, "sleeps");
}
#endif

double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The one test on the real clock: the spacing holds in real time.
TEST(VatClientRateLimit, RealClockSpacesRequestsOfOneClient) {
    FakeAnafService service;
    AnafVatClient client(service.url());
    const double before_first = steady_now();
    client.check_batch({1}, DATE);
    const double first_start = AnafVatClientTestAccess::last_request_ts(client);
    client.check_batch({2}, DATE);
    const double second_start = AnafVatClientTestAccess::last_request_ts(client);
    AnafVatClient fresh(service.url());
    const double before_fresh = steady_now();
    fresh.check_batch({3}, DATE);

    // The client's own record of its request starts, read on the real clock after the real
    // sleep: no tolerance.
    EXPECT_GE(second_start - first_start, 1.0);
    EXPECT_LT(second_start - first_start, 1.5);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_LT(requests[0].start_seconds - before_first, 0.5);
    // The fake stamps a request once it has read it, and the first one also opened the
    // connection (slow under sanitizers), so its side only shows the requests were spaced.
    EXPECT_GE(requests[1].start_seconds - requests[0].start_seconds, 0.9);
    EXPECT_LT(requests[2].start_seconds - before_fresh, 0.5);
}

}  // namespace
}  // namespace anaf::test
