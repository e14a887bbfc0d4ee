// SPDX-License-Identifier: MIT
// The subcommands, parsed with CLI11. Texts for the user are Romanian; results go to
// standard output or -o, everything else (progress, notes, failures) to standard error.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <sstream>
#include <unordered_set>

#include <anaf/changes.h>
#include <anaf/cif.h>
#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/query_date.h>
#include <anaf/run_summary.h>
#include <anaf/standing.h>
#include <anaf/store_options.h>
#include <anaf/version.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "batch_progress.h"
#include "command_help.h"
#include "result_output.h"
#include "run_proof.h"
#include "serve.h"
#include "server_asker.h"

namespace anaf {

namespace {

namespace fs = std::filesystem;

// Turns the argument list into one run of check, bulk, changes or serve and returns its exit
// status. run_command_line declares the options and lets CLI11 fill a single Parsed. The functions
// for check, bulk and changes then settle the format, refuse combinations that do not fit and test
// the output paths before the real work starts. During check and bulk the engine reports back
// through RunProgress, whose report also feeds the closing lines. A UsageError or Error thrown on
// the way becomes a message and a status at the end of run_command_line.
constexpr const char* DEFAULT_BULK_OUTPUT = "rezultat_bulk.xlsx";

// Names are taken as UTF-8. Building the path from char8_t makes the library convert them, where a
// plain char string would be read in the platform's narrow encoding, which on Windows need not be
// UTF-8.
fs::path path_from_utf8(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

// A usage error found after parsing (a combination CLI11 cannot see).
struct UsageError {
    // Written without a final full stop, because run_command_line appends one together with the
    // pointer to --help.
    std::string message;
};

// Options that several subcommands share. An empty format or date means the option was not given.
// An empty output or a single dash stands for standard output, except that run_bulk puts a default
// name in place of the empty one when it writes a workbook.
struct CommonOptions {
    std::string date;
    std::string format;
    std::string output;
    std::string server;  // --server URL: ask this office server instead of ANAF
};

// CLI11 fills these fields through references, so the object must stay in place until parsing
// ends. check, bulk and changes bind the same common fields, which cannot clash because exactly
// one subcommand is accepted.
struct Parsed {
    std::vector<std::string> codes;
    std::string input;
    std::string earlier, later;
    CommonOptions common;
    bool fresh = false;
    std::string changes_report;
    ServeRequest serve;
    std::string date_column;
    std::string proof;
    InputLayout layout;
    bool no_header = false;
};

CLI::Validator date_validator() {
    // CLI11 takes an empty string as success and any other as the message, so query_date_problem
    // has to return its text in that form. The current day is read when the option is checked.
    return CLI::Validator([](std::string& text) { return query_date_problem(text, today_date()); },
                          "");
}

CLI::Validator format_validator(std::vector<std::string> words) {
    // words is captured by value because the option keeps the validator long after this function
    // returns. For bulk, the word pdf is refused with the list xlsx, csv, json.
    return CLI::Validator(
        [words](std::string& text) -> std::string {
            for (const auto& w : words) {
                if (w == text) {
                    return {};
                }
            }
            std::string list;
            for (const auto& w : words) {
                list += (list.empty() ? "" : ", ") + w;
            }
            return "formatul „" + text + "” nu există (se poate: " + list + ")";
        },
        "");
}

std::string join(const std::vector<std::string>& words, const std::string& glue) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : glue) + w;
    }
    return out;
}

// A name whose extension no format writes (a.ods, a.xls) would hold something its
// extension does not promise.
void refuse_unknown_extension(const CommonOptions& o) {
    if (o.output.empty() || o.output == "-") {
        return;
    }
    const fs::path file = path_from_utf8(o.output);
    if (file.has_extension() && !output_format_of(file)) {
        const std::u8string ext = file.extension().u8string();
        throw UsageError{"nu pot scrie fișiere " + std::string(ext.begin(), ext.end()) +
                         " (se poate: .xlsx, .csv, .json, .txt)"};
    }
}

// Picks the format in a fixed order: --format, then the extension of -o, then the command's
// fallback. An extension that no format writes is refused first, even when --format is given; a
// name without an extension passes and leaves the choice to --format or the fallback.
OutputFormat chosen_format(const CommonOptions& o, OutputFormat fallback) {
    refuse_unknown_extension(o);
    if (!o.format.empty()) {
        // Dereferenced without a test: format_validator lets through only the words given to
        // add_output, so each word listed there must be one that output_format_named knows.
        return *output_format_named(o.format);
    }
    if (!o.output.empty()) {
        if (const auto by_name = output_format_of(path_from_utf8(o.output))) {
            return *by_name;
        }
    }
    return fallback;
}

std::optional<fs::path> output_file(const CommonOptions& o) {
    if (o.output.empty() || o.output == "-") {
        return std::nullopt;
    }
    return path_from_utf8(o.output);
}

// The run's progress on standard error, fed by the engine's batch events and progress
// reports, and the run's report once it has its table.
class RunProgress final : public RunObserver {
  public:
    // BatchProgress starts its ticker thread here when standard error is a terminal, so nothing
    // else should write to s.err until progress.finish has returned.
    explicit RunProgress(const ConsoleStreams& s) : progress(s.err, s.err_is_terminal) {}

    void on_batch(const BatchStart& b) override {
        progress.batch_started(b.index, b.total, b.codes, b.run_codes);
    }
    void on_progress(int current, int total, std::optional<ResultTable> partial) override {
        // A partial table marks the end of a batch. Reports without one are passed over, or codes
        // would be added to the bar too early.
        if (partial) {
            progress.batch_done(current, total);
        }
    }
    bool hears_progress() const override { return true; }
    void on_notice(const std::string& sentence) override { progress.note(sentence); }
    void on_pause(const ServicePause& pause) override {
        progress.note(pause.sentence);
        progress.pause_until(pause.until);
    }
    void on_finished(const RunReport& finished) override { report = finished; }

    BatchProgress progress;
    RunReport report;
};

enum class RunKind { check, bulk };

// Does what check and bulk share once the answers are in: writes the results, prints counts and
// notes to standard error, and derives the exit status from the table. written is true when
// bulk_check has already written the workbook, so that only the closing lines and the status are
// left.
int finish_check_run(const ResultTable& raw, const CommonOptions& common, const ConsoleStreams& s,
                     OutputFormat format, RunKind kind, const RunReport& report,
                     bool written = false) {
    const ResultTable table = with_every_result_column(raw);
    const auto shown = [](const ResultTable& all) {
        return with_standing(all,
                             {ColumnName(columns::CIF_ORIGINAL), ColumnName(columns::CIF_CURAT),
                              ColumnName(columns::STATUS), ColumnName(columns::DENUMIRE)});
    };
    if (!written) {
        write_results(table, format, output_file(common), s.out, shown);
    }
    const RunSummary summary = summarize_results(table);
    std::string line = kind == RunKind::bulk ? bulk_closing_text(summary) : std::string();
    if (const std::string counts = summary_text(summary); !counts.empty()) {
        line += (line.empty() ? "" : " ") + counts;
    }
    if (!line.empty()) {
        s.err << line << "\n";
    }
    if (report.header_code) {
        s.err << header_row_text(*report.header_code) << "\n";
    }
    if (const auto file = output_file(common)) {
        s.err << "Fișier salvat: " << common.output << "\n";
    }
    return exit_status_of(table);
}

// Copies the caller's options so that this run's settings stay out of them. The copy keeps a bare
// pointer to run, which must therefore outlive it; both callers declare run first. --server
// replaces an asker that base already carries, and the key for it comes from the environment, not
// from an option.
EngineOptions run_options(const EngineOptions& base, const CommonOptions& common,
                          RunProgress& run) {
    EngineOptions options = base;
    if (!common.server.empty()) {
        options.asker = make_server_asker({common.server, api_key_from_environment()});
    }
    options.date = common.date;
    options.observer = &run;
    return options;
}

// The store's word on standard error: how many answers came from today's earlier runs, and
// why the store could not be used, when it could not.
void report_store(const RunReport& report, std::size_t numbers, const ConsoleStreams& s) {
    if (report.reused > 0) {
        s.err << romanian_count(report.reused) << " din " << codes_count(numbers)
              << (report.reused == 1 ? " a fost deja verificat" : " au fost deja verificate")
              << " azi; folosesc aceste răspunsuri (--fresh întreabă din nou ANAF).\n";
    }
    if (!report.note.empty()) {
        s.err << report.note << "\n";
    }
}

// Distinct numbers among the codes of a result table.
std::size_t distinct_numbers(const ResultTable& table) {
    std::unordered_set<std::int64_t> seen;
    const ColumnName clean(columns::CIF_CURAT);
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const CellValue number = table.cell(r, clean);
        // Only integer cells count, so a row with no clean number is left out, and the set makes
        // repeats count once: 14399840, 14399840 and an empty cell give 1.
        if (number.is_int()) {
            seen.insert(number.as_int());
        }
    }
    return seen.size();
}

// An output that would replace a file the run reads, or another output of the same run,
// is a wrong command line: refused before anything is asked, whatever name or link it is
// given by.
void refuse_overwriting(const std::string& output, const char* output_role,
                        const std::string& other, const char* other_role) {
    if (!output.empty() && !other.empty() && output != "-" && other != "-" &&
        same_file(path_from_utf8(output), path_from_utf8(other))) {
        throw UsageError{std::string(output_role) + " " + output + " ar înlocui " + other_role +
                         " " + other + "; alegeți alt nume"};
    }
}

// --proof PATH: refused, like any wrong command line, before anything is asked.
// Through an office server (--server or VERIFICARE_CIF_SERVER) no reply of ANAF reaches
// this program, so there would be nothing to prove.
RunProof run_proof(const Parsed& p, const EngineOptions& base) {
    // An asker already present in base is refused just as --server is, because the answers would
    // then come through it and not straight from ANAF.
    if (!p.proof.empty() && (!p.common.server.empty() || base.asker)) {
        throw UsageError{
            "--proof păstrează răspunsurile primite direct de la ANAF; nu merge prin serverul "
            "de birou (--server, VERIFICARE_CIF_SERVER)"};
    }
    try {
        return RunProof(p.proof);
    } catch (const InputError& e) {
        std::string message = e.what();
        // The full stop is dropped because run_command_line adds its own.
        if (message.ends_with('.')) {
            message.pop_back();
        }
        throw UsageError{message};
    }
}

int run_check(const Parsed& p, const ConsoleStreams& s, const EngineOptions& base) {
    // A terminal gets a table, while a pipe or a file gets JSON: check 14399840 piped into jq
    // prints JSON, and so does -o with a name that has no extension.
    const OutputFormat fallback =
        s.out_is_terminal && p.common.output.empty() ? OutputFormat::Table : OutputFormat::Json;
    const OutputFormat format = chosen_format(p.common, fallback);
    if (format == OutputFormat::Xlsx && !output_file(p.common)) {
        throw UsageError{"formatul xlsx se scrie doar într-un fișier: dați -o CALE.xlsx"};
    }
    std::vector<CellValue> codes(p.codes.begin(), p.codes.end());
    if (const auto file = output_file(p.common)) {
        check_output_path(*file);
    }
    RunProof proof = run_proof(p, base);
    RunProgress run(s);
    EngineOptions options = run_options(base, p.common, run);
    // The proof has to be attached before check_codes, since the replies it keeps arrive during
    // that call. It is written afterwards from the same options.
    proof.attach(options);
    const ResultTable table = check_codes(codes, {}, options);
    // Ends the bar and joins its thread before the lines below go to the same stream; otherwise
    // two threads could write to it at once.
    run.progress.finish();
    report_store(run.report, distinct_numbers(table), s);
    const int status = finish_check_run(table, p.common, s, format, RunKind::check, run.report);
    if (proof.wanted()) {
        s.err << proof.write(table, options, false) << "\n";
    }
    return status;
}

// What a bulk run's report found, in one line.
std::string report_summary(const ChangeList& changes) {
    // The usual summary needs at least one code compared or one change found. Without this test a
    // first run would seem to report that nothing changed, when there was nothing to compare with.
    if (changes.codes_compared > 0 || !changes.changes.empty()) {
        return change_summary(changes);
    }
    std::string text = "Niciun cod nu are o verificare anterioară cu care să fie comparat.";
    if (const std::string unanswered = unanswered_summary(changes); !unanswered.empty()) {
        text += " " + unanswered;
    }
    return text;
}

int run_bulk(const Parsed& p, const ConsoleStreams& s, const EngineOptions& base) {
    CommonOptions common = p.common;
    const OutputFormat format = chosen_format(common, OutputFormat::Xlsx);
    // --format does not offer table for bulk, so this format can come only from the extension
    // given to -o.
    if (format == OutputFormat::Table) {
        throw UsageError{"bulk scrie xlsx, csv sau json, nu un tabel de text"};
    }
    // A workbook without -o gets the default name, while csv and json without -o stay on standard
    // output. With a dash for -o and no --format the format is still xlsx, and the next test
    // refuses it.
    if (format == OutputFormat::Xlsx && common.output.empty()) {
        common.output = DEFAULT_BULK_OUTPUT;
    }
    if (format == OutputFormat::Xlsx && !output_file(common)) {
        throw UsageError{"formatul xlsx se scrie doar într-un fișier: dați -o CALE.xlsx"};
    }
    const fs::path input = path_from_utf8(p.input);
    // Compared after the default name is set, so an input list that is itself the
    // rezultat_bulk.xlsx about to be written is refused as well.
    refuse_overwriting(common.output, "fișierul de ieșire", p.input, "lista de intrare");
    refuse_overwriting(p.changes_report, "raportul", p.input, "lista de intrare");
    refuse_overwriting(p.changes_report, "raportul", common.output, "rezultatele");
    // --date with the current day is let through, since it matches what a run without a date asks;
    // the day is worked out from base.store.
    if (!p.changes_report.empty() && !common.date.empty() &&
        common.date != today_date(base.store)) {
        throw UsageError{
            "raportul de modificări compară răspunsurile de azi; --changes nu merge cu --date"};
    }

    // In a ledger run each row brings its own date. That rules out a single date for the whole
    // run, a file without titles in row 1, and a comparison of current answers.
    const bool ledger = !p.date_column.empty();
    if (ledger && !common.date.empty()) {
        throw UsageError{"--date-column ia data fiecărui rând din fișier: nu merge cu --date"};
    }
    if (ledger && p.no_header) {
        throw UsageError{"--date-column caută titlurile din rândul 1: nu merge cu --no-header"};
    }
    if (ledger && !p.changes_report.empty()) {
        throw UsageError{
            "--changes compară verificările la zi; nu merge cu --date-column (datele facturilor)"};
    }

    // A folder that is missing or read-only is found out before the first request, not after
    // the last one.
    if (const auto file = output_file(common)) {
        check_output_path(*file);
    }
    if (!p.changes_report.empty()) {
        check_output_path(path_from_utf8(p.changes_report));
    }
    RunProof proof = run_proof(p, base);
    RunProgress run(s);
    EngineOptions options = run_options(base, common, run);
    options.store.reuse = p.fresh ? ReusePolicy::never : ReusePolicy::always;
    options.list_changes = !p.changes_report.empty();
    proof.attach(options);
    options.input = p.layout;
    options.input.header_row = !p.no_header;
    // A workbook is written while the run waits between its requests (bulk_check); other
    // formats and ledger runs are written once the run is over.
    std::optional<fs::path> streamed;
    // streamed is set only when bulk_check writes the file itself, and later tells
    // finish_check_run not to write it again. The option for every result column is set because
    // this route bypasses the completed table that finish_check_run would have written.
    if (format == OutputFormat::Xlsx && !ledger) {
        streamed = output_file(common);
        options.output_every_result_column = true;
    }
    ResultTable table;
    try {
        table = ledger ? ledger_check(input, p.date_column, std::nullopt, {}, options)
                       : bulk_check(input, streamed, {}, options);
    } catch (const LayoutError& e) {
        // A usage error: the line ends with its own full stop and the pointer to --help.
        std::string message = e.what();
        if (message.ends_with('.')) {
            message.pop_back();
        }
        throw UsageError{message};
    }
    run.progress.finish();
    report_store(run.report, distinct_numbers(table), s);
    const int status =
        finish_check_run(table, common, s, format, RunKind::bulk, run.report, streamed.has_value());
    if (proof.wanted()) {
        s.err << proof.write(table, options, ledger) << "\n";
    }
    if (!run.report.changes) {
        return status;
    }
    const ChangeList& changes = *run.report.changes;
    if (!changes.unreadable.empty()) {
        s.err << "Istoricul răspunsurilor nu poate fi citit (" << changes.unreadable
              << "): raportul de modificări nu a fost făcut.\n";
        // The results have been written by now, but the report that was asked for has not, so the
        // status says failed whatever the codes gave.
        return EXIT_FAILED;
    }
    write_change_report(changes, path_from_utf8(p.changes_report));
    s.err << report_summary(changes) << "\nFișier salvat: " << p.changes_report << "\n";
    return status;
}

int run_changes(const Parsed& p, const ConsoleStreams& s) {
    const OutputFormat fallback =
        s.out_is_terminal && p.common.output.empty() ? OutputFormat::Table : OutputFormat::Json;
    const OutputFormat format = chosen_format(p.common, fallback);
    const auto file = output_file(p.common);
    if (format == OutputFormat::Xlsx && !file) {
        throw UsageError{"formatul xlsx se scrie doar într-un fișier: dați -o CALE.xlsx"};
    }
    refuse_overwriting(p.common.output, "raportul", p.earlier, "rezultatul anterior");
    refuse_overwriting(p.common.output, "raportul", p.later, "rezultatul nou");
    if (file) {
        check_output_path(*file);
    }
    const ChangeList list = compare_workbooks(path_from_utf8(p.earlier), path_from_utf8(p.later));
    const ResultTable report = change_report_table(list);
    if (format == OutputFormat::Xlsx) {
        write_change_report(list, *file);
    } else {
        write_results(report, format, file, s.out, [](const ResultTable& all) { return all; });
    }
    s.err << change_summary(list) << "\n";
    if (file) {
        s.err << "Fișier salvat: " << p.common.output << "\n";
    }
    if (!list.changes.empty()) {
        // Found changes take the status 1, and 0 is left for the case where nothing changed and no
        // code lacks an answer.
        return 1;
    }
    return list.unanswered.empty() ? 0 : EXIT_UNANSWERED;
}

// CLI11's own failures, in Romanian and on one line.
std::string usage_message(const CLI::ParseError& e) {
    const std::string what = e.what();
    // CLI11 puts the offending words after a colon and a space; a message without that mark is
    // used whole.
    const auto after_colon = [&] {
        const auto at = what.find(": ");
        return at == std::string::npos ? what : what.substr(at + 2);
    };
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        return "opțiune sau argument necunoscut: " + after_colon();
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e)) {
        return what;  // our own validators' Romanian texts, after the option's name
    }
    // Tested before the general case below, which would otherwise cut CLI11's sentence about the
    // missing subcommand and present it as the name of an argument.
    if (dynamic_cast<const CLI::RequiredError*>(&e) &&
        what.find("subcommand") != std::string::npos) {
        return "lipsește comanda (check, bulk, changes sau serve)";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        const auto at = what.find(" is required");
        return "lipsește argumentul " + (at == std::string::npos ? what : what.substr(0, at));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        const auto at = what.find(':');
        return "opțiunea " + (at == std::string::npos ? what : what.substr(0, at)) +
               " cere o valoare";
    }
    return "linie de comandă greșită: " + what;
}

// The first argument that looks like an option but names none of the program's or of its
// subcommand's. CLI11 checks required arguments before unknown ones, so `check --bogus` would
// otherwise be reported as a missing code rather than as the option it does not know.
std::optional<std::string> first_unknown_option(CLI::App& app,
                                                const std::vector<std::string>& args) {
    // scope is the program until a word names a subcommand, and that subcommand from then on. In
    // check --bogus, the first word moves the scope, and --bogus, unknown to both, is returned.
    // Options of the program itself also count as known after the subcommand. The answer is used
    // only once parsing has failed.
    CLI::App* scope = &app;
    for (const std::string& arg : args) {
        if (arg == "--") {
            break;
        }
        if (scope == &app && !arg.starts_with("-")) {
            try {
                scope = app.get_subcommand(arg);
            } catch (const CLI::OptionNotFound&) {
            }
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (scope->get_option_no_throw(name) == nullptr &&
            app.get_option_no_throw(name) == nullptr) {
            return name;
        }
    }
    return std::nullopt;
}

void add_server_option(CLI::App& sub, CommonOptions& o) {
    sub.add_option("--server", o.server,
                   "Întreabă serverul de birou de la URL în loc de ANAF (ca "
                   "VERIFICARE_CIF_SERVER; cheia din VERIFICARE_CIF_API_KEY)")
        ->type_name("URL");
}

void add_proof(CLI::App& sub, std::string& proof) {
    sub.add_option("--proof", proof,
                   "Scrie dovada verificării (răspunsurile ANAF, manifest.json, dovada.pdf) în "
                   "dosarul CALE sau în arhiva CALE.zip; întreabă ANAF din nou")
        ->type_name("CALE");
}

void add_date(CLI::App& sub, CommonOptions& o) {
    sub.add_option("--date", o.date,
                   "Data interogării la ANAF (implicit azi), între 1990-01-01 și azi")
        ->type_name("AAAA-LL-ZZ")
        ->check(date_validator());
}

// The same list feeds the help text and the validator, so the two cannot disagree; each subcommand
// passes the formats it offers.
void add_output(CLI::App& sub, CommonOptions& o, const std::vector<std::string>& formats) {
    sub.add_option("--format", o.format, "Formatul rezultatelor: " + join(formats, ", "))
        ->type_name("FORMAT")
        ->check(format_validator(formats));
    sub.add_option("-o,--output", o.output, "Scrie rezultatele în fișierul CALE (înlocuit atomic)")
        ->type_name("CALE");
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, ConsoleStreams streams,
                     const EngineOptions& options) {
    CLI::App app(help::PROGRAM_DESCRIPTION, "verificare-cif-console");
    help::romanian_help(app);
    app.set_version_flag("--version", std::string("verificare-cif-console ") + kVersion,
                         "Afișează versiunea și iese");
    app.require_subcommand(1);
    app.footer(help::PROGRAM_EXAMPLES);
    Parsed p;

    CLI::App* check = app.add_subcommand("check", help::CHECK_DESCRIPTION);
    check->add_option("CODE", p.codes, "Codurile de verificat (orice formă: RO 123, 123...)")
        ->type_name("")
        ->required();
    add_date(*check, p.common);
    add_output(*check, p.common, {"table", "json", "csv"});
    add_server_option(*check, p.common);
    add_proof(*check, p.proof);
    check->footer(help::CHECK_EXAMPLES);

    CLI::App* bulk = app.add_subcommand("bulk", help::BULK_DESCRIPTION);
    bulk->add_option("INPUT", p.input, "Lista de coduri: .xlsx, .xls, .csv sau .txt")
        ->type_name("")
        ->required();
    add_date(*bulk, p.common);
    add_output(*bulk, p.common, {"xlsx", "csv", "json"});
    bulk->add_flag("--fresh", p.fresh, "Întreabă ANAF din nou pentru toate codurile");
    bulk->add_option("--date-column", p.date_column,
                     "Verifică fiecare cod la data din coloana COL (litera ei sau titlul din "
                     "rândul 1)")
        ->option_text("COL");
    bulk->add_option("--column", p.layout.column,
                     "Codurile sunt în coloana COL (litera ei sau titlul din rândul 1; "
                     "implicit A)")
        ->option_text("COL");
    bulk->add_option("--sheet", p.layout.sheet, "Citește foaia NUME (implicit prima foaie)")
        ->option_text("NUME");
    bulk->add_flag("--no-header", p.no_header,
                   "Rândul 1 conține coduri, nu titluri: se verifică și el");
    bulk->add_option("--changes", p.changes_report,
                     "Scrie și raportul modificărilor față de verificarea anterioară")
        ->type_name("RAPORT.xlsx");
    add_server_option(*bulk, p.common);
    add_proof(*bulk, p.proof);
    bulk->footer(help::BULK_EXAMPLES);

    CLI::App* changes = app.add_subcommand("changes", help::CHANGES_DESCRIPTION);
    changes->add_option("EARLIER", p.earlier, "Rezultatul verificării anterioare (.xlsx)")
        ->type_name("")
        ->required();
    changes->add_option("LATER", p.later, "Rezultatul verificării noi (.xlsx)")
        ->type_name("")
        ->required();
    add_output(*changes, p.common, {"table", "json", "csv", "xlsx"});
    changes->footer(help::CHANGES_EXAMPLES);

    CLI::App* serve_command = app.add_subcommand("serve", help::SERVE_DESCRIPTION);
    serve_command
        ->add_option("--listen", p.serve.listen,
                     "Adresa pe care ascultă (implicit 127.0.0.1:8780; altă adresă decât "
                     "acest calculator cere --api-key-file)")
        ->type_name("GAZDĂ:PORT");
    serve_command
        ->add_option("--api-key-file", p.serve.api_key_file,
                     "Fișierul cu cheile clienților, câte una pe linie, citibil doar de "
                     "proprietar")
        ->type_name("FIȘIER");
    serve_command
        ->add_option("--cors-origin", p.serve.cors_origin,
                     "Originea unei pagini web căreia i se permit cereri (CORS)")
        ->type_name("ORIGINE");
    serve_command->footer(help::SERVE_EXAMPLES);

    // romanian_help moves the options it finds into their group, so it is called once all of them
    // have been declared.
    for (CLI::App* sub : {check, bulk, changes, serve_command}) {
        help::romanian_help(*sub);
        sub->group("Comenzi");
    }

    // A mistyped command, such as chek 14399840, is caught before CLI11 sees it, so that the
    // message can list the valid ones. A line that starts with an option goes on to the parser. A
    // new subcommand must be added to this test, or it would be refused here.
    if (!args.empty() && !args[0].starts_with("-") &&
        !(args[0] == "check" || args[0] == "bulk" || args[0] == "changes" || args[0] == "serve")) {
        streams.err << "Eroare: comandă necunoscută: " << args[0]
                    << " (se poate: check, bulk, changes, serve). Încercați --help\n";
        return EXIT_USAGE;
    }
    // This overload of parse takes its arguments from the back of the vector, so they are handed
    // over in reverse.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions with exit code 0; app.exit then prints
        // their text to standard output.
        if (e.get_exit_code() == 0) {
            return app.exit(e, streams.out, streams.err);
        }
        const auto unknown = first_unknown_option(app, args);
        streams.err << "Eroare: "
                    << (unknown ? "opțiune sau argument necunoscut: " + *unknown : usage_message(e))
                    << ". Încercați --help\n";
        return EXIT_USAGE;
    }

    const bool comparing = changes->parsed();
    if (serve_command->parsed()) {
        return serve(p.serve, streams.out, streams.err, options);
    }
    try {
        if (check->parsed()) {
            return run_check(p, streams, options);
        }
        if (bulk->parsed()) {
            return run_bulk(p, streams, options);
        }
        return run_changes(p, streams);
    } catch (const UsageError& e) {
        streams.err << "Eroare: " << e.message << ". Încercați --help\n";
        return EXIT_USAGE;
    } catch (const Error& e) {
        // Output written so far comes out ahead of the error. The bar needs no care here: leaving
        // the run function has destroyed RunProgress, and BatchProgress finishes in its
        // destructor.
        streams.out.flush();
        streams.err << "Eroare: " << e.kind_name() << ": " << e.what() << std::endl;
        // For changes the status 1 already means that differences were found, so an error has to
        // end with another one.
        return comparing ? EXIT_USAGE : EXIT_FAILED;
    }
}

}  // namespace anaf
