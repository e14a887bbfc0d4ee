// SPDX-License-Identifier: MIT
// Reading a 100,000-code workbook and writing a 100,000 x 59 result workbook, beside
// openpyxl's read_only / write_only modes on the same files. Every step runs in a child
// process of its own, so each peak RSS belongs to that step alone.
//
// The write is also measured beside its floor (write_sketch.h: the same sheet XML through
// zlib level 1, no zip) and, with --before, beside another build's writer (a workbook_bench
// of an older commit, whose "write" step is run): the three alternate, run by run.
// --steps write leaves out the reads and openpyxl (for a full sheet: --codes 1047000).
// The steps "inline N OUT" and "shared N OUT" write the rows alone with texts inline or in a
// shared-string table.
//
//   workbook_bench [--codes N] [--repeats R] [--py-repeats R] [--python PATH] [--script PATH]
//                  [--before OTHER_WORKBOOK_BENCH] [--steps all|write] [--dir DIR]
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <anaf/workbook.h>

#include "bench_data.h"
#include "bench_support.h"
#include "workbook/sheet_readers.h"
#include "workbook/xlsx/sheet_stream_writer.h"
#include "workbook/xlsx/xml_stream.h"
#include "workbook/xlsx/zip_archive.h"
#include "write_sketch.h"

namespace fs = std::filesystem;
using namespace anaf;
using namespace anaf::bench;

namespace {

// The driver's settings. An empty before means no other build is compared, and an empty dir makes
// the driver create a temporary folder and delete it afterwards.
struct Options {
    std::size_t codes = 100'000;
    int repeats = 5;
    int py_repeats = 1;
    std::string python = "/usr/bin/python3";
    // The build has to define this macro as the script's path; there is no fallback here.
    std::string script = ANAF_BENCH_OPENPYXL_SCRIPT;
    std::string before;  // another build's workbook_bench
    bool only_write = false;
    fs::path dir;
};

// What one child reports: its step's seconds and memory, and what the step counted.
void report(const StepMeter& step, std::size_t count,
            nlohmann::json extra = nlohmann::json::object()) {
    // run_once and summarize read these keys with at(), which throws if one is absent, so renaming
    // a key also breaks comparison with a --before build that prints the old name. extra carries
    // figures that only one step has, and must stay flat because run_once looks for the last
    // opening brace.
    extra["seconds"] = step.seconds();
    extra["rss_before_kib"] = step.rss_before_kib();
    extra["peak_kib"] = step.peak_kib();
    extra["peak_reset"] = step.peak_reset();
    extra["count"] = count;
    std::cout << extra.dump() << std::endl;
}

// Makes the files both sides share: input.xlsx for the two readers and rows.jsonl for openpyxl's
// writer. The rows come from the same functions child_write uses, so both writers start from the
// same data.
int child_prepare(const fs::path& dir, std::size_t codes) {
    const auto rows = make_input_rows(codes);
    write_input_workbook(dir / "input.xlsx", rows);
    write_json_lines(make_result_table(rows), dir / "rows.jsonl");
    return 0;
}

int child_read(const fs::path& path) {
    const StepMeter step;
    const auto cells = read_input_workbook(path);
    // Reported while the cells are still held, so freeing them is not part of the time.
    report(step, cells.size());
    return 0;
}

// What any reader of the first sheet pays before its own work: inflating the part, and
// inflating it through expat with handlers that do nothing.
class IgnoreAll : public detail::XmlHandler {
  public:
    // With empty handlers, what remains is the parser's own work and the calls into them.
    void start(std::string_view, const char**) override {}
    void end(std::string_view) override {}
};

// Started by hand as "floor PATH"; the driver does not run it. Its JSON has keys of its own and no
// peak_reset, so run_once could not read it.
int child_floor(const fs::path& path) {
    constexpr std::uint64_t LIMIT = std::uint64_t{1} << 30;
    const std::string sheet = "xl/worksheets/sheet1.xml";
    // Each pass opens the file anew and gives it to its own archive, so opening the zip is counted
    // in both times.
    const auto open = [&] { return detail::FilePtr(std::fopen(path.c_str(), "rb")); };
    Stopwatch inflate_clock;
    std::uint64_t bytes = 0;
    {
        const detail::ZipArchive zip(open());
        // The pieces are counted and dropped, so no memory for the whole sheet is needed here.
        zip.stream(sheet, LIMIT, [&](const char*, std::size_t n) { bytes += n; });
    }
    const double inflate = inflate_clock.seconds();
    Stopwatch expat_clock;
    {
        const detail::ZipArchive zip(open());
        IgnoreAll handler;
        // This pass inflates the part again, so expat_seconds includes that work. The parser's
        // share is the difference: 0.9 s here and 0.3 s above would leave 0.6 s for expat.
        detail::parse_xml_part(zip, sheet, LIMIT, handler);
    }
    const double expat = expat_clock.seconds();
    std::cout << nlohmann::json{{"inflate_seconds", inflate},
                                {"expat_seconds", expat},
                                {"sheet_bytes", bytes}}
                     .dump()
              << std::endl;
    return 0;
}

int child_write(std::size_t codes, const fs::path& out) {
    Stopwatch build;
    const ResultTable table = make_result_table(make_input_rows(codes));
    const double build_seconds = build.seconds();
    // Created only after the table exists. rss_before_kib therefore includes the table, and the
    // rise shows what the writer itself adds; building is timed apart as build_seconds.
    const StepMeter step;
    write_workbook(table, out);
    report(step, table.row_count(),
           {{"build_seconds", build_seconds}, {"columns", table.columns().size()}});
    return 0;
}

int child_sketch(std::size_t codes, const fs::path& out) {
    const ResultTable table = make_result_table(make_input_rows(codes));
    const StepMeter step;
    // Takes the same table as child_write, so dividing the two times compares writers and not
    // data.
    const std::uint64_t xml_bytes = write_sheet_sketch(table, out);
    report(step, table.row_count(),
           {{"xml_bytes", xml_bytes}, {"columns", table.columns().size()}});
    return 0;
}

// The table's rows through the sheet writer alone, texts inline or in a shared-string table:
// which of the two a result sheet is better written with.
int child_strings(std::size_t codes, const fs::path& out, bool shared) {
    const ResultTable table = make_result_table(make_input_rows(codes));
    const StepMeter step;
    detail::SheetSetup setup;
    setup.shared_strings = shared;
    detail::SheetStreamWriter sheet(out, setup);
    // One vector serves all rows: row_cells fills it again on each turn.
    std::vector<CellView> cells;
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        table.row_cells(r, cells);
        sheet.add_row(cells);
    }
    // The sheet must be finished before the report, which reads the size of the completed file.
    // Finishing is also part of the step's time.
    sheet.finish();
    report(step, table.row_count(), {{"file_bytes", fs::file_size(out)}});
    return 0;
}

// One step over all its runs: medians for the time and memory, while count and last come from the
// final run.
struct Figures {
    double seconds = 0;
    long peak_kib = 0;
    long rise_kib = 0;
    long count = 0;
    nlohmann::json last;  // the last run's own report
};

// Runs one child and returns its report. argv needs at least the program and a step name, since
// the error text uses both.
nlohmann::json run_once(const std::vector<std::string>& argv) {
    const ChildRun run = run_child(argv);
    if (run.exit_code != 0) {
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed with status " +
                                 std::to_string(run.exit_code));
    }
    // Parsing starts at the last opening brace, so anything the child printed earlier is ignored.
    // Output without a brace makes substr throw, which ends the bench instead of giving an empty
    // figure.
    auto j = nlohmann::json::parse(run.out.substr(run.out.rfind('{')));
    // Without the reset the peak may come from earlier work, such as building the table. The run
    // still counts, with a warning.
    if (!j.at("peak_reset").get<bool>()) {
        std::cerr << "warning: the peak RSS could not be reset; it covers the whole child\n";
    }
    return j;
}

// Needs at least one run, because count and last are taken from the back of the list.
Figures summarize(const std::vector<nlohmann::json>& runs) {
    std::vector<double> secs;
    std::vector<long> peaks, rises;
    for (const auto& j : runs) {
        secs.push_back(j.at("seconds").get<double>());
        const long peak = j.at("peak_kib").get<long>();
        peaks.push_back(peak);
        // The rise is worked out run by run before the median is taken: 50,000 KiB before and
        // 80,000 at the peak give 30,000. A peak below the starting value counts as 0.
        rises.push_back(std::max(0L, peak - j.at("rss_before_kib").get<long>()));
    }
    const auto& last = runs.back();
    return {median(secs), median(peaks), median(rises), last.at("count").get<long>(), last};
}

Figures run_step(const std::vector<std::string>& argv, int repeats) {
    std::vector<nlohmann::json> runs;
    for (int i = 0; i < repeats; ++i) {
        runs.push_back(run_once(argv));
    }
    return summarize(runs);
}

// Each step once per round, `repeats` rounds: a change in the machine's load falls on all
// of them alike.
std::vector<Figures> run_alternating(const std::vector<std::vector<std::string>>& steps,
                                     int repeats) {
    // Indexed by step first and round second. The figures come back in the order of steps, which
    // measure relies on when it picks them by index.
    std::vector<std::vector<nlohmann::json>> runs(steps.size());
    for (int i = 0; i < repeats; ++i) {
        for (std::size_t s = 0; s < steps.size(); ++s) {
            runs[s].push_back(run_once(steps[s]));
        }
    }
    std::vector<Figures> figures;
    for (const auto& r : runs) {
        figures.push_back(summarize(r));
    }
    return figures;
}

void print_row(const std::string& step, const Figures& ours, const Figures& py) {
    char ratio[32];
    // Openpyxl's time over ours, so above 1 means the engine is faster: 12 s against 1.5 s prints
    // 8.0x.
    std::snprintf(ratio, sizeof ratio, "%.1fx", py.seconds / ours.seconds);
    std::cout << "| " << step << " | " << fmt_seconds(ours.seconds) << " | "
              << fmt_mib(ours.peak_kib) << " | " << fmt_mib(ours.rise_kib) << " | "
              << fmt_seconds(py.seconds) << " | " << fmt_mib(py.peak_kib) << " | "
              << fmt_mib(py.rise_kib) << " | " << ratio << " |\n";
}

std::string mib_of_file(const fs::path& p) {
    // fmt_mib takes KiB, so the bytes are divided first; a part of a KiB is dropped.
    return fmt_mib(static_cast<long>(fs::file_size(p) / 1024));
}

// Each writer has its own output file, so all of them are still there when the sizes are printed,
// and result_engine.xlsx can be read again by both readers.
struct Paths {
    fs::path dir, input, rows, ours_out, sketch_out, before_out, py_out;
    explicit Paths(fs::path d)
        : dir(d),
          input(d / "input.xlsx"),
          rows(d / "rows.jsonl"),
          ours_out(d / "result_engine.xlsx"),
          sketch_out(d / "result_sketch.deflate"),
          before_out(d / "result_before.xlsx"),
          py_out(d / "result_openpyxl.xlsx") {}
};

// With --steps write only write, sketch and perhaps before are filled. print_results must not be
// called then, as the other figures have no report to read from.
struct Measured {
    Figures read, py_read, write, sketch, py_write, reread, py_reread;
    std::optional<Figures> before;
};

Measured measure(const Options& opt, const Paths& p) {
    const std::string self = self_path(), n = std::to_string(opt.codes);
    const int r = opt.repeats, pr = opt.py_repeats;
    // Puts the interpreter and script in front: {"read", X} becomes {python, script, "read", X}.
    // These steps use py_repeats, not repeats.
    const auto py = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {opt.python, opt.script});
        return run_step(args, pr);
    };
    Measured m;
    // The order matters: results 0 and 1 are read below as write and sketch, and index 2 exists
    // only when --before was given.
    std::vector<std::vector<std::string>> writes = {{self, "write", n, p.ours_out.string()},
                                                    {self, "sketch", n, p.sketch_out.string()}};
    if (!opt.before.empty()) {
        writes.push_back({opt.before, "write", n, p.before_out.string()});
    }
    const auto written = run_alternating(writes, r);
    m.write = written[0];
    m.sketch = written[1];
    if (!opt.before.empty()) {
        m.before = written[2];
    }
    if (opt.only_write) {
        return m;
    }
    m.read = run_step({self, "read", p.input.string()}, r);
    m.py_read = py({"read", p.input.string()});
    m.py_write = py({"write", p.rows.string(), p.py_out.string()});
    // Our reader over the written result: every code comes back, and it shows what a
    // 59-column sheet costs a reader that streams past the 58 columns it ignores.
    m.reread = run_step({self, "read", p.ours_out.string()}, r);
    // Both re-reads need result_engine.xlsx from the alternating writes above. They read that one
    // file, so the readers are compared on the same bytes.
    m.py_reread = py({"read", p.ours_out.string()});
    return m;
}

void print_write_row(const std::string& writer, const Figures& f, const fs::path& file,
                     const Figures& sketch, const std::optional<Figures>& before,
                     const fs::path& before_file) {
    char ratios[96];
    // The file ratio is cut to four characters, not rounded: 1.2375 becomes "1.237500" and then
    // "1.23x". Without another build the column stays empty. The temporary string behind c_str()
    // lives until the snprintf statement ends, so the pointer is valid during the call.
    std::snprintf(ratios, sizeof ratios, "%.2fx | %s", f.seconds / sketch.seconds,
                  before ? (std::to_string(static_cast<double>(fs::file_size(file)) /
                                           static_cast<double>(fs::file_size(before_file)))
                                .substr(0, 4) +
                            "x")
                               .c_str()
                         : "");
    std::cout << "| " << writer << " | " << fmt_seconds(f.seconds) << " | " << fmt_mib(f.peak_kib)
              << " | " << fmt_mib(f.rise_kib) << " | " << mib_of_file(file) << " | " << ratios
              << " |\n";
}

void print_writes(const Options& opt, const Measured& m, const Paths& p) {
    const std::string shape = std::to_string(m.write.count) + " x " +
                              std::to_string(m.write.last.at("columns").get<int>());
    std::cout << "\nWriting " << shape << ": each writer once per round, " << opt.repeats
              << " rounds, medians. The sketch is the floor: the same sheet XML ("
              << fmt_mib(static_cast<long>(m.sketch.last.at("xml_bytes").get<double>() / 1024))
              << ") through zlib level 1 into a file, no zip around it.\n\n"
              << "| writer | time | peak RSS | rise | file | time / sketch | file / before |\n"
              << "|---|---|---|---|---|---|---|\n";
    if (m.before) {
        // This row is compared with itself, so its file ratio is 1.00x and serves as the reference
        // for the rows below.
        print_write_row("before (" + opt.before + ")", *m.before, p.before_out, m.sketch, m.before,
                        p.before_out);
    }
    print_write_row("write_workbook", m.write, p.ours_out, m.sketch, m.before, p.before_out);
    print_write_row("sketch: sheet XML, zlib 1", m.sketch, p.sketch_out, m.sketch, m.before,
                    p.before_out);
    // Build time and resident memory come from the last write run, not from a median.
    std::cout << "\nThe result table (shared rows, as bulk_check builds them) took "
              << fmt_seconds(m.write.last.at("build_seconds").get<double>())
              << " to build and held " << fmt_mib(m.write.last.at("rss_before_kib").get<long>())
              << " resident before the write.\n";
}

void print_results(const Options& opt, const Measured& m, const Paths& p) {
    const std::string shape = std::to_string(m.write.count) + " x " +
                              std::to_string(m.write.last.at("columns").get<int>());
    // A script report without the version key prints "?" instead of failing.
    std::cout << "\nEngine: median of " << opt.repeats << " runs; openpyxl "
              << m.py_read.last.value("openpyxl", "?") << ": median of " << opt.py_repeats
              << ". Time is the step alone; peak RSS is the process's resident set at its "
              << "highest during the step; rise = that peak minus the resident set when the "
              << "step began (for the writes, the table already in memory). Both write the "
              << "same cells (an empty cell or an empty text: no cell).\n\n"
              << "| step | engine time | engine peak RSS | engine rise | openpyxl time | "
                 "openpyxl peak RSS | openpyxl rise | openpyxl / engine |\n"
              << "|---|---|---|---|---|---|---|---|\n";
    print_row("read " + std::to_string(opt.codes) + "-code .xlsx (" + std::to_string(m.read.count) +
                  " cells)",
              m.read, m.py_read);
    print_row("write " + shape + " .xlsx", m.write, m.py_write);
    print_row("read column A of the engine's " + shape + " result", m.reread, m.py_reread);
    std::cout << "\nopenpyxl's rows loaded from JSON held "
              << fmt_mib(m.py_write.last.at("rss_before_kib").get<long>()) << ".\n"
              << "Files: input " << mib_of_file(p.input) << ", engine result "
              << mib_of_file(p.ours_out) << ", openpyxl result " << mib_of_file(p.py_out) << ".\n";
}

int driver(Options opt) {
    // Noted before opt.dir is filled in, because afterwards a temporary folder could not be told
    // from one the user gave, and only the temporary one may be deleted.
    const bool own_dir = opt.dir.empty();
    if (own_dir) {
        opt.dir = fs::temp_directory_path() / ("anaf-workbook-bench-" + std::to_string(getpid()));
    }
    fs::create_directories(opt.dir);
    const Paths paths(opt.dir);
    std::cout << "Machine: " << machine_summary() << "\n" << std::flush;
    if (!opt.only_write) {
        std::cout << "Preparing " << opt.codes << " codes in " << opt.dir << " ...\n" << std::flush;
        // Prepared in a child, so the memory for the rows is gone before anything is measured. A
        // write-only run skips this, since its steps build their tables themselves and read
        // neither file.
        if (run_child({self_path(), "prepare", opt.dir.string(), std::to_string(opt.codes)})
                .exit_code != 0) {
            throw std::runtime_error("prepare failed");
        }
    }

    const Measured m = measure(opt, paths);
    print_writes(opt, m, paths);
    bool same = true;
    if (!opt.only_write) {
        print_results(opt, m, paths);
        // The same cells must come back from both readers, or the figures compare nothing.
        same = m.read.count == m.py_read.count && m.reread.count == m.py_reread.count &&
               m.reread.count == m.write.count;
        std::cout << "Cell counts " << (same ? "agree" : "DISAGREE") << ": engine read "
                  << m.read.count << " / openpyxl " << m.py_read.count << "; result re-read "
                  << m.reread.count << " / openpyxl " << m.py_reread.count << ".\n";
    }
    if (own_dir) {
        fs::remove_all(opt.dir);
    }
    // A mismatch gives exit status 1 after the tables are printed, so a calling script notices it.
    // A write-only run compares no counts and returns 0.
    return same ? 0 : 1;
}

Options parse(int argc, char** argv) {
    Options opt;
    // Each flag has a setter for its text. std::stoul and std::stoi throw on text that does not
    // start with a number, and main turns that into an error message. Any --steps value other than
    // "write" means all steps.
    set_options(
        argc, argv,
        {{"--codes", [&](const std::string& value) { opt.codes = std::stoul(value); }},
         {"--repeats", [&](const std::string& value) { opt.repeats = std::stoi(value); }},
         {"--py-repeats", [&](const std::string& value) { opt.py_repeats = std::stoi(value); }},
         {"--python", [&](const std::string& value) { opt.python = value; }},
         {"--script", [&](const std::string& value) { opt.script = value; }},
         {"--before", [&](const std::string& value) { opt.before = value; }},
         {"--steps", [&](const std::string& value) { opt.only_write = value == "write"; }},
         {"--dir", [&](const std::string& value) { opt.dir = value; }}});
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The same program is driver and child: a step name with exactly its number of arguments
        // runs that step, and everything else, including a step with the wrong count, goes to the
        // driver.
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "prepare" && argc == 4) {
            return child_prepare(argv[2], std::stoul(argv[3]));
        }
        if (mode == "floor" && argc == 3) {
            return child_floor(argv[2]);
        }
        if (mode == "read" && argc == 3) {
            return child_read(argv[2]);
        }
        // The driver also calls a --before build with this form, "write N OUT", so changing it
        // would cut off comparison with builds that know only the present one.
        if (mode == "write" && argc == 4) {
            return child_write(std::stoul(argv[2]), argv[3]);
        }
        if ((mode == "inline" || mode == "shared") && argc == 4) {
            return child_strings(std::stoul(argv[2]), argv[3], mode == "shared");
        }
        if (mode == "sketch" && argc == 4) {
            return child_sketch(std::stoul(argv[2]), argv[3]);
        }
        return driver(parse(argc, argv));
    } catch (const std::exception& e) {
        // Failures in a child end here too: the message goes to stderr, and the status 1 makes the
        // parent's run_once throw.
        std::cerr << "workbook_bench: " << e.what() << "\n";
        return 1;
    }
}
