// SPDX-License-Identifier: MIT
// The desktop window: a single check, a bulk check of a workbook, the preview of the current
// result table and its export.
#pragma once

#include <QMainWindow>
#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <anaf/changes.h>
#include <anaf/checks.h>
#include <anaf/result_table.h>
#include <anaf/run_observer.h>

#include "dialogs.h"
#include "safe_error.h"

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace anaf {

struct RunProofData;  // a run's table and requests, for its proof (app_gui_runs.cpp)

class AnafApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit AnafApp(EngineOptions options = {},
                     std::shared_ptr<Dialogs> dialogs = make_qt_dialogs());
    ~AnafApp() override;

    // The window that the catch-alls report to: the one constructed last and still alive.
    // Read it on the GUI thread only.
    static AnafApp* current();

    // Called by Application::notify when a failure escapes an event handler or a queued
    // call; the failure itself is not shown.
    void report_callback_exception(std::exception_ptr failure);
    // Runs a command of the window, handing a failure to report_callback_exception here
    // rather than letting it unwind through the toolkit's frames (notify stays the last net).
    void run_guarded(void (AnafApp::*command)());

    // A warning tone shows the line in the warning colour (a company to look at twice);
    // every other text goes back to the plain colour.
    enum class StatusTone { plain, warning };
    static constexpr const char* STATUS_WARNING_COLOUR = "#b3261e";
    void set_status(const QString& text, StatusTone tone = StatusTone::plain);
    void show_safe_error(const QString& title, std::exception_ptr failure = nullptr,
                         const QString& fallback = DEFAULT_ERROR_FALLBACK);

    void pick_file();
    void run_single();
    void run_bulk();
    void export_results();
    // Saves what changed since the earlier answers of the last bulk run's codes.
    void save_changes();
    // Saves the proof of the last run (its replies, manifest and PDF) as a zip.
    void save_proof();

    // True, after telling the user, when `path` is the chosen input workbook.
    bool refuses_to_replace_input(const QString& path);

    void _update_preview();
    void _disable_buttons();
    void _enable_buttons();

    // Chooses a workbook as the file picker does (also used for a dropped file).
    void choose_file(const QString& path);
    // True from the click that starts a run until the run's worker has taken its last step.
    bool run_active() const { return run_active_; }
    Dialogs& dialogs() { return *dialogs_; }

    std::optional<QString> bulk_input_path;
    std::optional<ResultTable> results_df;
    // The changes of the last bulk run; none before one, or when none of its codes had an
    // earlier answer in the store.
    std::optional<ChangeList> bulk_changes;

  signals:
    // Every text that set_status puts on the status line, in order.
    void status_changed(const QString& text);

  protected:
    // Closing while a run is under way asks first; the answers so far stay in the history.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The entry and the preview take drops of text; a dragged workbook is the window's.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Answers a drag of one workbook, wherever it is over the window; false for other drags.
    bool handle_workbook_drag(QDropEvent* event);

    void _build_ui();
    QWidget* build_single_frame();
    QWidget* build_bulk_frame();
    QWidget* build_progress_frame();
    QWidget* build_export_frame();
    QWidget* build_preview_frame();

    // What a bulk run tells the window, on its worker thread.
    class BulkObserver;

    // Starts `worker` on a thread of its own; the window is busy until its last step.
    void start_run(std::function<void()> worker);
    void single_worker(const std::string& cif_input);
    void bulk_worker();
    void update_progress_ui(int current, int total, std::optional<ResultTable> partial_df);
    void show_pause(const ServicePause& pause);
    void finish_run();
    void set_bulk_changes(std::optional<ChangeList> changes);
    // Whether the bulk run of `path` asks each row at its invoice's date: the header of a
    // date column, when the workbook has one and the user says so. Called on the worker.
    std::optional<std::string> ledger_column_of(const QString& path);
    // The results of the run about to start replace the current ones from its first step:
    // a run that fails early leaves none of another list's results behind.
    void forget_results(std::optional<QString> input);
    // The name export offers: rezultat_<list name>.xlsx beside the list, or for a single
    // check rezultat_single.xlsx.
    QString export_name() const;
    // Checks the folder of `path`, then writes it; false, after telling the user (the folder
    // named, in Romanian), when either failed. A failed write leaves the old file.
    bool saved(const QString& path, const std::function<void(const std::filesystem::path&)>& write);

    // The bar's two modes. Qt shows an indeterminate bar as a range of 0..0, so the maximum
    // is kept aside meanwhile and comes back with the determinate mode.
    void set_progress_indeterminate();
    void set_progress_determinate(int value);

    // Each has its own name as object name (findChild<QPushButton*>("btn_single")).
    QLineEdit* cui_entry = nullptr;
    QPushButton* btn_single = nullptr;
    QLabel* lbl_file = nullptr;
    QPushButton* btn_pick = nullptr;
    QPushButton* btn_bulk = nullptr;
    QPushButton* btn_changes = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QPushButton* btn_export = nullptr;
    QPushButton* btn_proof = nullptr;
    QPlainTextEdit* txt_preview = nullptr;

    EngineOptions options_;
    std::shared_ptr<Dialogs> dialogs_;
    // What the last run that went through received, for "Salvează dovada...".
    std::shared_ptr<const RunProofData> last_proof_;
    // Where this window's runs keep their replies while they last.
    std::filesystem::path proof_folder_;
    void remove_kept_replies();
    bool run_active_ = false;
    // The workbook whose run made the current results; none for a single check's.
    std::optional<QString> results_input_;
    int progress_maximum_ = 100;
};

// Makes failures that escape a worker show "A apărut o eroare neașteptată în timpul
// procesării." on the current window.
void install_thread_exception_hook();

}  // namespace anaf
