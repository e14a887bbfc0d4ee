// SPDX-License-Identifier: MIT
#include "menu.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <anaf/cif.h>
#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/run_summary.h>
#include <anaf/standing.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "user_path.h"

namespace anaf {

namespace {

constexpr std::string_view SINGLE_OUTPUT = "rezultat_single.xlsx";
constexpr std::string_view BULK_OUTPUT = "rezultat_bulk.xlsx";

// Writes the prompt, waits for one line and returns it without its line end.
std::string ask(std::istream& in, std::ostream& out, std::string_view prompt) {
    out << prompt << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
        throw EndOfInputError("intrarea s-a terminat înainte de răspuns");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Names typed in the console are UTF-8; a path must not read them in the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// What the menu hears of a check: each batch as a line on standard output (unless the
// caller listens to the batches itself), and the check's word on the answer store, when it
// could not use it, on standard error: the dialogue on standard output stays exactly as it
// is. The caller's observer hears everything too.
class MenuObserver final : public RunObserver {
  public:
    MenuObserver(std::ostream& out, std::ostream& err, RunObserver* caller)
        : out_(out), err_(err), caller_(caller) {}

    void on_batch(const BatchStart& batch) override {
        if (caller_ != nullptr) {
            caller_->on_batch(batch);
        } else {
            out_ << batch_line(batch) << std::endl;
        }
    }
    // Said at once: the run waits for another, or ANAF stopped it.
    void on_notice(const std::string& sentence) override {
        if (caller_ != nullptr) {
            caller_->on_notice(sentence);
        }
        err_ << sentence << std::endl;
    }
    void on_pause(const ServicePause& pause) override {
        if (caller_ != nullptr) {
            caller_->on_pause(pause);
        }
        err_ << pause.sentence << std::endl;
    }
    void on_finished(const RunReport& report) override {
        if (caller_ != nullptr) {
            caller_->on_finished(report);
        }
        note_ = report.note;
        header_code_ = report.header_code;
    }
    const std::optional<std::string>& header_code() const { return header_code_; }
    void say_note() const {
        if (!note_.empty()) {
            err_ << note_ << std::endl;
        }
    }

  private:
    std::ostream& out_;
    std::ostream& err_;
    RunObserver* caller_;
    std::string note_;
    std::optional<std::string> header_code_;
};

// The company's name, the check's status and the facts ANAF told of it, a line each.
void say_standing(const ResultTable& table, std::ostream& out) {
    const auto text_of = [&](std::string_view column) {
        const CellValue cell = table.row_count() > 0 ? table.cell(0, column) : CellValue();
        return cell.is_text() ? cell.as_text() : std::string();
    };
    if (const std::string name = text_of(columns::DENUMIRE); !name.empty()) {
        out << "Denumire: " << name << "\n";
    }
    out << "Status: " << text_of(columns::STATUS) << "\n";
    for (const StandingLine& line : standing_of(table, 0)) {
        if (!line.value.empty()) {
            out << line.label << ": " << line.value << "\n";
        }
    }
}

void run_single(std::istream& in, std::ostream& out, std::ostream& err,
                const EngineOptions& options) {
    // Not trimmed: the cleaning rule finds the number, and CIF_Original keeps what was typed.
    const std::string code = ask(in, out, "Introdu CIF (acceptă orice format, îl curăț automat): ");
    check_output_path(path_from_utf8(SINGLE_OUTPUT));
    EngineOptions run_options = options;
    MenuObserver observer(out, err, options.observer);
    run_options.observer = &observer;
    const ResultTable table = single_check(CellValue(code), run_options);
    observer.say_note();
    say_standing(table, out);
    write_workbook(table, path_from_utf8(SINGLE_OUTPUT));
    out << "Fișier salvat: " << SINGLE_OUTPUT << "\n";
}

// The codes to verify, at most ten of them, on one line after the summary.
std::string check_digit_list(const RunSummary& summary) {
    constexpr std::size_t SHOWN = 10;
    const auto& failures = summary.check_digit_failures;
    std::string line = "Coduri de verificat:";
    for (std::size_t i = 0; i < failures.size() && i < SHOWN; ++i) {
        line += (i == 0 ? " " : ", ") + failures[i].original;
    }
    if (failures.size() > SHOWN) {
        line += " și încă " + romanian_count(failures.size() - SHOWN);
    }
    return line;
}

// Returns the exit status: 3 when some codes got no answer, as the command line's bulk.
int run_bulk(std::istream& in, std::ostream& out, std::ostream& err, const EngineOptions& options) {
    const std::filesystem::path input =
        user_path(ask(in, out, "Introdu numele fișierului Excel (ex: cifuri.xlsx): "));
    const std::filesystem::path output = path_from_utf8(BULK_OUTPUT);
    // Re-checking last run's results is natural, and writing them would wipe the workbook.
    if (same_file(input, output)) {
        throw InputError("Fișierul ales este chiar " + std::string(BULK_OUTPUT) +
                         ", în care se scriu rezultatele, și ar fi înlocuit. Redenumește-l sau "
                         "mută-l în alt folder și încearcă din nou; nu am scris nimic.");
    }
    check_output_path(output);
    EngineOptions run_options = options;
    MenuObserver observer(out, err, options.observer);
    run_options.observer = &observer;
    // The menu's dialogue stays as it always was: every number is asked again.
    run_options.store.reuse = ReusePolicy::never;
    const ResultTable table = bulk_check(input, output, {}, run_options);
    observer.say_note();
    const RunSummary summary = summarize_results(table);
    std::string closing = bulk_closing_text(summary);
    if (const std::string counts = summary_text(summary); !counts.empty()) {
        closing += " " + counts;
    }
    out << closing << "\n";
    if (!summary.check_digit_failures.empty()) {
        out << check_digit_list(summary) << "\n";
    }
    if (observer.header_code()) {
        out << header_row_text(*observer.header_code()) << "\n";
    }
    out << "Rezultatele au fost salvate în " << BULK_OUTPUT << ".\n";
    return summary.unanswered() > 0 ? 3 : 0;
}

}  // namespace

int run_console_menu(std::istream& in, std::ostream& out, const EngineOptions& options,
                     std::ostream& err) {
    out << "1 - Verificare CIF unic\n";
    out << "2 - Verificare listă CIF-uri (Excel)\n";
    const std::string choice(trim_unicode(ask(in, out, "Alege opțiunea: ")));
    int status = 0;
    if (choice == "1") {
        run_single(in, out, err, options);
    } else if (choice == "2") {
        status = run_bulk(in, out, err, options);
    } else {
        out << "Opțiune invalidă.\n";
    }
    out << std::flush;
    return status;
}

}  // namespace anaf
