// SPDX-License-Identifier: MIT
// A bulk check of 10,000 / 50,000 / 100,000 codes against the fake service on a virtual
// clock, so the one-second spacing costs nothing and what is left is the engine's own
// time (plus the fake's, which its handler measures and the figures take out). Each run
// is a child process of its own, once without a progress callback and once with one that
// keeps the latest partial table and renders its ten-row preview, as the window does.
//
// Every run starts from an empty answer store of its own, as a first run does. With
// --without-store yes, a run with the answer store off shows what recording the answers
// costs; with --warm-store yes, a run over a store that already holds the same codes' answers
// (from an unmeasured run before it) shows a repeated run. The main runs write no output file:
// their engine figures are the check alone. With --output yes, runs that write the output
// workbook (while they wait, as a console run does) add the engine time with that write and
// the tail from the last reply to the file in place. Last, the partial tables alone, the
// engine's way beside a rebuild per batch.
//
//   bulk_bench [--sizes 10000,50000,100000] [--table-sizes 10000,20000,40000] [--repeats R]
//              [--without-store yes] [--warm-store yes] [--output yes] [--dir DIR]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <anaf/checks.h>

#include "bench_data.h"
#include "bench_support.h"
#include "fake_anaf_service.h"
#include "record/reference_reader.h"
#include "service/vat/vat_client.h"

namespace fs = std::filesystem;
using namespace anaf;
using namespace anaf::bench;

namespace {

struct Options {
    std::vector<std::size_t> sizes{10'000, 50'000, 100'000};
    std::vector<std::size_t> table_sizes{10'000, 20'000, 40'000};
    int repeats = 3;
    bool without_store = false;  // also a run with the answer store off
    bool warm_store = false;     // also runs over a store that holds the answers already
    bool output = false;         // also runs that write the output workbook
    fs::path dir;
};

// The fake's default replies, with the time its handler spends building them.
class TimedFake {
  public:
    TimedFake() {
        fake_.set_handler([this](const test::RecordedRequest& request) {
            Stopwatch clock;
            test::FakeReply reply;
            reply.body = varied_reply(request.cuis, request.date);
            nanos_ += static_cast<long long>(clock.seconds() * 1e9);
            last_reply_.store(std::chrono::steady_clock::now().time_since_epoch().count());
            return reply;
        });
    }
    std::string url() const { return fake_.url(); }
    double handler_seconds() const { return static_cast<double>(nanos_.load()) / 1e9; }
    std::size_t request_count() const { return fake_.request_count(); }
    // Seconds from the moment the last reply was ready to now.
    double since_last_reply() const {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return static_cast<double>(now - last_reply_.load()) *
               std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
    }

  private:
    test::FakeAnafService fake_;
    std::atomic<long long> nanos_{0};
    std::atomic<std::chrono::steady_clock::rep> last_reply_{0};
};

// The window's side of a progress call: keep the partial table, render its preview.
struct HeldTables {
    std::optional<ResultTable> current;
    std::size_t preview_chars = 0;
    double seconds = 0.0;

    void operator()(int, int, std::optional<ResultTable> partial) {
        Stopwatch clock;
        current = std::move(partial);
        if (current) {
            preview_chars += current->head(10).to_text().size();
        }
        seconds += clock.seconds();
    }
};

std::size_t count_ok(const ResultTable& table) {
    std::size_t ok = 0;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        ok += table.cell(r, "Status") == CellValue("OK");
    }
    return ok;
}

// Partial tables for `codes` rows in batches of 100, kept the engine's way (one shared
// block added per batch) and the naive way (a new table from every row so far).
int child_tables(std::size_t codes) {
    std::vector<RowPtr> rows;
    for (std::size_t i = 0; i < codes; ++i) {
        const auto cui = static_cast<std::int64_t>(10'000'000 + 73 * i);
        ResultRow row = flatten_company(varied_record(cui, "2026-12-18"));
        row.append("Status", "OK");
        rows.push_back(std::make_shared<const ResultRow>(std::move(row)));
    }
    const std::size_t batch = MAX_CUIS_PER_REQUEST;
    std::optional<ResultTable> held;
    Stopwatch incremental_clock;
    TableBuilder builder;
    for (std::size_t start = 0; start < codes; start += batch) {
        builder.append(
            RowBlock(rows.begin() + start, rows.begin() + std::min(codes, start + batch)));
        held = builder.snapshot();
    }
    const double incremental = incremental_clock.seconds();
    Stopwatch rebuilt_clock;
    for (std::size_t start = 0; start < codes; start += batch) {
        held = ResultTable::from_row_ptrs(
            RowBlock(rows.begin(), rows.begin() + std::min(codes, start + batch)));
    }
    const double rebuilt = rebuilt_clock.seconds();
    std::cout << nlohmann::json{{"incremental_seconds", incremental},
                                {"rebuilt_seconds", rebuilt},
                                {"rows", held->row_count()}}
                     .dump()
              << std::endl;
    return 0;
}

// The answer store's folder for one run: `shared` when given (a warm store), else a new
// empty one removed after the run.
class RunHome {
  public:
    explicit RunHome(const std::string& shared) {
        folder_ = shared.empty() ? fs::temp_directory_path() /
                                       ("anaf-bulk-bench-home-" + std::to_string(getpid()))
                                 : fs::path(shared);
        fresh_ = shared.empty();
        if (fresh_) {
            fs::remove_all(folder_);
        }
        fs::create_directories(folder_);
        ::setenv("VERIFICARE_CIF_HOME", folder_.c_str(), 1);
    }
    ~RunHome() {
        if (fresh_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    RunHome(const RunHome&) = delete;
    RunHome& operator=(const RunHome&) = delete;

  private:
    fs::path folder_;
    bool fresh_ = true;
};

int child_run(const fs::path& input, const std::string& mode, bool store,
              const std::string& warm_home) {
    const bool hold = mode == "hold";
    const RunHome home(warm_home);
    TimedFake fake;
    double virtual_now = 1'000'000.0;
    EngineOptions options;
    options.store.enabled = store;
    options.api_url = fake.url();
    options.hooks.now = [&] { return virtual_now; };
    options.hooks.sleep = [&](double s) { virtual_now += s; };
    HeldTables held;
    ProgressCallback callback;
    if (hold) {
        callback = std::ref(held);
    }

    const double start_virtual = virtual_now;
    const double cpu_before = thread_cpu_seconds();
    const StepMeter step;
    std::optional<fs::path> output;
    if (mode == "output") {
        output = fs::temp_directory_path() / ("bulk-bench-" + std::to_string(::getpid()) + ".xlsx");
    }
    const ResultTable table = bulk_check(input, output, callback, options);
    const double tail = fake.since_last_reply();
    const double wall = step.seconds();
    std::uintmax_t output_bytes = 0;
    if (output) {
        output_bytes = fs::file_size(*output);
        fs::remove(*output);
    }
    const long peak = step.peak_kib();
    const double cpu = thread_cpu_seconds() - cpu_before;

    std::cout << nlohmann::json{{"seconds", wall},
                                {"thread_cpu_seconds", cpu},
                                {"handler_seconds", fake.handler_seconds()},
                                {"callback_seconds", held.seconds},
                                {"virtual_seconds", virtual_now - start_virtual},
                                {"requests", fake.request_count()},
                                {"rows", table.row_count()},
                                {"columns", table.columns().size()},
                                {"ok_rows", count_ok(table)},
                                {"rss_before_kib", step.rss_before_kib()},
                                {"tail_seconds", tail},
                                {"output_bytes", output_bytes},
                                {"peak_kib", peak}}
                     .dump()
              << std::endl;
    return 0;
}

struct Figures {
    double wall = 0, cpu = 0, handler = 0, callback = 0, virtual_wait = 0;
    long peak_kib = 0, rise_kib = 0;
    long requests = 0, rows = 0, ok_rows = 0, columns = 0;
    double tail = 0;
    std::uintmax_t output_bytes = 0;
    double engine() const { return wall - handler; }
};

Figures figures_of(const nlohmann::json& j) {
    Figures f;
    f.wall = j.at("seconds").get<double>();
    f.handler = j.at("handler_seconds").get<double>();
    f.cpu = j.at("thread_cpu_seconds").get<double>();
    f.callback = j.at("callback_seconds").get<double>();
    f.virtual_wait = j.at("virtual_seconds").get<double>();
    f.peak_kib = j.at("peak_kib").get<long>();
    f.rise_kib = std::max(0L, f.peak_kib - j.at("rss_before_kib").get<long>());
    f.requests = j.at("requests").get<long>();
    f.rows = j.at("rows").get<long>();
    f.ok_rows = j.at("ok_rows").get<long>();
    f.columns = j.at("columns").get<long>();
    f.tail = j.at("tail_seconds").get<double>();
    f.output_bytes = j.at("output_bytes").get<std::uintmax_t>();
    return f;
}

// The run with the median engine time, whole: its parts are never mixed with another's.
Figures run_repeated(const std::vector<std::string>& argv, int repeats) {
    std::vector<Figures> runs;
    for (int i = 0; i < repeats; ++i) {
        const ChildRun run = run_child(argv);
        if (run.exit_code != 0) {
            throw std::runtime_error("bulk run failed with status " +
                                     std::to_string(run.exit_code));
        }
        runs.push_back(figures_of(nlohmann::json::parse(run.out.substr(run.out.rfind('{')))));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Figures& x, const Figures& y) { return x.engine() < y.engine(); });
    return runs[runs.size() / 2];
}

void print_row(std::size_t codes, const char* mode, const Figures& f) {
    const double floor = std::ceil(static_cast<double>(codes) / MAX_CUIS_PER_REQUEST) - 1;
    char line[512];
    std::snprintf(line, sizeof line,
                  "| %zu | %s | %.3f s | %.3f s | **%.3f s** | %.3f s | %.3f s | %.0f s | "
                  "**%.3f %%** | %.2f | %s | %s | %ld / %ld OK, %ld req |\n",
                  codes, mode, f.wall, f.handler, f.engine(), f.cpu, f.callback, floor,
                  100.0 * f.engine() / floor, 1e6 * f.engine() / static_cast<double>(codes),
                  fmt_mib(f.peak_kib).c_str(), fmt_mib(f.rise_kib).c_str(), f.ok_rows, f.rows,
                  f.requests);
    std::cout << line;
}

void print_table_growth(const std::string& self, const std::vector<std::size_t>& sizes) {
    std::cout << "\nPartial tables alone (one per batch of 100, the latest one held as the "
                 "window does), built as the engine does (TableBuilder: one shared block per "
                 "batch) and rebuilt from all rows so far each batch:\n\n"
              << "| rows | incremental | rebuilt each batch |\n|---|---|---|\n";
    for (std::size_t codes : sizes) {
        const ChildRun run = run_child({self, "tables", std::to_string(codes)});
        if (run.exit_code != 0) {
            throw std::runtime_error("table run failed");
        }
        const auto j = nlohmann::json::parse(run.out.substr(run.out.rfind('{')));
        std::cout << "| " << codes << " | "
                  << fmt_seconds(j.at("incremental_seconds").get<double>()) << " | "
                  << fmt_seconds(j.at("rebuilt_seconds").get<double>()) << " |\n";
    }
}

int driver(Options opt) {
    const bool own_dir = opt.dir.empty();
    if (own_dir) {
        opt.dir = fs::temp_directory_path() / ("anaf-bulk-bench-" + std::to_string(getpid()));
    }
    fs::create_directories(opt.dir);
    const std::string self = self_path();
    std::cout << "Machine: " << machine_summary() << "\n" << std::flush;

    struct Result {
        std::size_t codes;
        Figures plain, held;
        std::optional<Figures> no_store, warm, output;
    };
    std::vector<Result> results;
    for (std::size_t codes : opt.sizes) {
        const fs::path input = opt.dir / ("codes_" + std::to_string(codes) + ".xlsx");
        write_input_workbook(input, make_input_rows(codes));
        std::cout << "Running " << codes << " codes ...\n" << std::flush;
        const Figures plain = run_repeated({self, "run", input.string(), "plain"}, opt.repeats);
        const Figures held = run_repeated({self, "run", input.string(), "hold"}, opt.repeats);
        std::optional<Figures> no_store, warm, output;
        if (opt.output) {
            output = run_repeated({self, "run", input.string(), "output"}, opt.repeats);
        }
        if (opt.without_store) {
            no_store = run_repeated({self, "run", input.string(), "plain", "nostore"}, opt.repeats);
        }
        if (opt.warm_store) {
            const fs::path home = opt.dir / ("warm-home-" + std::to_string(codes));
            const std::vector<std::string> argv{self,    "run",   input.string(),
                                                "plain", "store", home.string()};
            run_repeated(argv, 1);  // fills the store: not measured
            warm = run_repeated(argv, opt.repeats);
        }
        results.push_back({codes, plain, held, no_store, warm, output});
    }

    std::cout << "\nThe run with the median engine time of " << opt.repeats
              << ". Each run starts from an empty answer store unless it says warm, and writes "
              << "no output file. engine = wall - fake handler; floor = ceil(codes/100) - 1 s of "
                 "rate-limit "
              << "waits (virtual here); peak RSS = the process's resident set at its highest "
              << "during bulk_check (the fake service included); rise = that peak minus the "
              << "resident set before the run.\n\n"
              << "| codes | progress callback | wall | fake handler | engine, no output write | "
                 "engine thread "
                 "CPU | in callback | floor | engine / floor | µs per code | peak RSS | rise | "
                 "rows |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Result& r : results) {
        print_row(r.codes, "none", r.plain);
        print_row(r.codes, "holds partial tables", r.held);
        if (r.no_store) {
            print_row(r.codes, "none, answer store off", *r.no_store);
        }
        if (r.warm) {
            print_row(r.codes, "none, warm answer store", *r.warm);
        }
    }
    if (opt.output) {
        std::cout << "\nWith an output file (.xlsx, written while the run waits), each run from an "
                     "empty answer store; the run with the median engine time. tail = from the "
                     "moment the fake's last reply was ready to bulk_check's return (the file is "
                     "in place before it).\n\n"
                  << "| codes | engine, output write included | tail after the last reply | "
                     "file |\n|---|---|---|---|\n";
        for (const Result& r : results) {
            std::printf("| %zu | %.3f s | **%.3f s** | %.1f MiB |\n", r.codes, r.output->engine(),
                        r.output->tail, static_cast<double>(r.output->output_bytes) / 1048576.0);
        }
        std::fflush(stdout);
    }
    const auto& first = results.front();
    const auto& last = results.back();
    char growth[256];
    std::snprintf(growth, sizeof growth,
                  "\nGrowth from %zu to %zu codes (x%.1f): engine time x%.2f with partial "
                  "tables held, x%.2f without.\nVirtual rate-limit wait of the last run: %.1f s.\n",
                  first.codes, last.codes, static_cast<double>(last.codes) / first.codes,
                  last.held.engine() / first.held.engine(),
                  last.plain.engine() / first.plain.engine(), last.held.virtual_wait);
    std::cout << growth;
    print_table_growth(self, opt.table_sizes);
    if (own_dir) {
        fs::remove_all(opt.dir);
    }
    return 0;
}

std::vector<std::size_t> size_list(const std::string& text) {
    std::vector<std::size_t> sizes;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        sizes.push_back(std::stoul(item));
    }
    return sizes;
}

Options parse(int argc, char** argv) {
    Options opt;
    set_options(
        argc, argv,
        {{"--sizes", [&](const std::string& value) { opt.sizes = size_list(value); }},
         {"--table-sizes", [&](const std::string& value) { opt.table_sizes = size_list(value); }},
         {"--repeats", [&](const std::string& value) { opt.repeats = std::stoi(value); }},
         {"--without-store", [&](const std::string& value) { opt.without_store = value == "yes"; }},
         {"--warm-store", [&](const std::string& value) { opt.warm_store = value == "yes"; }},
         {"--output", [&](const std::string& value) { opt.output = value == "yes"; }},
         {"--dir", [&](const std::string& value) { opt.dir = value; }}});
    if (opt.sizes.empty()) {
        throw std::invalid_argument("--sizes needs at least one size");
    }
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "tables" && argc == 3) {
            return child_tables(std::stoul(argv[2]));
        }
        if (mode == "run" && argc >= 4 && argc <= 6) {
            return child_run(argv[2], argv[3], argc == 4 || std::string(argv[4]) != "nostore",
                             argc == 6 ? argv[5] : "");
        }
        return driver(parse(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "bulk_bench: " << e.what() << "\n";
        return 1;
    }
}
