// SPDX-License-Identifier: MIT
// Writes every output the engine makes from the benchmark data sets into one folder, so that
// two builds can be compared file for file (bench/compare_outputs.sh): four bulk runs of the
// benchmark input against the fake service (last month, a month later, the machine's today,
// and today again from the answer store) as workbooks, CSV, JSON, text tables, progress and
// closing lines; the change reports of each run and of two workbooks; single checks; and the
// change report of the change-report bench's data set. Replies include the odd ones the fast reader
// passes on (a byte-order mark, a nested value, a number past 64 bits), bodies that are not JSON,
// and numbers ANAF does not know.
//
//   write_outputs DIR [--codes 100000] [--change-codes 100000]
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/changes.h>
#include <anaf/checks.h>
#include <anaf/run_summary.h>
#include <anaf/table_output.h>
#include <anaf/workbook.h>

#include "bench_data.h"
#include "changes/run_changes.h"
#include "fake_anaf_service.h"
#include "store/answer_store.h"

namespace fs = std::filesystem;
using namespace anaf;
using namespace anaf::bench;
using nlohmann::json;

namespace {

constexpr const char* LAST_MONTH = "2026-11-18";
constexpr const char* A_MONTH_LATER = "2026-12-18";

// Between last month and today some companies became inactive, some left VAT, some moved.
void change_company(json& record, std::int64_t cui) {
    if (cui % 13 == 0) {
        record["stare_inactiv"]["statusInactivi"] = true;
        record["stare_inactiv"]["dataInactivare"] = "2026-12-05";
    }
    if (cui % 17 == 0) {
        record["inregistrare_scop_Tva"]["scpTVA"] = false;
        record["inregistrare_scop_Tva"]["perioade_TVA"][1]["data_sfarsit_ScpTVA"] = "2026-12-01";
    }
    if (cui % 19 == 0) {
        record["date_generale"]["adresa"] = "MUNICIPIUL BUCUREŞTI, Sector 1, Str. Nouă Nr. 3";
    }
}

// The reply to one batch, chosen by its first number so that every run makes the same ones;
// every date but last month's sees the companies changed.
test::FakeReply reply_to(const test::RecordedRequest& request) {
    const std::vector<std::int64_t>& cuis = request.cuis;
    const std::int64_t first = cuis.empty() ? 0 : cuis.front();
    if (first % 53 == 7) {
        return {200, "<html>Service Unavailable</html>"};
    }
    json found = json::array();
    json not_found = json::array();
    for (const std::int64_t cui : cuis) {
        if (cui % 97 == 0) {
            not_found.push_back(cui);
            continue;
        }
        json record = varied_record(cui, request.date);
        if (request.date != LAST_MONTH) {
            change_company(record, cui);
        }
        if (first % 31 == 3 && cui == first) {
            record["date_generale"]["act"] = json{{"b", 1}, {"a", json::array({1, "x"})}};
        }
        if (first % 37 == 5 && cui == first) {
            record["date_generale"]["cod_CAEN"] = json::parse("18446744073709551615");
            record["date_generale"]["denumire"] = "a\u0000b\"\u021b\n";
        }
        found.push_back(std::move(record));
    }
    std::string body =
        json{{"cod", 200}, {"message", "SUCCESS"}, {"found", found}, {"notFound", not_found}}
            .dump();
    if (first % 41 == 11) {
        body = "\xEF\xBB\xBF" + body;
    }
    return {200, body};
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text << '\n';
}

void write_table(const ResultTable& table, const fs::path& dir, const std::string& name) {
    write_workbook(table, dir / (name + ".xlsx"));
    write_csv_file(table, dir / (name + ".csv"));
    write_json_file(table, dir / (name + ".json"));
    write_text_table_file(table, dir / (name + ".txt"));
}

void write_changes(const ChangeList& list, const fs::path& dir, const std::string& name) {
    write_change_report(list, dir / (name + ".xlsx"));
    write_table(change_report_table(list), dir, name + "-table");
    write_text(dir / (name + "-summary.txt"),
               change_summary(list) + "\n" + std::to_string(list.codes_compared));
}

struct Service {
    test::FakeAnafService fake;
    double virtual_now = 1'000'000.0;

    Service() { fake.set_handler(reply_to); }

    EngineOptions options(const fs::path& store, const std::string& date) {
        EngineOptions o;
        o.api_url = fake.url();
        o.date = date;
        o.hooks.now = [this] { return virtual_now; };
        o.hooks.sleep = [this](double s) { virtual_now += s; };
        o.hooks.uniform = [](double low, double) { return low; };
        o.store.folder = store;
        return o;
    }
};

void bulk_runs(const fs::path& dir, std::size_t codes) {
    const fs::path input = dir / "input.xlsx";
    write_input_workbook(input, make_input_rows(codes));
    const fs::path store = dir / "store";
    fs::create_directories(store);
    Service service;
    // The store reuses an answer fetched on the run's query date, so the last two runs ask
    // for the machine's own date: compare outputs written on the same day.
    const std::string now = today_date();
    const struct {
        const char* name;
        std::string date;
        ReusePolicy reuse;
    } runs[] = {{"run1-last-month", LAST_MONTH, ReusePolicy::never},
                {"run2-month-later", A_MONTH_LATER, ReusePolicy::never},
                {"run3-now", now, ReusePolicy::never},
                {"run4-now-from-store", now, ReusePolicy::always}};
    for (const auto& run : runs) {
        EngineOptions o = service.options(store, run.date);
        o.store.reuse = run.reuse;
        struct : RunObserver {
            RunReport report;
            void on_finished(const RunReport& finished) override { report = finished; }
        } keeper;
        o.list_changes = true;
        o.observer = &keeper;
        const RunReport& report = keeper.report;
        std::vector<std::string> progress;
        const ResultTable table = bulk_check(
            input, dir / (std::string(run.name) + "-bulk.xlsx"),
            [&](int current, int total, std::optional<ResultTable> partial) {
                progress.push_back(std::to_string(current) + "/" + std::to_string(total) + " " +
                                   (partial ? partial->head(3).to_text() : ""));
            },
            o);
        write_table(table, dir, run.name);
        write_text(dir / (std::string(run.name) + "-summary.txt"),
                   summary_text(summarize_results(table)) + "\nreused " +
                       std::to_string(report.reused) + "\n" + report.note);
        std::string progress_text;
        for (const auto& p : progress) {
            progress_text += p + "\n";
        }
        write_text(dir / (std::string(run.name) + "-progress.txt"), progress_text);
        write_changes(report.changes.value(), dir, std::string(run.name) + "-changes");
    }
    write_changes(
        compare_workbooks(dir / "run1-last-month-bulk.xlsx", dir / "run2-month-later-bulk.xlsx"),
        dir, "workbook-changes");

    std::string singles;
    for (const auto& code : {CellValue("RO 10000039"), CellValue(std::int64_t{10000097}),
                             CellValue("12345"), CellValue("")}) {
        singles += single_check(code, service.options(store, A_MONTH_LATER)).to_text() + "\n";
    }
    write_text(dir / "single-checks.txt", singles);
}

// The change-report bench's data: two runs of the same codes recorded in a fresh store, one
// company in twenty becoming inactive between them.
void change_bench_report(const fs::path& dir, std::size_t codes) {
    const fs::path file = dir / "changes-bench.sqlite3";
    fs::remove(file);
    std::mt19937 random(7);
    std::bernoulli_distribution change(0.05);
    std::vector<std::int64_t> numbers;
    std::vector<std::string> earlier, later;
    for (std::size_t i = 0; i < codes; ++i) {
        const std::int64_t cui = 10'000'000 + static_cast<std::int64_t>(i);
        numbers.push_back(cui);
        earlier.push_back(test::FakeAnafService::company_record(cui, LAST_MONTH).dump());
        json r = test::FakeAnafService::company_record(cui, A_MONTH_LATER);
        if (change(random)) {
            r["stare_inactiv"]["statusInactivi"] = true;
            r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
        }
        later.push_back(r.dump());
    }
    AnswerStore store(file);
    std::int64_t today = 0;
    for (const auto* texts : {&earlier, &later}) {
        const std::string date = texts == &earlier ? LAST_MONTH : A_MONTH_LATER;
        const UnixMillis at = texts == &earlier ? 1'795'000'000'000 : 1'797'592'000'000;
        today = store.begin_run({"furnizori.xlsx", "0", date, at});
        for (std::size_t start = 0; start < codes; start += 100) {
            std::vector<NewAnswer> batch;
            for (std::size_t i = start; i < std::min(start + 100, codes); ++i) {
                batch.push_back({numbers[i], true, (*texts)[i]});
            }
            store.record_answers(today, date, at + static_cast<UnixMillis>(start), batch);
        }
        store.finish_run(today, at + 1'000'000, {});
    }
    write_changes(run_changes(store, today, numbers, A_MONTH_LATER, 1'797'592'000'000).list, dir,
                  "changes-bench");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "write_outputs DIR [--codes 100000] [--change-codes 100000]\n";
        return 2;
    }
    const fs::path dir = argv[1];
    std::size_t codes = 100'000, change_codes = 100'000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        (flag == "--codes" ? codes : change_codes) = std::stoul(argv[i + 1]);
    }
    fs::create_directories(dir);
    bulk_runs(dir, codes);
    change_bench_report(dir, change_codes);
    std::cout << "outputs in " << dir << "\n";
    return 0;
}
