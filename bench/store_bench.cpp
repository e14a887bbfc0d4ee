// SPDX-License-Identifier: MIT
// The answer store's cost: recording the answers of a run batch by batch, looking today's
// answers up again for a resume, and the file's size after two runs of the same codes.
// Usage: store_bench [--answers 100000] [--codes 10000] [--repeats 3] [--paced-batches 10]
//                    [--dir DIR]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <anaf/checks.h>
#include <anaf/status.h>

#include "bench_support.h"
#include "check/chunked.h"
#include "check/output_row.h"
#include "core/column_names.h"
#include "fake_anaf_service.h"
#include "record/answer.h"
#include "record/reference_reader.h"
#include "service/vat/vat_client.h"
#include "store/data_folder.h"
#include "store/run_history.h"
#include "workbook_fixtures.h"

namespace {

namespace fs = std::filesystem;
using anaf::bench::fmt_seconds;
using anaf::bench::median;
using anaf::bench::Stopwatch;

// Base of the codes in each data set here. They run on without gaps, so 10,000 codes cover
// 10000000 to 10009999, and batch_answers relies on that for its share of codes not found.
constexpr std::int64_t FIRST_NUMBER = 10'000'000;

// One batch as the client hands it to the check: realistic records, one in a hundred codes
// not found.
anaf::BatchAnswers batch_answers(const std::vector<std::int64_t>& cuis, const std::string& date) {
    // rows and records stay parallel to cuis: entry i of each belongs to cuis[i], and record_run
    // hands the three lists to history.record together.
    anaf::BatchAnswers batch;
    for (const std::int64_t cui : cuis) {
        // With consecutive codes the remainder 7 comes up once in every full hundred: 10000007,
        // 10000107 and so on. Such a code still gets a default-made record, because skipping it
        // would shift the records after it onto the wrong codes.
        if (cui % 100 == 7) {
            batch.rows.push_back(anaf::not_found_row(cui));
            batch.records.emplace_back();
            continue;
        }
        std::string record = anaf::test::FakeAnafService::company_record(cui, date).dump();
        // The row has to be built before the next line moves the text away.
        batch.rows.push_back(anaf::found_row(record));
        batch.records.push_back(std::move(record));
    }
    return batch;
}

// Builds count consecutive codes and cuts them by the request limit, so record_run writes in the
// same portions as a check. The last batch holds whatever is left over.
std::vector<std::vector<std::int64_t>> batches_of(std::int64_t count) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t i = 0; i < count; ++i) {
        numbers.push_back(FIRST_NUMBER + i);
    }
    return anaf::chunked(numbers, anaf::MAX_CUIS_PER_REQUEST);
}

// Adds up the database file and SQLite's two side files. Recently written pages can still sit in
// the -wal file, so the main file alone could show too little.
std::uintmax_t store_bytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The error_code form of file_size does not throw: a side file that is absent simply adds
        // nothing to the total.
        std::error_code ec;
        const auto size = fs::file_size(folder / (std::string(anaf::STORE_FILE_NAME) + suffix), ec);
        if (!ec) {
            total += size;
        }
    }
    return total;
}

// What one record_run measured. main takes medians of the times over all repeats, but reused and
// bytes come from the last repeat alone.
struct RecordFigures {
    double record_seconds;  // every history.record call of the run, and nothing else
    double record_cpu_seconds;
    double again_seconds;  // the same companies recorded again for another query date
    double begin_finish_seconds;
    double lookup_seconds;  // the question's lookup: which numbers have today's answers
    double reuse_seconds;   // the whole resume: lookup, records loaded, rows rebuilt
    std::size_t reused;
    std::uintmax_t bytes;
};

// A run's store work for `count` answers, with the answers built beforehand (outside the
// clock), then a resume's lookup of all of them.
RecordFigures record_run(const fs::path& folder, std::int64_t count) {
    // Read once and used for both the recording and the two lookups, because a resume finds only
    // answers stored under the date it asks for. The blocks below each open their own RunHistory
    // on the same folder and close it before the next begins; the later ones need what the first
    // one stored.
    const std::string date = anaf::today_date();
    const auto batches = batches_of(count);
    std::vector<anaf::BatchAnswers> answers;
    answers.reserve(batches.size());
    for (const auto& b : batches) {
        answers.push_back(batch_answers(b, date));
    }

    anaf::StoreOptions options;
    options.folder = folder;
    RecordFigures f{};
    {
        // begin_run wants a RunInput made from a file, so a one-cell workbook stands in. The
        // recorded answers come from batches, not from this file, and it is written before the
        // clock starts.
        const fs::path input = folder / "input-placeholder";
        anaf::fixtures::write_code_workbook(input, {anaf::CellValue("RO 1")});
        // Started before the constructor, so opening the new store counts towards
        // begin_finish_seconds.
        Stopwatch begin;
        anaf::RunHistory history(options);
        history.begin_run(anaf::RunInput::of_file(input), date);
        f.begin_finish_seconds = begin.seconds();
        Stopwatch record;
        // Taken beside the wall clock: where the two figures differ, this thread was not running,
        // for instance while it waited for the disk.
        const double cpu = anaf::bench::thread_cpu_seconds();
        for (std::size_t i = 0; i < batches.size(); ++i) {
            history.record(batches[i], answers[i].rows, answers[i].records, date);
        }
        f.record_seconds = record.seconds();
        f.record_cpu_seconds = anaf::bench::thread_cpu_seconds() - cpu;
        // A second clock, added to the first, keeps the recording in between out of
        // begin_finish_seconds.
        Stopwatch finish;
        history.finish_run(anaf::ResultTable());
        anaf::RunReport report;
        history.fill(report);
        f.begin_finish_seconds += finish.seconds();
        // Store trouble shows up as a note in the report rather than as an exception here. The
        // bench stops on it, since times of a failed recording would look like good ones.
        if (!report.note.empty()) {
            std::fprintf(stderr, "store problem: %s\n", report.note.c_str());
            std::exit(1);
        }
    }
    std::vector<std::int64_t> numbers;
    for (const auto& b : batches) {
        numbers.insert(numbers.end(), b.begin(), b.end());
    }
    {
        // A re-check of unchanged companies (the usual monthly case): each record is found
        // again and only the answer's small row is written.
        const std::string later = "2030-01-02";
        std::vector<anaf::BatchAnswers> again;
        again.reserve(batches.size());
        for (const auto& b : batches) {
            again.push_back(batch_answers(b, later));
        }
        // Opened before the clock starts, unlike in the first block, so again_seconds holds the
        // record calls alone. The new answers were also built beforehand.
        anaf::RunHistory history(options);
        Stopwatch clock;
        for (std::size_t i = 0; i < batches.size(); ++i) {
            history.record(batches[i], again[i].rows, again[i].records, later);
        }
        f.again_seconds = clock.seconds();
    }
    {
        anaf::RunHistory history(options);
        // Turning the offer down ends the resume after the lookup, which separates the cost of
        // asking from the cost of loading the records.
        const auto decline = [](const anaf::ReuseOffer&) { return false; };
        Stopwatch lookup;
        history.reuse_todays(numbers, date, anaf::ReusePolicy::ask, decline, anaf::service_row_of);
        f.lookup_seconds = lookup.seconds();
    }
    {
        anaf::RunHistory history(options);
        Stopwatch reuse;
        // Under the always policy nobody is asked, so the callback is left empty. The returned
        // rows are a temporary that is destroyed at the end of this statement, so freeing them is
        // part of reuse_seconds.
        f.reused =
            history.reuse_todays(numbers, date, anaf::ReusePolicy::always, {}, anaf::service_row_of)
                .size();
        f.reuse_seconds = reuse.seconds();
    }
    // Read after the last RunHistory has closed, so it covers both recordings: today's answers and
    // those for the later date.
    f.bytes = store_bytes(folder);
    return f;
}

// Two bulk runs of the same codes through bulk_check, the second asking everything again
// (as the console does, and as a check on another day would).
void two_runs(const fs::path& dir, std::int64_t codes, const std::string& second_date,
              const char* label) {
    // The second date is part of the name, so the two calls in main get separate stores and
    // neither growth figure includes the other's answers.
    const fs::path folder = dir / ("two-runs-" + second_date);
    fs::create_directories(folder);
    std::vector<anaf::CellValue> cells;
    for (std::int64_t i = 0; i < codes; ++i) {
        cells.emplace_back("RO " + std::to_string(FIRST_NUMBER + i));
    }
    const fs::path input = folder / "coduri.xlsx";
    anaf::fixtures::write_code_workbook(input, cells);

    anaf::test::FakeAnafService service;
    double now = 1'000'000.0;
    anaf::EngineOptions options;
    options.api_url = service.url();
    // A virtual clock: sleeping moves now forward instead of waiting, so the spacing between
    // requests costs no real time. uniform returns its lower bound, which makes random delays the
    // same in each run. The hooks hold now by reference, so it must outlive the bulk_check calls.
    options.hooks.now = [&now] { return now; };
    options.hooks.sleep = [&now](double s) { now += s > 0 ? s : 0; };
    options.hooks.uniform = [](double low, double) { return low; };
    options.store.folder = folder / "istoric";
    std::uintmax_t sizes[2] = {0, 0};
    double seconds[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        // The first run always asks for today. If second_date is today as well, the pair shows
        // what asking again on the same day adds to the store.
        options.date = run == 0 ? anaf::today_date() : second_date;
        Stopwatch clock;
        anaf::bulk_check(input, std::nullopt, {}, options);
        seconds[run] = clock.seconds();
        // Measured outside the clock, once bulk_check has returned. The last column but one
        // divides the growth by the codes: 1,280,000 more bytes for 10,000 codes print as 128.0.
        sizes[run] = store_bytes(folder / "istoric");
    }
    const std::uintmax_t growth = sizes[1] - sizes[0];
    std::printf("| %lld | %s | %.1f KiB | %.1f KiB | %.1f KiB | %.1f | %s / %s |\n",
                static_cast<long long>(codes), label, sizes[0] / 1024.0, sizes[1] / 1024.0,
                growth / 1024.0, static_cast<double>(growth) / static_cast<double>(codes),
                fmt_seconds(seconds[0]).c_str(), fmt_seconds(seconds[1]).c_str());
}

// A run on the real clock, with ANAF's one-second spacing: the store works while the client
// waits for its next slot, so its cost should not show in the run's length.
double paced_run(const fs::path& dir, int batches, bool with_store) {
    const fs::path folder = dir / (with_store ? "paced-store" : "paced-none");
    fs::create_directories(folder);
    std::vector<anaf::CellValue> cells;
    // A hundred codes for each batch, so 10 batches make 1,000 codes.
    for (int i = 0; i < batches * 100; ++i) {
        cells.emplace_back("RO " + std::to_string(FIRST_NUMBER + i));
    }
    const fs::path input = folder / "coduri.xlsx";
    anaf::fixtures::write_code_workbook(input, cells);
    anaf::test::FakeAnafService service;
    // No hooks are set here, unlike in two_runs, so the engine's own clock and waiting apply and
    // the spacing really takes its time.
    anaf::EngineOptions options;
    options.api_url = service.url();
    options.store.enabled = with_store;
    options.store.folder = folder / "istoric";
    Stopwatch clock;
    anaf::bulk_check(input, std::nullopt, {}, options);
    return clock.seconds();
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t answers = 100'000;
    std::int64_t codes = 10'000;
    int repeats = 3;
    int paced_batches = 10;
    std::string dir_arg;
    // Arguments are read in pairs. A last flag without a value is not read, and an unknown flag is
    // passed over together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--answers") {
            answers = std::atoll(argv[i + 1]);
        } else if (flag == "--codes") {
            codes = std::atoll(argv[i + 1]);
        } else if (flag == "--repeats") {
            repeats = std::atoi(argv[i + 1]);
        } else if (flag == "--paced-batches") {
            paced_batches = std::atoi(argv[i + 1]);
        } else if (flag == "--dir") {
            dir_arg = argv[i + 1];
        }
    }
    // Without --dir the process id keeps runs at the same time apart, and the folder is removed at
    // the end. A folder given by --dir is kept.
    const fs::path dir =
        dir_arg.empty() ? fs::temp_directory_path() / ("store_bench_" + std::to_string(::getpid()))
                        : fs::path(dir_arg);
    fs::create_directories(dir);
    std::printf("Machine: %s\n\n", anaf::bench::machine_summary().c_str());

    std::vector<double> record, record_cpu, again, begin_finish, lookup, reuse;
    RecordFigures last{};
    // Each repeat has its own folder, so no repeat finds the records of the one before it.
    for (int r = 0; r < repeats; ++r) {
        const fs::path folder = dir / ("record-" + std::to_string(r));
        fs::create_directories(folder);
        last = record_run(folder, answers);
        record.push_back(last.record_seconds);
        record_cpu.push_back(last.record_cpu_seconds);
        again.push_back(last.again_seconds);
        begin_finish.push_back(last.begin_finish_seconds);
        lookup.push_back(last.lookup_seconds);
        reuse.push_back(last.reuse_seconds);
    }
    std::printf("Recording and resuming %lld answers (median of %d; fresh store each time):\n\n",
                static_cast<long long>(answers), repeats);
    std::printf("| step | time |\n|---|---|\n");
    // One transaction for each batch, rounded up: 100,000 answers give 1,000, and 250 would give
    // 3.
    std::printf("| record every batch (%lld transactions) | %s (CPU %s) |\n",
                static_cast<long long>((answers + 99) / 100), fmt_seconds(median(record)).c_str(),
                fmt_seconds(median(record_cpu)).c_str());
    std::printf("| record them again, unchanged, for another query date | %s |\n",
                fmt_seconds(median(again)).c_str());
    std::printf("| open, begin and finish the run | %s |\n",
                fmt_seconds(median(begin_finish)).c_str());
    std::printf("| resume lookup: which numbers have today's answers | %s |\n",
                fmt_seconds(median(lookup)).c_str());
    std::printf("| resume: lookup, records loaded, %zu rows rebuilt | %s |\n", last.reused,
                fmt_seconds(median(reuse)).c_str());
    std::printf("\nStore after both: %.1f MiB (%.0f bytes per company)\n\n", last.bytes / 1048576.0,
                static_cast<double>(last.bytes) / static_cast<double>(answers));

    std::printf("Two bulk runs of the same codes (fake service, virtual clock):\n\n");
    std::printf(
        "| codes | second run | store after run 1 | after run 2 | growth | bytes per "
        "code | bulk_check wall (run 1 / run 2) |\n|---|---|---|---|---|---|---|\n");
    two_runs(dir, codes, anaf::today_date(), "same day, asked again");
    two_runs(dir, codes, "2030-01-02", "another query date");

    if (paced_batches > 0) {
        // Both runs have the same length of input and differ only in store.enabled. With 10
        // batches there are 9 gaps of a second between them, hence the floor of 9 s in the text.
        const double without = paced_run(dir, paced_batches, false);
        const double with = paced_run(dir, paced_batches, true);
        std::printf(
            "\nA run of %d batches on the real clock (floor %d s): %s without the "
            "store, %s with it\n",
            paced_batches, paced_batches - 1, fmt_seconds(without).c_str(),
            fmt_seconds(with).c_str());
    }

    // A failed removal is ignored through ec, as the figures are already printed.
    if (dir_arg.empty()) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
