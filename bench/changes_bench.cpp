// SPDX-License-Identifier: MIT
// What the change report costs a bulk run: the comparison of every code's answer with the
// one stored before it, for 100,000 codes of which a few changed since last month.
//
//   records: every pair of records read and compared, as if no record repeated (the cost
//            with no shortcut at all)
//   store:   run_changes over a store holding two runs of the codes (last month's and
//            today's): the run's answers and the ones before them read back, unchanged
//            records passed over by their id, the watched facts kept beside the changed
//            ones read and compared
//   unkept:  (--unkept yes) the same over a store whose facts were not kept yet, as one
//            written before they were: the report reads them from the records and keeps them
//
//   changes_bench [--codes 100000] [--changed 0.05] [--repeats 3] [--unkept yes] [--dir DIR]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/changes.h>

#include "bench_support.h"
#include "changes/run_changes.h"
#include "changes/watched_facts.h"
#include "fake_anaf_service.h"
#include "store/answer_store.h"
#include "store/sqlite_db.h"

namespace fs = std::filesystem;
using namespace anaf;
using namespace anaf::bench;

namespace {

struct Options {
    std::size_t codes = 100'000;
    double changed = 0.05;
    int repeats = 3;
    bool unkept = false;
    fs::path dir;
};

constexpr std::int64_t FIRST_CUI = 10'000'000;

// One company in `every` becomes inactive between the runs.
std::string record_text(std::int64_t cui, const std::string& date, bool changed) {
    nlohmann::json r = test::FakeAnafService::company_record(cui, date);
    if (changed) {
        r["stare_inactiv"]["statusInactivi"] = true;
        r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
    }
    return r.dump();
}

struct Runs {
    std::vector<std::int64_t> numbers;
    std::vector<std::string> earlier, later;
    std::size_t changed = 0;
};

Runs make_runs(const Options& o) {
    Runs runs;
    std::mt19937 random(7);
    std::bernoulli_distribution change(o.changed);
    for (std::size_t i = 0; i < o.codes; ++i) {
        const std::int64_t cui = FIRST_CUI + static_cast<std::int64_t>(i);
        const bool changed = change(random);
        runs.changed += changed;
        runs.numbers.push_back(cui);
        runs.earlier.push_back(record_text(cui, "2026-11-18", false));
        runs.later.push_back(record_text(cui, "2026-12-18", changed));
    }
    return runs;
}

double records_step(const Runs& runs, std::size_t& changes) {
    Stopwatch clock;
    RecordFacts reader;
    changes = 0;
    for (std::size_t i = 0; i < runs.numbers.size(); ++i) {
        const auto before = reader.read(runs.earlier[i]);
        const auto after = reader.read(runs.later[i]);
        changes += compare_answers(*before, *after).size();
    }
    return clock.seconds();
}

std::int64_t record_run(AnswerStore& store, const Runs& runs, const std::vector<std::string>& texts,
                        const std::string& date, UnixMillis at) {
    const std::int64_t run = store.begin_run({"furnizori.xlsx", "0", date, at});
    for (std::size_t start = 0; start < runs.numbers.size(); start += 100) {
        std::vector<NewAnswer> batch;
        for (std::size_t i = start; i < std::min(start + 100, runs.numbers.size()); ++i) {
            batch.push_back({runs.numbers[i], true, texts[i]});
        }
        store.record_answers(run, date, at + static_cast<UnixMillis>(start), batch);
    }
    store.finish_run(run, at + 1'000'000, {});
    return run;
}

Options parse(int argc, char** argv) {
    Options o;
    set_options(argc, argv,
                {{"--codes", [&](const std::string& value) { o.codes = std::stoul(value); }},
                 {"--changed", [&](const std::string& value) { o.changed = std::stod(value); }},
                 {"--repeats", [&](const std::string& value) { o.repeats = std::stoi(value); }},
                 {"--unkept", [&](const std::string& value) { o.unkept = value == "yes"; }},
                 {"--dir", [&](const std::string& value) { o.dir = value; }}});
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const fs::path dir =
        o.dir.empty() ? fs::temp_directory_path() / ("changes-bench-" + std::to_string(getpid()))
                      : o.dir;
    fs::create_directories(dir);
    std::cout << machine_summary() << "\n\n";
    const Runs runs = make_runs(o);

    std::vector<double> records;
    std::size_t record_changes = 0;
    for (int r = 0; r < o.repeats; ++r) {
        records.push_back(records_step(runs, record_changes));
    }

    const fs::path file = dir / "istoric.sqlite3";
    fs::remove(file);
    std::vector<double> stored, unkept;
    std::size_t store_changes = 0, unkept_changes = 0;
    {
        AnswerStore store(file);
        const UnixMillis month_ago = 1'795'000'000'000;
        record_run(store, runs, runs.earlier, "2026-11-18", month_ago);
        const std::int64_t today =
            record_run(store, runs, runs.later, "2026-12-18", month_ago + 2'592'000'000);
        // One report timed; its number of changes kept.
        const auto report = [&](std::vector<double>& seconds, std::size_t& changes) {
            Stopwatch clock;
            const ChangeList list =
                run_changes(store, today, runs.numbers, "2026-12-18", month_ago + 2'592'000'000)
                    .list;
            seconds.push_back(clock.seconds());
            changes = list.changes.size();
        };
        for (int r = 0; r < o.repeats; ++r) {
            report(stored, store_changes);
        }
        for (int r = 0; o.unkept && r < o.repeats; ++r) {
            Database(file).exec("DELETE FROM record_facts");
            report(unkept, unkept_changes);
        }
    }
    if (o.dir.empty()) {
        fs::remove_all(dir);
    }

    std::cout << "| codes | changed codes | changes | step | median of " << o.repeats
              << " |\n|---|---|---|---|---|\n";
    std::cout << "| " << o.codes << " | " << runs.changed << " | " << record_changes
              << " | every record pair read and compared | " << fmt_seconds(median(records))
              << " |\n";
    std::cout << "| " << o.codes << " | " << runs.changed << " | " << store_changes
              << " | run_changes over the store | " << fmt_seconds(median(stored)) << " |\n";
    if (o.unkept) {
        std::cout << "| " << o.codes << " | " << runs.changed << " | " << unkept_changes
                  << " | run_changes, facts not kept yet (read from the records, then kept) | "
                  << fmt_seconds(median(unkept)) << " |\n";
    }
    const bool same =
        record_changes == store_changes && (!o.unkept || unkept_changes == store_changes);
    return same ? 0 : 1;
}
