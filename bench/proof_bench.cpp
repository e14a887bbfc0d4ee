// SPDX-License-Identifier: MIT
// Ledger runs and proofs against the fake service on a virtual clock (the one-second spacing
// costs nothing; what is left is the engine's and the report's own time):
//   - a ledger of 100,000 rows (30,000 distinct numbers, 12 invoice dates): the requests
//     made beside the floor for its distinct (number, date) pairs, 100 a request;
//   - the proof of a run of 10,000 codes: the time to write it as a folder and as a zip, the
//     peak memory while it is written, and the PDF's size per code.
//
//   proof_bench [--rows 100000] [--numbers 30000] [--dates 12] [--codes 10000] [--dir DIR]
//               [--keep yes]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <anaf/checks.h>

#include "bench_data.h"
#include "bench_support.h"
#include "fake_anaf_service.h"
#include "pdf_application.h"
#include "proof.h"
#include "virtual_clock.h"

namespace fs = std::filesystem;
using namespace anaf;
using namespace anaf::bench;

namespace {

struct Options {
    std::size_t rows = 100'000;
    std::size_t numbers = 30'000;
    std::size_t dates = 12;
    std::size_t codes = 10'000;
    fs::path dir;
    bool keep = false;
    std::string step;  // a child's one step: "ledger", "dovada" or "dovada.zip"
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--rows") {
            o.rows = std::stoul(value);
        } else if (key == "--numbers") {
            o.numbers = std::stoul(value);
        } else if (key == "--dates") {
            o.dates = std::stoul(value);
        } else if (key == "--codes") {
            o.codes = std::stoul(value);
        } else if (key == "--dir") {
            o.dir = value;
        } else if (key == "--step") {
            o.step = value;
        } else if (key == "--keep") {
            o.keep = value == "yes";
        } else {
            std::cerr << "unknown option " << key << "\n";
            std::exit(2);
        }
    }
    return o;
}

EngineOptions fake_options(const test::FakeAnafService& fake, test::VirtualClock& clock,
                           const fs::path& home) {
    EngineOptions o;
    o.api_url = fake.url();
    o.hooks = clock.hooks();
    o.store.folder = home;
    return o;
}

// Numbers drawn from `numbers` distinct ones, each row at one of `dates` days of 2024.
void ledger_bench(const Options& o) {
    std::mt19937 random(19);
    std::uniform_int_distribution<std::size_t> number(0, o.numbers - 1), day(0, o.dates - 1);
    const fs::path csv = o.dir / "registru.csv";
    std::set<std::pair<std::size_t, std::size_t>> pairs;
    {
        std::ofstream out(csv, std::ios::binary);
        out << "CIF;Data facturii\n";
        for (std::size_t r = 0; r < o.rows; ++r) {
            const std::size_t n = number(random), d = day(random);
            pairs.emplace(n, d);
            char date[16];
            std::snprintf(date, sizeof date, "%02zu.%02zu.2024", 1 + d % 28, 1 + d % 12);
            out << "RO" << (1'000'000 + n) << ";" << date << "\n";
        }
    }
    test::FakeAnafService fake;
    test::VirtualClock clock;
    fs::create_directories(o.dir / "ledger-home");
    const StepMeter meter;
    const ResultTable table = ledger_check(csv, "Data facturii", std::nullopt, {},
                                           fake_options(fake, clock, o.dir / "ledger-home"));
    const double seconds = meter.seconds();
    const std::size_t floor = (pairs.size() + 99) / 100;
    std::cout << "ledger: " << o.rows << " rows, " << o.numbers << " numbers, " << o.dates
              << " dates -> " << pairs.size() << " distinct pairs; requests "
              << fake.request_count() << " against a floor of " << floor << " (+"
              << fake.request_count() - std::min(fake.request_count(), floor) << "); "
              << table.row_count() << " output rows; " << fmt_seconds(seconds) << ", peak "
              << fmt_mib(meter.peak_kib()) << "\n";
}

// A proof of `o.codes` codes written to `o.dir / name` (a folder, or a zip for a .zip name).
void proof_bench(const Options& o, const std::string& name) {
    test::FakeAnafService fake;
    fake.set_handler([](const test::RecordedRequest& request) {
        return test::FakeReply{200, varied_reply(request.cuis, request.date), {}};
    });
    test::VirtualClock clock;
    fs::create_directories(o.dir / "proof-home");
    // As the console keeps them for --proof: in files while the run lasts.
    const report::ProofRecorder recorder = report::ProofRecorder::spilling(o.dir);
    EngineOptions options = fake_options(fake, clock, o.dir / "proof-home");
    options.date = "2024-03-01";
    options.on_request = recorder.observer();
    std::vector<CellValue> codes;
    for (std::size_t i = 0; i < o.codes; ++i) {
        codes.emplace_back("RO" + std::to_string(2'000'000 + i));
    }
    const ResultTable table = check_codes(codes, {}, options);
    report::ensure_pdf_application();
    std::size_t reply_bytes = 0;
    for (const auto& r : recorder.requests()) {
        reply_bytes += r.reply_bytes;
    }
    std::cout << "proof: " << o.codes << " codes, " << recorder.requests().size() << " replies of "
              << fmt_mib(static_cast<long>(reply_bytes / 1024))
              << " kept in files; resident before writing " << fmt_mib(current_rss_kib()) << "\n";
    {
        const fs::path target = o.dir / name;
        const StepMeter meter;
        report::write_proof(target, table, recorder.requests(), {fake.url(), "2024-03-01"});
        const double seconds = meter.seconds();
        const std::uintmax_t size =
            fs::is_directory(target) ? fs::file_size(target / "dovada.pdf") : fs::file_size(target);
        std::cout << "  " << name << ": " << fmt_seconds(seconds) << ", peak "
                  << fmt_mib(meter.peak_kib()) << " (process; "
                  << fmt_mib(meter.peak_kib() - meter.rss_before_kib()) << " above its start)"
                  << (meter.peak_reset() ? "" : " [peak not reset]") << ", "
                  << (fs::is_directory(target) ? "dovada.pdf " : "zip ") << size
                  << " bytes = " << size / o.codes << " bytes a code\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (o.step == "ledger") {
        ledger_bench(o);
        return 0;
    }
    if (!o.step.empty()) {
        proof_bench(o, o.step);
        return 0;
    }
    const bool own_dir = o.dir.empty();
    if (own_dir) {
        o.dir = fs::temp_directory_path() / ("proof_bench-" + std::to_string(getpid()));
    }
    fs::create_directories(o.dir);
    std::cout << machine_summary() << "\n";
    // Each step in a process of its own, so that its peak is its own.
    for (const char* step : {"ledger", "dovada", "dovada.zip"}) {
        const ChildRun child =
            run_child({self_path(), "--step", step, "--dir", o.dir.string(), "--rows",
                       std::to_string(o.rows), "--numbers", std::to_string(o.numbers), "--dates",
                       std::to_string(o.dates), "--codes", std::to_string(o.codes)});
        std::cout << child.out;
        if (child.exit_code != 0) {
            std::cerr << "step " << step << " failed\n";
            return 1;
        }
    }
    if (own_dir && !o.keep) {
        fs::remove_all(o.dir);
    }
    return 0;
}
