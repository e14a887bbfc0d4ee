// SPDX-License-Identifier: MIT
// The runs (single and bulk, each on a worker thread of its own) and the export.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include <anaf/columns.h>
#include <anaf/errors.h>
#include <anaf/run_summary.h>
#include <anaf/standing.h>
#include <anaf/status.h>
#include <anaf/workbook.h>
#include <anaf_front/texts.h>

#include "app_gui.h"
#include "gui_thread.h"
#include "proof.h"
#include "window_texts.h"

namespace anaf {

using texts::ERROR_TITLE;

namespace {

const QString SINGLE_FALLBACK = QStringLiteral("A apărut o eroare la verificarea single.");
const QString BULK_FALLBACK = QStringLiteral("A apărut o eroare la verificarea bulk.");
const QString EXPORT_FALLBACK = QStringLiteral(
    "Nu am putut salva fișierul. Închide fișierul dacă e deschis și încearcă din nou.");

std::filesystem::path to_fs_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString reuse_question(const ReuseOffer& offer) {
    return QStringLiteral(
               "%1 din %2 %3 deja verificate azi (ultima dată la %4). "
               "Folosesc aceste răspunsuri și verific doar restul?")
        .arg(QString::fromStdString(romanian_count(offer.reusable)))
        .arg(QString::fromStdString(codes_count(offer.total)))
        .arg(offer.reusable == 1 ? QStringLiteral("a fost") : QStringLiteral("au fost"))
        .arg(QString::fromStdString(offer.last_time));
}

// What a single check found, for the status line: the plain line and the company's standing
// when ANAF answered, else what the status means.
QString single_done_text(const ResultTable& table) {
    QString text = QStringLiteral("Single check finalizat.");
    if (const std::string standing = standing_text(table, 0); !standing.empty()) {
        text += u' ' + QString::fromStdString(standing) + u'.';
    }
    const CellValue cell = table.row_count() > 0 ? table.cell(0, columns::STATUS) : CellValue();
    const std::string found = cell.is_text() ? cell.as_text() : std::string();
    if (found != status::OK) {
        QString meaning;
        if (found == status::NOT_FOUND) {
            meaning = QStringLiteral("codul nu figurează la ANAF");
        } else if (found == status::CIF_INVALID) {
            meaning = QStringLiteral("codul nu conține un număr de CUI");
        } else if (found.starts_with(status::FARA_RASPUNS)) {
            meaning = QStringLiteral("ANAF nu a răspuns");
        } else if (found.starts_with(status::EROARE_FINALA)) {
            meaning = QStringLiteral("cererea a eșuat");
        }
        const QString word = QString::fromStdString(found);
        text = QStringLiteral("Single check finalizat: %1.")
                   .arg(meaning.isEmpty() ? word : meaning + QStringLiteral(" (") + word + u')');
    }
    if (!summarize_results(table).check_digit_failures.empty()) {
        text += QStringLiteral(" Codul are cifra de control greșită: verificați-l.");
    }
    return text;
}

QString bulk_done_text(const RunSummary& summary) {
    const std::string counts = summary_text(summary);
    const QString text = QString::fromStdString(bulk_closing_text(summary));
    return counts.empty() ? text : text + u' ' + QString::fromStdString(counts);
}

// The box after a run some of whose numbers fail the check digit: the first ten of them.
QString check_digit_box_text(const RunSummary& summary) {
    constexpr std::size_t SHOWN = 10;
    const auto& failures = summary.check_digit_failures;
    QString text = QString::fromStdString(check_digit_text(summary)) + QStringLiteral("\n");
    for (std::size_t i = 0; i < failures.size() && i < SHOWN; ++i) {
        text += QStringLiteral("\n") + QString::fromStdString(failures[i].original);
    }
    if (failures.size() > SHOWN) {
        text += QStringLiteral("\n… și încă ") +
                QString::fromStdString(romanian_count(failures.size() - SHOWN));
    }
    text += QStringLiteral(
        "\n\nUn cod care nu respectă cifra de control poate fi o dată sau un număr citit "
        "greșit din foaie și poate aparține altei firme.");
    const bool all_answered = std::all_of(failures.begin(), failures.end(),
                                          [](const CheckDigitFailure& f) { return f.answered; });
    return text + (all_answered ? QStringLiteral(
                                      " Codurile au fost verificate oricum: un număr mic de firme "
                                      "foarte vechi au coduri fără cifră de control validă.")
                                : QStringLiteral(" ANAF nu a răspuns pentru toate aceste coduri: "
                                                 "cele fără răspuns nu au fost verificate."));
}

// A run that could not use the answer store says so once, after its own final text.
QString with_store_note(const QString& status, const RunReport& store) {
    if (store.note.empty()) {
        return status;
    }
    return status + QStringLiteral(" ") + QString::fromStdString(store.note);
}

// A run that stopped asking says why after its summary, where the status line keeps it.
QString with_stop(const QString& status, const RunReport& report) {
    if (report.stopped.empty()) {
        return status;
    }
    return status + QStringLiteral(" ") + QString::fromStdString(report.stopped);
}

// A bulk run's status: its closing text, row 1 when it was a code taken as a header, the
// store's note, and why no change list could be made when the history was unreadable.
QString bulk_status(const RunSummary& summary, const RunReport& report, bool store_enabled) {
    QString status = bulk_done_text(summary);
    if (report.header_code) {
        status += u' ' + QString::fromStdString(header_row_text(*report.header_code));
    }
    status = with_store_note(status, report);
    if (store_enabled && report.changes && !report.changes->unreadable.empty()) {
        status += QStringLiteral(
                      " Istoricul răspunsurilor nu poate fi citit (%1): raportul de "
                      "modificări nu a fost făcut.")
                      .arg(QString::fromStdString(report.changes->unreadable));
    }
    return status;
}

// The body of a worker: its steps, the failure handling when a step fails, and the steps
// that come last in every case. A failure of the failure handling escapes after those last
// steps, towards the worker catch-all.
void run_steps(const std::function<void()>& steps,
               const std::function<void(std::exception_ptr)>& on_failure,
               const std::function<void()>& last) {
    std::exception_ptr escaped;
    try {
        steps();
    } catch (...) {
        try {
            on_failure(std::current_exception());
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    last();
    if (escaped) {
        std::rethrow_exception(escaped);
    }
}

// The report of a run, kept for the worker; the caller's observer (a test's) hears it too.
class ReportKeeper : public RunObserver {
  public:
    explicit ReportKeeper(RunObserver* caller) : caller_(caller) {}
    void on_finished(const RunReport& finished) override {
        report = finished;
        if (caller_ != nullptr) {
            caller_->on_finished(finished);
        }
    }
    RunReport report;

  protected:
    RunObserver* caller() const { return caller_; }

  private:
    RunObserver* caller_;
};

}  // namespace

// A run's table and every request it sent, for its proof.
struct RunProofData {
    ResultTable table;
    report::ProofRecorder recorder;  // its replies in files, removed with the last copy
    report::ProofRun run;
    std::size_t reused = 0;       // answers taken from the store: their replies are not here
    bool through_server = false;  // an office server asked ANAF: no reply is here
};

namespace {

// What a run keeps for its proof: made before the run, taken() after it.
class ProofKeeping {
  public:
    ProofKeeping(EngineOptions& options, const std::filesystem::path& folder)
        : options_(options), recorder_(report::ProofRecorder::spilling(made(folder))) {
        options.on_request = recorder_.observer();
    }
    std::shared_ptr<RunProofData> taken(const ResultTable& table, bool ledger,
                                        std::size_t reused) const {
        auto data = std::make_shared<RunProofData>();
        data->table = table;
        data->recorder = recorder_;
        const std::string date = options_.date.empty() ? today_date(options_.store) : options_.date;
        data->run = {options_.api_url, ledger ? std::string() : date};
        data->reused = reused;
        data->through_server = options_.asker != nullptr;
        return data;
    }

  private:
    // `folder` once it exists; none (the replies stay in memory) when it cannot be made.
    static std::filesystem::path made(const std::filesystem::path& folder) {
        std::error_code ec;
        if (folder.empty() || (!std::filesystem::create_directories(folder, ec) && ec)) {
            return {};
        }
        return folder;
    }

    const EngineOptions& options_;
    report::ProofRecorder recorder_;
};

}  // namespace

class AnafApp::BulkObserver final : public ReportKeeper {
  public:
    explicit BulkObserver(AnafApp& app) : ReportKeeper(app.options_.observer), app_(app) {}

    void on_batch(const BatchStart& batch) override {
        if (batch.index == 1) {
            gui_call(&app_, [&] {
                app_.set_status(QStringLiteral("Se verifică lotul 1 din %1...").arg(batch.total));
            });
        }
        if (caller() != nullptr) {
            caller()->on_batch(batch);
        } else {
            // A line per batch on standard output, as the console program writes it.
            std::cout << batch_line(batch) << std::endl;
        }
    }
    void on_progress(int current, int total, std::optional<ResultTable> partial) override {
        app_.update_progress_ui(current, total, std::move(partial));
    }
    bool hears_progress() const override { return true; }
    void on_notice(const std::string& sentence) override {
        gui_call(&app_, [&] { app_.set_status(QString::fromStdString(sentence)); });
        if (caller() != nullptr) {
            caller()->on_notice(sentence);
        }
    }
    void on_pause(const ServicePause& pause) override {
        gui_call(&app_, [&] { app_.show_pause(pause); });
        if (caller() != nullptr) {
            caller()->on_pause(pause);
        }
    }
    bool ask_reuse(const ReuseOffer& offer) override {
        return gui_call(&app_, [&] {
            return app_.dialogs_->question(&app_, QStringLiteral("Verificare bulk"),
                                           reuse_question(offer));
        });
    }

  private:
    AnafApp& app_;
};

void AnafApp::start_run(std::function<void()> worker) {
    start_worker(std::move(worker));
    // Set once the thread exists; its last step, which clears the flag, can only run on
    // this thread after we return.
    run_active_ = true;
}

// --- single run ---------------------------------------------------------------------------

void AnafApp::run_single() {
    if (run_active_) {
        return;  // a run has been started and its worker has not yet disabled the buttons
    }
    const QString text = cui_entry->text().trimmed();
    if (text.isEmpty()) {
        dialogs_->error(this, ERROR_TITLE, QStringLiteral("Introdu un CUI/CIF."));
        return;
    }
    start_run([this, input = text.toStdString()] { single_worker(input); });
}

void AnafApp::single_worker(const std::string& cif_input) {
    run_steps(
        [&] {
            gui_call(this, [this] { _disable_buttons(); });
            gui_call(this, [this] { set_status(QStringLiteral("Rulez verificarea single...")); });
            // An indeterminate QProgressBar animates by itself until it is made determinate.
            gui_call(this, [this] { set_progress_indeterminate(); });
            gui_call(this, [this] { last_proof_.reset(); });
            EngineOptions options = options_;
            ReportKeeper store(options_.observer);
            options.observer = &store;
            const ProofKeeping proof(options, proof_folder_);
            ResultTable table = single_check(CellValue(cif_input), options);
            auto proof_data = proof.taken(table, false, store.report.reused);
            gui_call(this, [&] { last_proof_ = std::move(proof_data); });
            const QString done = single_done_text(table);
            const StatusTone tone =
                standing_warns(table, 0) ? StatusTone::warning : StatusTone::plain;
            gui_call(this, [&] {
                results_df = std::move(table);
                results_input_.reset();
            });
            gui_call(this, [this] { _update_preview(); });
            gui_call(this, [this] { btn_export->setEnabled(true); });
            gui_call(this, [&] { set_status(with_store_note(done, store.report), tone); });
        },
        [&](std::exception_ptr failure) {
            gui_call(this, [&] { show_safe_error(ERROR_TITLE, failure, SINGLE_FALLBACK); });
            gui_call(this, [this] { set_status(QStringLiteral("Eroare.")); });
        },
        [&] {
            gui_call(this, [this] { set_progress_determinate(0); });
            gui_call(this, [this] { finish_run(); });
        });
}

// --- bulk run -----------------------------------------------------------------------------

void AnafApp::pick_file() {
    const QString path =
        dialogs_->open_file(this, QStringLiteral("Selectează fișierul Excel"),
                            QStringLiteral("Excel files (*.xlsx *.xls *.csv *.txt)"));
    if (!path.isEmpty()) {
        choose_file(path);
    }
}

void AnafApp::run_bulk() {
    if (run_active_) {
        return;
    }
    if (!bulk_input_path || bulk_input_path->isEmpty()) {
        dialogs_->error(this, ERROR_TITLE, QStringLiteral("Selectează întâi un fișier Excel."));
        return;
    }
    set_progress_determinate(0);
    start_run([this] { bulk_worker(); });
}

// The bar names the end of the pause until the batch is done.
void AnafApp::show_pause(const ServicePause& pause) {
    progress->setFormat(QStringLiteral("Pauză cerută de ANAF, până la %1")
                            .arg(QString::fromStdString(pause.until)));
    progress->setTextVisible(true);
    set_status(QString::fromStdString(pause.sentence));
}

void AnafApp::update_progress_ui(int current, int total, std::optional<ResultTable> partial_df) {
    gui_call(this, [&] { progress->setTextVisible(false); });
    gui_call(this, [&] { progress->setMaximum(total); });
    gui_call(this, [&] { progress->setValue(current); });
    gui_call(this, [&] {
        set_status(QStringLiteral("Procesez pachetul %1 din %2...").arg(current).arg(total));
    });
    if (partial_df) {
        gui_call(this, [&] { results_df = std::move(*partial_df); });
        // The one step a worker does not wait for; it shows whatever table is current then.
        gui_post(this, [this] { run_guarded(&AnafApp::_update_preview); });
    }
}

void AnafApp::bulk_worker() {
    run_steps(
        [&] {
            gui_call(this, [this] { _disable_buttons(); });
            // Busy from the click: reading a large workbook and ANAF's first answer can take
            // a while, and a still window looks frozen.
            gui_call(this, [this] { set_progress_indeterminate(); });
            gui_call(this, [this] { set_status(QStringLiteral("Se citește fișierul...")); });
            const QString path =
                gui_call(this, [this] { return bulk_input_path.value_or(QString()); });
            gui_call(this, [&] { forget_results(path); });
            gui_call(this, [this] { set_bulk_changes(std::nullopt); });
            gui_call(this, [this] { last_proof_.reset(); });
            const std::optional<std::string> ledger = ledger_column_of(path);
            EngineOptions options = options_;
            BulkObserver observer(*this);
            options.observer = &observer;
            // Answers this morning's interrupted run already got are offered back.
            options.store.reuse = ReusePolicy::ask;
            // Changes are reported between checks at today's date only.
            options.list_changes = !ledger;
            const ProofKeeping proof(options, proof_folder_);
            ResultTable table =
                ledger ? ledger_check(to_fs_path(path), *ledger, std::nullopt, {}, options)
                       : bulk_check(to_fs_path(path), std::nullopt, {}, options);
            RunReport& store = observer.report;
            auto proof_data = proof.taken(table, ledger.has_value(), store.reused);
            gui_call(this, [&] { last_proof_ = std::move(proof_data); });
            const RunSummary summary = summarize_results(table);
            const QString done =
                with_stop(bulk_status(summary, store, options_.store.enabled), store);
            gui_call(this, [&] { results_df = std::move(table); });
            gui_call(this, [&] { set_bulk_changes(std::move(store.changes)); });
            gui_call(this, [this] { _update_preview(); });
            gui_call(this, [this] { btn_export->setEnabled(true); });
            gui_call(this, [&] { set_status(done); });
            if (!summary.check_digit_failures.empty()) {
                gui_call(this, [&] {
                    dialogs_->warning(this, QStringLiteral("Verificați codurile"),
                                      check_digit_box_text(summary));
                });
            }
        },
        [&](std::exception_ptr failure) {
            gui_call(this, [&] { show_safe_error(ERROR_TITLE, failure, BULK_FALLBACK); });
            gui_call(this, [this] { set_status(QStringLiteral("Eroare.")); });
        },
        [&] {
            // A run that ended before its first report leaves the bar empty, as it found it.
            gui_call(this, [this] {
                if (progress->maximum() == 0) {
                    set_progress_determinate(0);
                }
            });
            gui_call(this, [this] { finish_run(); });
        });
}

std::optional<std::string> AnafApp::ledger_column_of(const QString& path) {
    std::optional<std::string> header = find_date_column(to_fs_path(path));
    if (!header) {
        return header;
    }
    const QString question = QStringLiteral("Verific fiecare cod la data din coloana «%1»?")
                                 .arg(QString::fromStdString(*header));
    const bool ledger = gui_call(this, [&] {
        return dialogs_->question(this, QStringLiteral("Verificare bulk"), question);
    });
    return ledger ? header : std::nullopt;
}

// --- export -------------------------------------------------------------------------------

// A save over the chosen input workbook would destroy the list the user is checking: the
// export and the change report both refuse it, and say so.
bool AnafApp::refuses_to_replace_input(const QString& path) {
    if (!bulk_input_path || !same_file(to_fs_path(path), to_fs_path(*bulk_input_path))) {
        return false;
    }
    dialogs_->error(this, ERROR_TITLE,
                    QStringLiteral("Fișierul ales este chiar fișierul de intrare al verificării "
                                   "bulk și ar fi înlocuit. Alege alt nume; nu am scris nimic."));
    return true;
}

void AnafApp::export_results() {
    if (!results_df || results_df->empty()) {
        dialogs_->warning(this, QStringLiteral("Atenție"),
                          QStringLiteral("Nu există rezultate de exportat."));
        return;
    }
    // The table of the moment of the click: a run started just before the click may still
    // replace the current table while the dialog is open.
    const ResultTable table = *results_df;
    const QString path = dialogs_->save_file(this, QStringLiteral("Salvează rezultatele"),
                                             QStringLiteral("Excel files (*.xlsx)"),
                                             QStringLiteral("xlsx"), export_name());
    if (path.isEmpty() || refuses_to_replace_input(path)) {
        return;
    }
    if (saved(path, [&](const std::filesystem::path& file) { write_workbook(table, file); })) {
        dialogs_->information(this, QStringLiteral("OK"),
                              QStringLiteral("Fișierul a fost salvat cu succes."));
    }
}

void AnafApp::forget_results(std::optional<QString> input) {
    results_df.reset();
    results_input_ = std::move(input);
    _update_preview();
    btn_export->setEnabled(false);
}

QString AnafApp::export_name() const {
    if (!results_input_) {
        return QStringLiteral("rezultat_single.xlsx");
    }
    const QFileInfo input(*results_input_);
    return input.dir().filePath(QStringLiteral("rezultat_%1.xlsx").arg(input.completeBaseName()));
}

bool AnafApp::saved(const QString& path,
                    const std::function<void(const std::filesystem::path&)>& write) {
    try {
        // The folder is tried first: a file that cannot be made there is told by the folder's
        // name, and a file already there is not touched.
        check_output_path(to_fs_path(path));
        write(to_fs_path(path));
    } catch (const Error& e) {
        const bool of_the_disk = e.kind() == ErrorKind::file_not_found ||
                                 e.kind() == ErrorKind::permission || e.kind() == ErrorKind::os;
        if (!of_the_disk) {
            show_safe_error(ERROR_TITLE, std::current_exception(), EXPORT_FALLBACK);
            return false;
        }
        dialogs_->error(this, ERROR_TITLE,
                        QString::fromStdString(e.what()) +
                            QStringLiteral(". Nu am schimbat niciun fișier; alegeți alt loc sau "
                                           "închideți fișierul dacă e deschis în alt program."));
        return false;
    } catch (...) {
        show_safe_error(ERROR_TITLE, std::current_exception(), EXPORT_FALLBACK);
        return false;
    }
    return true;
}

void AnafApp::save_changes() {
    if (!bulk_changes) {
        return;
    }
    // As with export: the list of the click, whatever a run started meanwhile does.
    const ChangeList changes = *bulk_changes;
    const QString path = dialogs_->save_file(
        this, QStringLiteral("Salvează modificările"), QStringLiteral("Excel files (*.xlsx)"),
        QStringLiteral("xlsx"), QStringLiteral("modificari_cif.xlsx"));
    if (path.isEmpty() || refuses_to_replace_input(path)) {
        return;
    }
    if (!saved(path,
               [&](const std::filesystem::path& file) { write_change_report(changes, file); })) {
        return;
    }
    set_status(QString::fromStdString(change_summary(changes)));
    dialogs_->information(this, QStringLiteral("OK"),
                          QStringLiteral("Fișierul a fost salvat cu succes."));
}

void AnafApp::save_proof() {
    // The proof of the click's moment, whatever a run started meanwhile does.
    const std::shared_ptr<const RunProofData> proof = last_proof_;
    if (!proof) {
        return;
    }
    if (proof->through_server) {
        dialogs_->warning(this, QStringLiteral("Atenție"),
                          QStringLiteral("Verificarea a trecut prin serverul de birou: "
                                         "răspunsurile ANAF au ajuns la server, nu aici, așa că "
                                         "nu există o dovadă de salvat."));
        return;
    }
    if (proof->reused > 0) {
        dialogs_->warning(
            this, QStringLiteral("Atenție"),
            QStringLiteral("Unele coduri au luat răspunsurile verificărilor de azi, nu ale "
                           "acesteia: dovada ține doar ce a răspuns ANAF acum. Rulați din nou "
                           "verificarea și răspundeți Nu la întrebarea despre răspunsurile de "
                           "azi."));
        return;
    }
    const QString path = dialogs_->save_file(this, QStringLiteral("Salvează dovada"),
                                             QStringLiteral("Arhivă zip (*.zip)"),
                                             QStringLiteral("zip"), QStringLiteral("dovada.zip"));
    if (path.isEmpty() || refuses_to_replace_input(path)) {
        return;
    }
    set_status(QStringLiteral("Se scrie dovada..."));
    try {
        report::write_proof(to_fs_path(path), proof->table, proof->recorder.requests(), proof->run);
    } catch (...) {
        show_safe_error(ERROR_TITLE, std::current_exception(), EXPORT_FALLBACK);
        set_status(QStringLiteral("Dovada nu a fost salvată."));
        return;
    }
    set_status(QStringLiteral("Dovadă salvată: %1").arg(path));
    dialogs_->information(this, QStringLiteral("OK"),
                          QStringLiteral("Dovada a fost salvată cu succes."));
}

}  // namespace anaf
