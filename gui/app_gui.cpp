// SPDX-License-Identifier: MIT
#include "app_gui.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <anaf/columns.h>
#include <string_view>

#include <anaf/columns.h>

#include <anaf/version.h>

#include "gui_thread.h"
#include "safe_error.h"
#include "window_texts.h"

// The icon lives in a static library, whose resources must be registered by hand.
static void init_gui_resources() {
    Q_INIT_RESOURCE(gui);
}

namespace anaf {

using texts::ERROR_TITLE;

namespace {

constexpr int PREVIEW_ROWS = 10;

AnafApp* current_window = nullptr;

// The one local workbook (or CSV/text list) in a drag, or an empty text.
bool readable_suffix(const QString& suffix) {
    return suffix == u"xlsx" || suffix == u"xls" || suffix == u"csv" || suffix == u"txt";
}

QString dragged_workbook(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) {
        return {};
    }
    const QUrl url = mime->urls().constFirst();
    const QString suffix = QFileInfo(url.fileName()).suffix().toLower();
    if (!url.isLocalFile() || !readable_suffix(suffix)) {
        return {};
    }
    return url.toLocalFile();
}

}  // namespace

AnafApp::AnafApp(EngineOptions options, std::shared_ptr<Dialogs> dialogs)
    : options_(std::move(options)), dialogs_(std::move(dialogs)) {
    init_gui_resources();
    setWindowTitle(QStringLiteral("Verificare CIF ANAF - TVA"));
    // The version, where it does not touch the window's own texts: hovering the window.
    setToolTip(QStringLiteral("verificare-cif %1").arg(QString::fromUtf8(kVersion)));
    setWindowIcon(QIcon(QStringLiteral(":/icons/verificare-cif.png")));
    resize(820, 460);
    setAcceptDrops(true);
    _build_ui();
    cui_entry->installEventFilter(this);
    txt_preview->viewport()->installEventFilter(this);
    current_window = this;
    std::error_code ec;
    proof_folder_ = std::filesystem::temp_directory_path(ec);
    if (!proof_folder_.empty()) {
        proof_folder_ /= "verificare-cif-" + std::to_string(QCoreApplication::applicationPid()) +
                         "-" + std::to_string(std::random_device()());
    }
    // The program leaves with _Exit and this window is never destroyed: the replies its runs
    // keep for their proofs (the last run's, and a run cut short by closing) go when the
    // event loop ends.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { remove_kept_replies(); });
    }
}

AnafApp::~AnafApp() {
    if (current_window == this) {
        current_window = nullptr;
    }
    remove_kept_replies();
}

void AnafApp::remove_kept_replies() {
    last_proof_.reset();
    std::error_code ec;
    std::filesystem::remove_all(proof_folder_, ec);
}

AnafApp* AnafApp::current() {
    return current_window;
}

void AnafApp::run_guarded(void (AnafApp::*command)()) {
    try {
        (this->*command)();
    } catch (...) {
        report_callback_exception(std::current_exception());
    }
}

void AnafApp::report_callback_exception(std::exception_ptr /*failure*/) {
    dialogs_->error(this, ERROR_TITLE, texts::APP_CATCH_ALL);
}

void AnafApp::set_status(const QString& text, StatusTone tone) {
    status->setText(text);
    status->setStyleSheet(
        tone == StatusTone::warning
            ? QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(STATUS_WARNING_COLOUR))
            : QString());
    emit status_changed(text);
    // Put the text on screen now, even when a worker's next step keeps us busy.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    status->repaint();
}

void AnafApp::show_safe_error(const QString& title, std::exception_ptr failure,
                              const QString& fallback) {
    dialogs_->error(this, title, safe_error_text(failure, fallback));
}

namespace {

// A very long name would push the status out of view.
constexpr int PREVIEW_NAME_CHARS = 40;

CellValue shown_cell(const ColumnName& column, CellView cell) {
    if (!(column == columns::DENUMIRE) || !cell.is_text()) {
        return cell.value();
    }
    const QString name =
        QString::fromUtf8(cell.as_text().data(), static_cast<qsizetype>(cell.as_text().size()));
    if (name.size() <= PREVIEW_NAME_CHARS) {
        return cell.value();
    }
    return (name.left(PREVIEW_NAME_CHARS - 1) + u'…').toStdString();
}

}  // namespace

void AnafApp::_update_preview() {
    txt_preview->clear();
    if (!results_df || results_df->empty()) {
        return;
    }
    // The number asked stands first when the code as given is not there (a partial table),
    // so that every status can be told apart.
    const std::string_view code_column =
        results_df->has_column(columns::CIF_ORIGINAL) ? columns::CIF_ORIGINAL : columns::CIF;
    std::vector<ColumnName> shown;
    for (const std::string_view name : {code_column, columns::DENUMIRE, columns::STATUS}) {
        if (results_df->has_column(name)) {
            shown.emplace_back(name);
        }
    }
    const ResultTable head = results_df->select(shown).head(PREVIEW_ROWS);
    std::vector<ResultRow> rows;
    std::vector<CellView> cells;
    for (std::size_t i = 0; i < head.row_count(); ++i) {
        head.row_cells(i, cells);
        ResultRow row;
        for (std::size_t c = 0; c < shown.size(); ++c) {
            row.append(shown[c], shown_cell(shown[c], cells[c]));
        }
        rows.push_back(std::move(row));
    }
    const std::string text = ResultTable::from_rows(std::move(rows)).to_text();
    txt_preview->insertPlainText(QString::fromStdString(text));
}

void AnafApp::_disable_buttons() {
    btn_single->setEnabled(false);
    btn_pick->setEnabled(false);
    btn_bulk->setEnabled(false);
    btn_export->setEnabled(false);
    btn_changes->setEnabled(false);
    btn_proof->setEnabled(false);
}

void AnafApp::_enable_buttons() {
    btn_single->setEnabled(true);
    btn_pick->setEnabled(true);
    btn_bulk->setEnabled(true);
    if (results_df && !results_df->empty()) {
        btn_export->setEnabled(true);
    }
    btn_changes->setEnabled(bulk_changes.has_value());
    btn_proof->setEnabled(last_proof_ != nullptr);
}

void AnafApp::set_bulk_changes(std::optional<ChangeList> changes) {
    // Nothing to show without an earlier answer to compare with, or without a history at all.
    if (changes && (!changes->unreadable.empty() ||
                    (changes->codes_compared == 0 && changes->changes.empty() &&
                     changes->unanswered.empty()))) {
        changes.reset();
    }
    bulk_changes = std::move(changes);
    if (bulk_changes) {
        btn_changes->setText(
            QStringLiteral("Modificări (%1)...").arg(bulk_changes->changes.size()));
        btn_changes->setToolTip(QString::fromStdString(change_summary(*bulk_changes)));
    } else {
        btn_changes->setText(QStringLiteral("Modificări..."));
        btn_changes->setToolTip(QString());
    }
}

void AnafApp::set_progress_indeterminate() {
    if (progress->maximum() != 0 || progress->minimum() != 0) {
        progress_maximum_ = progress->maximum();
    }
    progress->setRange(0, 0);
}

void AnafApp::set_progress_determinate(int value) {
    if (progress->maximum() == 0 && progress->minimum() == 0) {
        progress->setRange(0, progress_maximum_);
    }
    progress->setValue(value);
}

void AnafApp::finish_run() {
    run_active_ = false;
    _enable_buttons();
}

void AnafApp::choose_file(const QString& path) {
    bulk_input_path = path;
    // A long name is shortened in the middle, where its end (often a date) and its extension
    // stay readable; the tooltip holds the whole path.
    constexpr int NAME_CHARS = 48;
    const QString name = QFileInfo(path).fileName();
    const QFontMetrics metrics = lbl_file->fontMetrics();
    lbl_file->setText(
        QStringLiteral("Fișier: ") +
        metrics.elidedText(name, Qt::ElideMiddle, metrics.averageCharWidth() * NAME_CHARS));
    lbl_file->setToolTip(QDir::toNativeSeparators(path));
}

void AnafApp::closeEvent(QCloseEvent* event) {
    if (run_active_ &&
        !dialogs_->question(this, QStringLiteral("Verificare în curs"), texts::CLOSE_DURING_RUN)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// --- drag and drop ------------------------------------------------------------------------

void AnafApp::dragEnterEvent(QDragEnterEvent* event) {
    handle_workbook_drag(event);
}

void AnafApp::dropEvent(QDropEvent* event) {
    handle_workbook_drag(event);
}

bool AnafApp::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) &&
        handle_workbook_drag(static_cast<QDropEvent*>(event))) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool AnafApp::handle_workbook_drag(QDropEvent* event) {
    const QString path = dragged_workbook(event->mimeData());
    if (path.isEmpty()) {
        return false;
    }
    // While a run is under way nothing can be chosen.
    if (!btn_pick->isEnabled()) {
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        choose_file(path);
    }
    event->acceptProposedAction();
    return true;
}

// --- worker catch-all ---------------------------------------------------------------------

void install_thread_exception_hook() {
    set_thread_excepthook([](std::exception_ptr /*failure*/) {
        gui_call(QCoreApplication::instance(), [] {
            AnafApp* window = AnafApp::current();
            if (window == nullptr) {
                throw std::runtime_error("no window to report to");
            }
            window->dialogs().error(window, ERROR_TITLE, texts::WORKER_CATCH_ALL);
        });
    });
}

}  // namespace anaf
