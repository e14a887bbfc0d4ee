// SPDX-License-Identifier: MIT
// Fault soak: a bulk check of many distinct codes against the fake service, which injects
// faults at random (fixed seed): 429s with and without Retry-After, 5xx, 4xx, connections
// dropped mid-body, silences past the read time-out, invalid JSON, partial replies,
// duplicated and unasked records. A few batches fail on every attempt. The client runs on a
// virtual clock; the time-outs are real but short.
//
// Afterwards: one output row per input row, in order; every code the service answered has
// the answer it gave; every other code a failure status; the spacing of request starts
// never below one second on the virtual clock; memory flat over repeated rounds.
//
// Usage: soak_bulk [--codes N] [--seed S] [--rounds R] [--trace]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <anaf/checks.h>
#include <anaf/cif.h>
#include <anaf/workbook.h>

#include "fake_anaf_service.h"
#include "record/record_schema.h"
#include "record/reference_reader.h"
#include "service/vat/vat_client.h"
#include "soak_common.h"
#include "workbook_fixtures.h"

namespace {

using anaf::CellValue;
using anaf::test::FakeReply;
using anaf::test::RecordedRequest;
using nlohmann::json;
namespace fs = std::filesystem;

// The client's read time-out in the soak, and the silences that must exceed it. libcurl
// calls the progress function that watches for silence only about once a second while
// nothing arrives, so a silence has to outlast that too.
constexpr double READ_TIMEOUT_SECONDS = 0.25;
constexpr double SILENCE_SECONDS = 2.5;

struct Options {
    int codes = 10'000;
    unsigned seed = 20261218;
    int rounds = 2;
    bool trace = false;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--trace") {
            o.trace = true;
        }
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--codes") {
            o.codes = std::atoi(argv[i + 1]);
        } else if (flag == "--seed") {
            o.seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (flag == "--rounds") {
            o.rounds = std::atoi(argv[i + 1]);
        }
    }
    return o;
}

// The virtual clock of the client; the fake stamps requests with it too. Sleeping moves
// it on at once.
struct VirtualClock {
    std::atomic<double> now{1'000'000.0};
    std::atomic<long> bad_sleeps{0};

    anaf::ClientHooks hooks(std::mt19937_64& rng, std::mutex& rng_mutex) {
        anaf::ClientHooks h;
        h.now = [this] { return now.load(); };
        h.sleep = [this](double s) {
            if (!std::isfinite(s) || s < 0.0) {
                ++bad_sleeps;
            } else {
                now = now.load() + s;
            }
        };
        h.uniform = [&rng, &rng_mutex](double low, double high) {
            std::lock_guard lock(rng_mutex);
            return std::uniform_real_distribution<double>(low, high)(rng);
        };
        return h;
    }
};

// What the service knows (fixed per code) and what it has told the client.
struct Service {
    std::set<std::int64_t> doomed;  // every request holding one of these fails
    std::mt19937_64 rng;
    std::mutex mutex;
    std::map<std::string, long> faults;
    std::vector<std::string> trace;  // per request: its first cui and what it met
    void note(const char* what) {
        ++faults[what];
        if (std::string_view(what) != "requests") {
            trace.back() += std::string(" ") + what;
        }
    }
    std::unordered_map<std::int64_t, std::string> answered;  // code -> "OK" / "NOT_FOUND"
    std::vector<std::int64_t> all_codes;
    std::string date;

    static bool known(std::int64_t cui) { return cui % 10 != 3; }  // one code in ten unknown
    // A few codes the service never answers, though it takes the requests that hold them.
    static bool ignored(std::int64_t cui) { return cui % 211 == 0; }

    double draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

    FakeReply reply(const RecordedRequest& request);
    FakeReply failure(bool any_kind);
    FakeReply answer(const std::vector<std::int64_t>& cuis, double keep, bool duplicate,
                     bool unasked);
};

FakeReply status_reply(int status, std::string body = "") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// One of the failures that end an attempt. `any_kind` also draws the kinds that cost real
// time (silences) as often as the others.
FakeReply Service::failure(bool any_kind) {
    static const char* const RETRY_AFTER[] = {"0", "0.5", "3", "7.25", " 2 ", "soon"};
    static const int SERVER[] = {500, 502, 503, 504};
    static const int CLIENT[] = {400, 403, 404};
    const int kind = static_cast<int>(draw() * (any_kind ? 7 : 6));
    switch (kind) {
        case 0:
            note("429 without Retry-After");
            return status_reply(429);
        case 1: {
            note("429 with Retry-After");
            FakeReply r = status_reply(429);
            r.headers.emplace_back("Retry-After", RETRY_AFTER[rng() % 6]);
            return r;
        }
        case 2:
            note("5xx");
            return status_reply(SERVER[rng() % 4], "<html>busy</html>");
        case 3:
            note("4xx");
            return status_reply(CLIENT[rng() % 3], "Bad Request");
        case 4:
            note("invalid JSON");
            return status_reply(200, rng() % 2 ? "{\"found\": [{\"date_gen" : "<html></html>");
        case 5: {
            note("reset mid-body");
            FakeReply r =
                status_reply(200, json{{"found", json::array()}}.dump(2) + std::string(4096, ' '));
            r.reset_mid_body = true;
            return r;
        }
        default: {
            note("silence past read time-out");
            FakeReply r = status_reply(200, "{}");
            r.silence_seconds = SILENCE_SECONDS;
            return r;
        }
    }
}

// A reply the client receives whole: `keep` of the codes answered (the rest left out), and
// the answers remembered. Duplicates repeat found records and list them in notFound too;
// unasked records are codes of other batches.
FakeReply Service::answer(const std::vector<std::int64_t>& cuis, double keep, bool duplicate,
                          bool unasked) {
    json found = json::array(), not_found = json::array();
    for (const std::int64_t cui : cuis) {
        if (draw() >= keep || ignored(cui)) {
            continue;
        }
        if (known(cui)) {
            found.push_back(anaf::test::FakeAnafService::company_record(cui, date));
            if (duplicate && draw() < 0.3) {
                found.push_back(found.back());
                not_found.push_back(cui);
            }
            answered[cui] = "OK";
        } else {
            not_found.push_back(draw() < 0.5 ? json(cui) : json(std::to_string(cui)));
            answered.emplace(cui, "NOT_FOUND");
        }
    }
    if (unasked) {
        for (int i = 0; i < 5; ++i) {
            const std::int64_t other = all_codes[rng() % all_codes.size()];
            if (std::find(cuis.begin(), cuis.end(), other) == cuis.end()) {
                found.push_back(anaf::test::FakeAnafService::company_record(other, date));
            }
        }
    }
    return status_reply(
        200, json{{"cod", 200}, {"message", "SUCCESS"}, {"found", found}, {"notFound", not_found}}
                 .dump());
}

FakeReply Service::reply(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    trace.push_back(request.cuis.empty() ? "-" : std::to_string(request.cuis.front()));
    note("requests");
    if (date.empty()) {
        date = request.date;
    }
    const bool is_doomed = std::any_of(request.cuis.begin(), request.cuis.end(),
                                       [this](std::int64_t c) { return doomed.contains(c); });
    if (is_doomed) {
        note("requests of doomed batches");
        return failure(true);
    }
    const double r = draw();
    if (r < 0.02) {  // silences are rarer: each costs the read time-out in real time
        note("silence past read time-out");
        FakeReply silent = status_reply(200, "{}");
        silent.silence_seconds = SILENCE_SECONDS;
        return silent;
    }
    if (r < 0.35) {
        return failure(false);
    }
    if (r < 0.50) {
        note("partial reply");
        return answer(request.cuis, 0.6, false, false);
    }
    if (r < 0.58) {
        note("duplicated records");
        return answer(request.cuis, 1.0, true, false);
    }
    if (r < 0.66) {
        note("unasked records");
        return answer(request.cuis, 1.0, false, true);
    }
    note("clean reply");
    return answer(request.cuis, 1.0, false, false);
}

// 10,000 distinct codes in three shapes: whole numbers, "RO <n>" texts, texts with blanks.
std::vector<CellValue> make_codes(int count, std::mt19937_64& rng) {
    std::set<std::int64_t> seen;
    std::vector<CellValue> cells;
    while (static_cast<int>(cells.size()) < count) {
        const std::int64_t n = 1'000'000 + static_cast<std::int64_t>(rng() % 98'000'000);
        if (!seen.insert(n).second) {
            continue;
        }
        switch (cells.size() % 3) {
            case 0:
                cells.emplace_back(n);
                break;
            case 1:
                cells.emplace_back("RO " + std::to_string(n));
                break;
            default:
                cells.emplace_back("  " + std::to_string(n) + " ");
                break;
        }
    }
    return cells;
}

struct RoundResult {
    std::map<std::string, long> outcomes;
    long failures = 0;  // broken invariants
    double virtual_seconds = 0;
    double real_seconds = 0;
    std::size_t requests = 0;
};

#define SOAK_EXPECT(cond, ...)                         \
    do {                                               \
        if (!(cond)) {                                 \
            if (++result.failures <= 20) {             \
                std::printf("  broken: " __VA_ARGS__); \
                std::printf("\n");                     \
            }                                          \
        }                                              \
    } while (0)

std::string outcome_name(const std::string& status) {
    if (status.starts_with("EROARE_FINALA: ")) {
        const auto kind_end = status.find(": ", 15);
        return "EROARE_FINALA: " + status.substr(15, kind_end - 15);
    }
    return status;
}

void check_spacing(const std::vector<RecordedRequest>& requests, RoundResult& result) {
    double least = 1e9;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        least = std::min(least, requests[i].start_seconds - requests[i - 1].start_seconds);
    }
    SOAK_EXPECT(least >= anaf::MIN_SECONDS_BETWEEN_REQUESTS - 1e-9,
                "request starts only %.6f s apart", least);
    std::printf("  least spacing of request starts (virtual clock): %.6f s\n", least);
}

void check_rows(const std::vector<CellValue>& cells, const anaf::ResultTable& table,
                Service& service, RoundResult& result) {
    SOAK_EXPECT(table.row_count() == cells.size(), "%zu rows for %zu input rows", table.row_count(),
                cells.size());
    const std::size_t n = std::min(table.row_count(), cells.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto cui = *anaf::clean_cif(cells[i]);
        SOAK_EXPECT(table.cell(i, "CIF_Original") == CellValue(anaf::text_form(cells[i])),
                    "row %zu: CIF_Original out of order", i);
        SOAK_EXPECT(table.cell(i, "CIF_Curat") == CellValue(cui), "row %zu: CIF_Curat", i);
        const std::string status = anaf::text_form(table.cell(i, "Status"));
        ++result.outcomes[outcome_name(status)];
        const auto it = service.answered.find(cui);
        if (it == service.answered.end()) {
            SOAK_EXPECT(
                status == "FARA_RASPUNS_DUPA_RETRY" || status.starts_with("EROARE_FINALA: "),
                "row %zu: unanswered code %lld has status %s", i, static_cast<long long>(cui),
                status.c_str());
            continue;
        }
        SOAK_EXPECT(status == it->second, "row %zu: code %lld answered %s, status %s", i,
                    static_cast<long long>(cui), it->second.c_str(), status.c_str());
        if (it->second != "OK") {
            continue;
        }
        const anaf::ResultRow expected =
            anaf::flatten_company(anaf::test::FakeAnafService::company_record(cui, service.date));
        bool same = true;
        for (std::size_t k = 1; k < anaf::COMPANY_FIELD_COUNT; ++k) {
            const anaf::ColumnName column(anaf::COMPANY_FIELDS[k].key);
            same = same && table.cell(i, column) == expected.get(column);
        }
        SOAK_EXPECT(same, "row %zu: fields differ from the record the service sent", i);
    }
}

// The written workbook holds the same rows: its column A is CIF_Original, in order.
void check_output_file(const fs::path& path, const std::vector<CellValue>& cells,
                       RoundResult& result) {
    const auto written = anaf::read_input_workbook(path);
    SOAK_EXPECT(written.size() == cells.size(), "output workbook has %zu rows", written.size());
    for (std::size_t i = 0; i < std::min(written.size(), cells.size()); ++i) {
        SOAK_EXPECT(anaf::text_form(written[i]) == anaf::text_form(cells[i]),
                    "output workbook row %zu differs", i);
    }
}

RoundResult run_round(const Options& options, int round, const fs::path& folder) {
    std::printf("round %d:\n", round);
    RoundResult result;
    std::mt19937_64 rng(options.seed);
    std::mutex rng_mutex;
    const std::vector<CellValue> cells = make_codes(options.codes, rng);
    const fs::path input = folder / "soak_input.xlsx";
    const fs::path output = folder / "soak_output.xlsx";
    anaf::fixtures::write_code_workbook(input, cells);

    Service service;
    service.rng.seed(options.seed + 1);
    for (const auto& c : cells) {
        service.all_codes.push_back(*anaf::clean_cif(c));
    }
    for (std::size_t b = 7; b * 100 < cells.size(); b += 33) {
        for (std::size_t i = b * 100; i < std::min(cells.size(), b * 100 + 100); ++i) {
            service.doomed.insert(service.all_codes[i]);
        }
    }

    VirtualClock clock;
    anaf::test::FakeAnafService fake;
    fake.set_clock([&clock] { return clock.now.load(); });
    fake.set_handler([&service](const RecordedRequest& r) { return service.reply(r); });

    anaf::EngineOptions engine;
    engine.api_url = fake.url();
    engine.hooks = clock.hooks(rng, rng_mutex);
    engine.timeouts = {2.0, READ_TIMEOUT_SECONDS};

    int calls = 0;
    const double start_virtual = clock.now.load();
    const auto start_real = std::chrono::steady_clock::now();
    const auto table = anaf::bulk_check(
        input, output,
        [&](int current, int total, const std::optional<anaf::ResultTable>& partial) {
            ++calls;
            SOAK_EXPECT(current == calls && partial.has_value(), "progress call %d/%d", current,
                        total);
            if (current % 25 == 0) {
                std::printf("  batch %d/%d: rows so far %zu, RSS %.1f MB\n", current, total,
                            partial ? partial->row_count() : 0, soak::rss_mb());
            }
        },
        engine);
    result.real_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_real).count();
    result.virtual_seconds = clock.now.load() - start_virtual;
    const auto requests = fake.requests();
    result.requests = requests.size();

    SOAK_EXPECT(clock.bad_sleeps == 0, "%ld sleeps of a negative or non-finite time",
                clock.bad_sleeps.load());
    check_spacing(requests, result);
    check_rows(cells, table, service, result);
    check_output_file(output, cells, result);
    if (options.trace) {
        for (const auto& line : service.trace) {
            std::printf("  request %s\n", line.c_str());
        }
    }
    if (round == 1) {
        std::printf("  faults injected:\n");
        for (const auto& [name, count] : service.faults) {
            std::printf("    %-32s %ld\n", name.c_str(), count);
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    const soak::ScratchDir folder("soak_bulk");
    std::printf("fault soak: %d distinct codes, seed %u, %d rounds\n", options.codes, options.seed,
                options.rounds);
    long failures = 0;
    std::vector<double> rss;
    RoundResult first;
    for (int round = 1; round <= options.rounds; ++round) {
        RoundResult r = run_round(options, round, folder.path());
        failures += r.failures;
        rss.push_back(soak::rss_mb());
        std::printf("  %zu requests, %.0f s on the virtual clock, %.1f s real, RSS %.1f MB\n",
                    r.requests, r.virtual_seconds, r.real_seconds, rss.back());
        if (round == 1) {
            first = r;
        } else if (r.outcomes != first.outcomes) {
            std::printf(
                "  note: outcomes differ from round 1 (the real time-outs and reconnects "
                "shift which request meets which fault)\n");
        }
    }
    std::printf("outcomes (round 1):\n");
    for (const auto& [status, count] : first.outcomes) {
        std::printf("  %-40s %ld\n", status.c_str(), count);
    }
    std::printf("RSS after each round (MB):");
    for (double r : rss) {
        std::printf(" %.1f", r);
    }
    std::printf("; peak %.1f MB\n", soak::peak_rss_mb());
    // Memory is flat when a later round costs no more than the first left behind.
    if (rss.size() >= 2 && rss.back() - rss[0] > 64.0) {
        std::printf("broken: RSS grew by %.1f MB from round 1 to round %zu\n", rss.back() - rss[0],
                    rss.size());
        ++failures;
    }
    std::printf("%s: %ld broken invariants\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
