// SPDX-License-Identifier: MIT
// The window's runs against the fake ANAF service, driven through its buttons: single runs,
// bulk runs with their progress, export, the worker catch-all and closing during a run.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include <anaf/workbook.h>

#include "app_gui.h"
#include "application.h"
#include "fake_anaf_service.h"
#include "gui_test_support.h"
#include "scratch_dir.h"

namespace anaf::test {

namespace {

// Tests compare these as whole boxes, kind, title and text together, so a reworded message in the
// window breaks the comparison here.
const Box SINGLE_FAILED{"error", "Eroare", "A apărut o eroare la verificarea single."};
const Box BULK_FAILED{"error", "Eroare", "A apărut o eroare la verificarea bulk."};
const Box SAVED{"information", "OK", "Fișierul a fost salvat cu succes."};

// The window at one moment, as the user sees it.
struct Seen {
    // look_at fills these fields by position, so the order here and the order of its initialisers
    // must change together.
    QString status;
    bool any_run_button = false;  // btn_single, btn_pick or btn_bulk enabled
    bool export_enabled = false;
    bool bar_busy = false;  // indeterminate
    int bar_value = 0;
    int bar_maximum = 0;
};

// Reads the widgets directly, so it gives a true picture only at the moment of the call. Tests
// call it from signal handlers and dialog hooks to catch states that are gone once the run ends. A
// QProgressBar whose minimum and maximum are both 0 is Qt's indeterminate bar, and that is what
// bar_busy reports.
Seen look_at(const AnafApp& w) {
    return {
        ui(w).status->text(),
        ui(w).btn_single->isEnabled() || ui(w).btn_pick->isEnabled() || ui(w).btn_bulk->isEnabled(),
        ui(w).btn_export->isEnabled(),
        ui(w).progress->minimum() == 0 && ui(w).progress->maximum() == 0,
        ui(w).progress->value(),
        ui(w).progress->maximum()};
}

// Calls `on_change` each time the widget is enabled or disabled, at that very moment.
class EnabledWatch : public QObject {
  public:
    // QWidget has no signal for being enabled or disabled, so the watch installs itself as an
    // event filter and looks for EnabledChange. Qt drops a filter object when it is destroyed, so
    // a watch may live on the stack of a test while the widget lives on.
    EnabledWatch(QWidget* widget, std::function<void()> on_change)
        : on_change_(std::move(on_change)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            on_change_();
        }
        // Returning false passes the event on, so the widget still reacts to the change as it
        // would without the watch.
        return false;
    }

  private:
    std::function<void()> on_change_;
};

// Gives n consecutive codes from RO1000 on: n = 250 ends at RO1249. Of ten neighbours that differ
// just in the last digit, exactly one has the right check digit, so 250 codes hold 25 good ones
// and 225 bad ones. The counts in the expected messages rest on this.
std::vector<std::string> numbered_codes(int n) {
    std::vector<std::string> codes;
    for (int i = 0; i < n; ++i) {
        codes.push_back("RO" + std::to_string(1000 + i));
    }
    return codes;
}

// 123 and most of RO1000..RO1249 fail the CUI check digit; the numbers still go to ANAF, whose
// plain record pays VAT, is active and is in RO e-Factura.
const QString SINGLE_123_DONE = QStringLiteral(
    "Single check finalizat. Plătitor TVA: DA, TVA la încasare: NU, Inactiv: NU, Split TVA: NU, "
    "e-Factura: DA. Codul are cifra de control greșită: verificați-l.");

// A widget that was not yet shown may not have its style applied. Polishing it first makes the
// palette hold the colour the user would see, also in tests that never show the window.
QColor status_colour(AnafApp& w) {
    ui(w).status->ensurePolished();
    return ui(w).status->palette().color(QPalette::WindowText);
}

// The boxes of a run apart from the one that lists codes failing the check digit.
std::vector<Box> other_boxes(const std::vector<Box>& boxes) {
    // Codes from numbered_codes bring up the check-digit box in ordinary runs. Filtering it out by
    // its title lets a test demand that nothing else was reported, whatever that box says.
    std::vector<Box> out;
    for (const Box& b : boxes) {
        if (b.title != QStringLiteral("Verificați codurile")) {
            out.push_back(b);
        }
    }
    return out;
}

// Turns each string into a text cell, so a list of codes can be compared with what
// read_input_workbook returns.
std::vector<CellValue> texts(const std::vector<std::string>& codes) {
    return {codes.begin(), codes.end()};
}

}  // namespace

// QTest calls each private slot as a test, with init before it and cleanup after it. A slot whose
// name ends in _data is not a test: it supplies the rows for the slot named without that ending,
// which then runs once for each row.
class TestRuns : public QObject {
    Q_OBJECT

  private slots:
    // Everything is built anew for each test and each data row, so request counts, recorded boxes
    // and files never carry over. A test that needs other options replaces `window` with its own.
    void init() {
        fake = std::make_unique<FakeAnafService>();
        dialogs = std::make_shared<ScriptedDialogs>();
        window = std::make_unique<AnafApp>(fast_options(fake->url()), dialogs);
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
    }
    void cleanup() {
        // The window goes before the fake service, so the service it was given outlives it. The
        // dialogs and the folder stay until the next init replaces them.
        window.reset();
        fake.reset();
    }

    void single_run_succeeds_and_exports() {
        AnafApp& w = *window;
        std::vector<Seen> at_status;
        // A single run sends two statuses, one at its start and one at its end, so this list gets
        // two entries. The handler also overwrites the entry field: the run must go on with the
        // code it read at the click and not read the field again.
        connect(&w, &AnafApp::status_changed, &w, [&] {
            at_status.push_back(look_at(w));
            ui(w).cui_entry->setText(QStringLiteral("999"));  // typed while the run is under way
        });
        ui(w).cui_entry->setText(QStringLiteral("  RO 123  "));
        ui(w).btn_single->click();
        // The run counts as active as soon as click() returns, before the event loop has turned.
        // The waits for !run_active() in the other tests rely on this: otherwise they could pass
        // before the run had begun.
        QVERIFY(w.run_active());
        // The QTRY macros keep the event loop turning while they wait, which lets the worker's
        // calls into the window be carried out. A plain blocking wait would hold them up.
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        QCOMPARE(fake->request_count(), std::size_t{1});
        // From "  RO 123  " the service gets the bare number 123, while CIF_Original keeps the
        // text with just its outer spaces removed, "RO 123". The 999 typed during the run appears
        // nowhere.
        QCOMPARE(fake->requests()[0].cuis, (std::vector<std::int64_t>{123}));
        QVERIFY(w.results_df && w.results_df->row_count() == 1);
        QCOMPARE(w.results_df->cell(0, "CIF_Original"), CellValue("RO 123"));
        QCOMPARE(w.results_df->cell(0, "CIF_Curat"), CellValue(123));
        QCOMPARE(w.results_df->cell(0, "Status"), CellValue("OK"));
        const QString preview = ui(w).txt_preview->toPlainText();
        QCOMPARE(preview_header(preview), (QStringList{"CIF_Original", "Denumire", "Status"}));
        QCOMPARE(preview_lines(preview).size(), 2);
        QVERIFY(preview_lines(preview)[1].startsWith(QStringLiteral("RO 123 ")));

        // While running: buttons off, bar busy; success enables export before the end.
        QCOMPARE(at_status.size(), std::size_t{2});
        QCOMPARE(at_status[0].status, QStringLiteral("Rulez verificarea single..."));
        QVERIFY(!at_status[0].any_run_button && !at_status[0].export_enabled);
        QVERIFY(!at_status[0].bar_busy);  // the status comes before the bar starts moving
        // 123 is a number ANAF knows here, but it fails the CUI check digit.
        QCOMPARE(at_status[1].status, SINGLE_123_DONE);
        QVERIFY(at_status[1].bar_busy && at_status[1].export_enabled);
        QVERIFY(!at_status[1].any_run_button);
        const Seen end = look_at(w);
        // After a single run in a fresh window the bar is back at 0 of 100. A bulk run leaves its
        // own maximum behind, as bar_and_status_across_runs shows.
        QVERIFY(!end.bar_busy && end.bar_value == 0 && end.bar_maximum == 100);
        QVERIFY(end.any_run_button && end.export_enabled);
        QVERIFY(dialogs->boxes.empty());

        const QString target = temp->filePath(QStringLiteral("unu.xlsx"));
        // save_answers holds the file names the scripted save dialog gives back, one for each time
        // it is asked.
        dialogs->save_answers = {target};
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes, std::vector<Box>{SAVED});
        QCOMPARE(dialogs->save_requests.at(0).title, QStringLiteral("Salvează rezultatele"));
        QCOMPARE(dialogs->save_requests.at(0).filter, QStringLiteral("Excel files (*.xlsx)"));
        QCOMPARE(dialogs->save_requests.at(0).default_suffix, QStringLiteral("xlsx"));
        // Reading the export back as an input list yields the code as the user wrote it, "RO 123"
        // and not 123, so an exported file can serve as the next list.
        QCOMPARE(read_input_workbook(target.toStdString()),
                 (std::vector<CellValue>{CellValue("RO 123")}));
        // The export reports through its box alone; the status line still tells the result of the
        // check.
        QCOMPARE(ui(w).status->text(), SINGLE_123_DONE);
    }

    // An inactive company, or one that does not pay VAT, turns the status line to the warning
    // colour; the next ordinary check turns it back.
    void company_to_look_at_twice_shows_in_the_warning_colour() {
        AnafApp& w = *window;
        const QColor warning = QColor::fromString(QLatin1String(AnafApp::STATUS_WARNING_COLOUR));
        // The colour is taken before the first run and serves as the reference for "ordinary". The
        // check that it differs from the warning colour keeps the comparisons below from passing
        // for nothing.
        const QColor plain = status_colour(w);
        QVERIFY(plain != warning);
        // The edit changes the fake's record for this one number; the company is then reported as
        // inactive though it still pays VAT. The second edit does the opposite for 1014, so each
        // reason for the warning is tried alone.
        fake->set_record_edit(
            14399840, [](nlohmann::json& r) { r["stare_inactiv"]["statusInactivi"] = true; });
        fake->set_record_edit(
            1014, [](nlohmann::json& r) { r["inregistrare_scop_Tva"]["scpTVA"] = false; });
        // The order matters: the plain case stands between two warnings, so it proves that the
        // colour is taken back, and the third that it can be set again. All three codes pass the
        // check digit, which keeps the check-digit sentence out of the expected texts.
        const struct {
            const char* code;
            QString status;
            bool warns;  // inactive, or not paying VAT
        } cases[] = {
            {"RO14399840",
             QStringLiteral("Single check finalizat. Plătitor TVA: DA, TVA la încasare: NU, "
                            "Inactiv: DA, Split TVA: NU, e-Factura: DA."),
             true},
            {"1022",
             QStringLiteral("Single check finalizat. Plătitor TVA: DA, TVA la încasare: NU, "
                            "Inactiv: NU, Split TVA: NU, e-Factura: DA."),
             false},
            {"1014",
             QStringLiteral("Single check finalizat. Plătitor TVA: NU, TVA la încasare: NU, "
                            "Inactiv: NU, Split TVA: NU, e-Factura: DA."),
             true},
        };
        for (const auto& c : cases) {
            ui(w).cui_entry->setText(QString::fromLatin1(c.code));
            ui(w).btn_single->click();
            QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
            QCOMPARE(ui(w).status->text(), c.status);
            QCOMPARE(status_colour(w) == warning, c.warns);
            // Not being the warning colour is not enough: the line must return to exactly the
            // colour it had before the first run.
            if (!c.warns) {
                QCOMPARE(status_colour(w), plain);
            }
        }
    }

    void invalid_code_then_failing_check_keeps_the_earlier_table() {
        AnafApp& w = *window;
        ui(w).cui_entry->setText(QStringLiteral("abc"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        // "abc" has no digits, so the run ends without asking the service. It still counts as
        // finished: it leaves a table of one CIF_INVALID row that can be exported.
        QCOMPARE(fake->request_count(), std::size_t{0});
        QCOMPARE(w.results_df->cell(0, "Status"), CellValue("CIF_INVALID"));
        QCOMPARE(ui(w).status->text(),
                 QStringLiteral(
                     "Single check finalizat: codul nu conține un număr de CUI (CIF_INVALID)."));
        const QString preview = ui(w).txt_preview->toPlainText();
        // The preview leaves out Denumire here, since no answer supplied a name; a run with an
        // answer shows three columns.
        QCOMPARE(preview_header(preview), (QStringList{"CIF_Original", "Status"}));
        QVERIFY(ui(w).btn_export->isEnabled());

        fake->push_reply(json_reply("[]"));  // JSON, but not the object the service promises
        std::optional<Seen> while_box_open;
        // The hook runs while the box is open, which is the one moment to see that the error is
        // told before the run winds down: the status still says it is running, the bar still moves
        // and the buttons are still off.
        dialogs->on_box = [&](const Box&) { while_box_open = look_at(w); };
        ui(w).cui_entry->setText(QStringLiteral("456"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        QCOMPARE(dialogs->boxes, std::vector<Box>{SINGLE_FAILED});
        QVERIFY(while_box_open);
        QCOMPARE(while_box_open->status, QStringLiteral("Rulez verificarea single..."));
        QVERIFY(while_box_open->bar_busy && !while_box_open->any_run_button);
        QCOMPARE(ui(w).status->text(), QStringLiteral("Eroare."));
        // The failed check of 456 must not touch the table of "abc": data, preview and export all
        // stay with the last run that finished.
        QCOMPARE(w.results_df->cell(0, "CIF_Original"), CellValue("abc"));
        QCOMPARE(ui(w).txt_preview->toPlainText(), preview);
        QVERIFY(ui(w).btn_export->isEnabled() && ui(w).btn_single->isEnabled());
        QVERIFY(!look_at(w).bar_busy && ui(w).progress->value() == 0);
    }

    void failing_first_run_leaves_export_disabled() {
        AnafApp& w = *window;
        // A JSON string is valid JSON but not an object, so the run fails just as it does on an
        // array. With no earlier table there is nothing to keep, and results_df stays empty.
        fake->push_reply(json_reply("\"text\""));
        ui(w).cui_entry->setText(QStringLiteral("789"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QCOMPARE(dialogs->boxes, std::vector<Box>{SINGLE_FAILED});
        QVERIFY(!w.results_df);
        QVERIFY(!ui(w).btn_export->isEnabled() && ui(w).btn_single->isEnabled());
    }

    // With no listener of its own, the window writes each batch's line to standard output.
    void bulk_run_writes_its_batch_lines_to_standard_output() {
        EngineOptions options = fast_options(fake->url());
        // Without an observer the window falls back to its own line for each batch. Options are
        // handed over at construction, so this test builds its own window instead of changing the
        // one from init.
        options.observer = nullptr;
        AnafApp w(options, dialogs);
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        // Three rows but two numbers: "RO 18" and "18" are the same one, so the line must say 2
        // CIF-uri.
        write_code_column(input, {"RO 18", "19", "18"});
        w.choose_file(QString::fromStdString(input.string()));
        std::ostringstream captured;
        // The buffer is swapped before the click and put back after the run is over, so the
        // captured text holds all that the run prints and the comparison can demand exactly one
        // line.
        std::streambuf* const standard = std::cout.rdbuf(captured.rdbuf());
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        std::cout.rdbuf(standard);
        QCOMPARE(captured.str(), std::string("Batch 1/1: 2 CIF-uri\n"));
    }

    void second_click_before_the_worker_starts_runs_nothing() {
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        write_code_column(input, {"111"});
        // A list is chosen beforehand so that the bulk click below has something to run; otherwise
        // its doing nothing would prove little.
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).cui_entry->setText(QStringLiteral("123"));
        QSignalSpy statuses(&w, &AnafApp::status_changed);
        ui(w).btn_single->click();
        // The buttons are still enabled here, because the worker's first step is what turns them
        // off. The window must drop these clicks itself while a run is active. One request and two
        // statuses show that a single run took place.
        ui(w).btn_single->click();
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QCOMPARE(fake->request_count(), std::size_t{1});
        QCOMPARE(statuses.count(), 2);
        QVERIFY(dialogs->boxes.empty());
    }

    void bulk_run_of_250_codes_reports_three_batches_then_exports() {
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri 250.xlsx";
        const std::vector<std::string> codes = numbered_codes(250);
        write_code_column(input, codes);
        // open_answers plays the user's choice in the file dialog, so this test takes the path
        // through btn_pick, where others call choose_file directly.
        dialogs->open_answers = {QString::fromStdString(input.string())};
        ui(w).btn_pick->click();
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: coduri 250.xlsx"));

        QSignalSpy values(ui(w).progress, &QProgressBar::valueChanged);
        QSignalSpy statuses(&w, &AnafApp::status_changed);
        std::vector<int> maxima;
        // The maximum is noted together with each status, so the two lists below match entry by
        // entry and show at which message the bar stops being indeterminate.
        connect(&w, &AnafApp::status_changed, &w,
                [&] { maxima.push_back(ui(w).progress->maximum()); });
        QStringList previews;
        // Empty texts are skipped, since the run may clear the preview before it has rows. What
        // remains is the partial tables followed by the final one.
        connect(ui(w).txt_preview, &QPlainTextEdit::textChanged, &w, [&] {
            if (!ui(w).txt_preview->toPlainText().isEmpty()) {
                previews << ui(w).txt_preview->toPlainText();
            }
        });
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 30000);

        // RO1000 to RO1249: 225 of them fail the check digit; the box names the first ten.
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        const Box digits = dialogs->boxes[0];
        QCOMPARE(digits.kind, QStringLiteral("warning"));
        QCOMPARE(digits.title, QStringLiteral("Verificați codurile"));
        QVERIFY2(digits.text.startsWith(QStringLiteral(
                     "225 de coduri au cifra de control greșită: verificați-le.\n\nRO1000\n"
                     "RO1001\n")),
                 qPrintable(digits.text));
        QVERIFY(digits.text.contains(QStringLiteral("\nRO1010\n… și încă 215\n")));
        QVERIFY(!digits.text.contains(QStringLiteral("RO1011")));
        QVERIFY(!digits.text.contains(QStringLiteral("RO1006")));  // its check digit is right
        const auto requests = fake->requests();
        QCOMPARE(requests.size(), std::size_t{3});
        // A request holds at most 100 numbers: 250 codes give 100, 100 and 50. The numbers go out
        // in the order of the list, so the last one asked is 1249.
        QCOMPARE(requests[0].cuis.size(), std::size_t{100});
        QCOMPARE(requests[2].cuis.size(), std::size_t{50});
        QCOMPARE(requests[2].cuis.back(), std::int64_t{1249});
        QList<int> seen_values;
        for (const auto& args : values) {
            seen_values << args.at(0).toInt();
        }
        // The bar moves once for each finished batch, with no jump and no repeated value.
        QCOMPARE(seen_values, (QList<int>{1, 2, 3}));
        QStringList seen_statuses;
        for (const auto& args : statuses) {
            seen_statuses << args.at(0).toString();
        }
        // "Se verifică lotul 1" comes before the first answer, when the bar has no measure yet;
        // the "Procesez pachetul" lines each follow a finished batch.
        QCOMPARE(seen_statuses,
                 (QStringList{"Se citește fișierul...", "Se verifică lotul 1 din 3...",
                              "Procesez pachetul 1 din 3...", "Procesez pachetul 2 din 3...",
                              "Procesez pachetul 3 din 3...",
                              "Bulk check finalizat cu succes! 250 OK. 225 de coduri au cifra de "
                              "control greșită: verificați-le."}));
        // Busy (no maximum) until the first batch has answered.
        QCOMPARE(maxima, (std::vector<int>{0, 0, 3, 3, 3, 3}));
        // Unlike a single run, a bulk run leaves its bar full.
        QCOMPARE(ui(w).progress->value(), 3);

        // During the run the preview showed the partial table, the number asked first.
        QVERIFY(previews.size() >= 2);
        QCOMPARE(preview_header(previews.first()), (QStringList{"CIF", "Denumire", "Status"}));
        QVERIFY(preview_lines(previews.first())[1].startsWith(QStringLiteral("1000 ")));
        QCOMPARE(preview_header(previews.last()),
                 (QStringList{"CIF_Original", "Denumire", "Status"}));
        // Eleven lines are the header and ten rows: the preview is cut short, while results_df
        // holds all 250.
        QCOMPARE(preview_lines(previews.last()).size(), 11);
        QVERIFY(preview_lines(previews.last())[1].startsWith(QStringLiteral("RO1000 ")));
        QCOMPARE(w.results_df->row_count(), std::size_t{250});
        QVERIFY(ui(w).btn_export->isEnabled() && ui(w).btn_bulk->isEnabled());

        const QString target = temp->filePath(QStringLiteral("rezultat.xlsx"));
        dialogs->save_answers = {target};
        ui(w).btn_export->click();
        // Boxes pile up over the whole test, so the earlier check-digit warning is still first in
        // the list.
        QCOMPARE(dialogs->boxes, (std::vector<Box>{digits, SAVED}));
        QCOMPARE(read_input_workbook(target.toStdString()), texts(codes));
    }

    void bulk_failure_in_batch_two_keeps_the_partial_table() {
        AnafApp& w = *window;
        // The counter is atomic so that it may be raised on whichever thread the fake runs the
        // handler.
        std::atomic<int> served{0};
        fake->set_handler([&](const RecordedRequest& request) {
            // The first batch gets the usual answer and the second an array, which the run cannot
            // read as a reply. The failure thus comes when 100 rows are already in the window.
            if (++served == 2) {
                return json_reply("[]");
            }
            return json_reply(fake->default_reply(request.cuis, request.date).dump());
        });
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        write_code_column(input, numbered_codes(250));
        w.choose_file(QString::fromStdString(input.string()));
        std::optional<Seen> while_box_open;
        dialogs->on_box = [&](const Box&) { while_box_open = look_at(w); };
        QSignalSpy statuses(&w, &AnafApp::status_changed);
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 30000);

        QCOMPARE(dialogs->boxes, std::vector<Box>{BULK_FAILED});
        // The failed batch reports no progress, so the last message before the box is still that
        // of batch 1.
        QCOMPARE(while_box_open->status, QStringLiteral("Procesez pachetul 1 din 3..."));
        QVERIFY(!while_box_open->any_run_button);
        QCOMPARE(statuses.count(), 4);  // reading, batch 1 asked, batch 1 done, "Eroare."
        QCOMPARE(ui(w).status->text(), QStringLiteral("Eroare."));
        QCOMPARE(ui(w).progress->maximum(), 3);
        // The bar is left at 1 of 3 and shows how far the run came.
        QCOMPARE(ui(w).progress->value(), 1);
        QCOMPARE(w.results_df->row_count(), std::size_t{100});
        // The original spellings are joined in at the end of a run. A run that breaks off leaves
        // the table keyed by number, without CIF_Original.
        QVERIFY(!w.results_df->has_column("CIF_Original"));
        // The preview is polled instead of read once, so the test does not depend on its being
        // filled at the very moment the run ends.
        QTRY_COMPARE(preview_header(ui(w).txt_preview->toPlainText()),
                     (QStringList{"CIF", "Denumire", "Status"}));
        QVERIFY(ui(w).btn_export->isEnabled() && ui(w).btn_bulk->isEnabled());

        const QString target = temp->filePath(QStringLiteral("partial.xlsx"));
        dialogs->save_answers = {target};
        ui(w).btn_export->click();
        const std::vector<CellValue> cifs = read_input_workbook(target.toStdString());
        QCOMPARE(cifs.size(), std::size_t{100});
        // With no CIF_Original column the export's codes are the numbers themselves, so these are
        // number cells, where a finished run gives texts such as "RO1000".
        QCOMPARE(cifs.front(), CellValue(1000));
        QCOMPARE(cifs.back(), CellValue(1099));
    }

    // The three columns are the kind of input, the text expected in the error box and whether the
    // window already holds the table of an earlier run.
    void bulk_failures_before_any_report_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("earlier_table");
        QTest::newRow("empty workbook, first run") << "empty"
                                                   << "Fișierul Excel este gol." << false;
        QTest::newRow("empty workbook after an earlier run") << "empty"
                                                             << "Fișierul Excel este gol." << true;
        QTest::newRow("file removed after the choice")
            << "missing"
            << "Fișierul nu a fost găsit. Reîncearcă selectarea lui." << true;
    }

    void bulk_failures_before_any_report() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, earlier_table);
        AnafApp& w = *window;
        if (earlier_table) {  // as a finished single run leaves the window
            ResultRow row;
            row.set("CIF_Original", CellValue("RO 5"));
            row.set("CIF_Curat", CellValue(5));
            row.set("Status", CellValue("NOT_FOUND"));
            // Setting the table, the preview and the button by hand gives the same starting point
            // as a real run without a request, so the count of 0 at the end speaks for the bulk
            // run alone.
            w.results_df = ResultTable::from_rows({row});
            w._update_preview();
            ui(w).btn_export->setEnabled(true);
        }
        const auto input = std::filesystem::path(temp->path().toStdString()) / "intrare.xlsx";
        write_code_column(input, {});
        // The file is already gone when choose_file gets its path. The whole sequence must still
        // bring up one error box and no more.
        if (kind == u"missing") {
            std::filesystem::remove(input);
        }
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        QCOMPARE(dialogs->boxes, (std::vector<Box>{{"error", "Eroare", text}}));
        QCOMPARE(ui(w).status->text(), QStringLiteral("Eroare."));
        QCOMPARE(ui(w).progress->value(), 0);
        // The earlier table is not this list's: neither the preview nor export offers it.
        QCOMPARE(ui(w).txt_preview->toPlainText(), QString());
        QVERIFY(!ui(w).btn_export->isEnabled());
        // Here the old table is dropped, while a failed single check keeps it. A new list was
        // started, and rows of something else must not be exported in its name.
        QVERIFY(!w.results_df);
        QVERIFY(ui(w).btn_bulk->isEnabled());
        QCOMPARE(fake->request_count(), std::size_t{0});
    }

    // The number of rows expected in the result also selects the workbook: 2 for codes without
    // digits, 0 for a sheet whose column A is blank.
    void bulk_without_numbers_sends_nothing_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("codes without digits") << 2;
        QTest::newRow("column A blank, column B filled") << 0;
    }

    void bulk_without_numbers_sends_nothing() {
        QFETCH(int, rows);
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "fara.xlsx";
        if (rows > 0) {
            write_code_column(input, {"abc", "x-y"});
        } else {
            // Rows with a name but no code are not counted as invalid codes. They give no result
            // rows, and the status line has no counts to add.
            write_workbook_rows(input, {{"CIF", "Nume"}, {"", "ALFA"}, {"", "BETA"}});
        }
        w.choose_file(QString::fromStdString(input.string()));
        QSignalSpy statuses(&w, &AnafApp::status_changed);
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        QCOMPARE(fake->request_count(), std::size_t{0});
        // With nothing to ask, the run skips the "Se verifică lotul" message: it reads, reports
        // batch 1 of 1 and finishes.
        QCOMPARE(statuses.count(), 3);
        QCOMPARE(statuses[0].at(0).toString(), QStringLiteral("Se citește fișierul..."));
        QCOMPARE(statuses[1].at(0).toString(), QStringLiteral("Procesez pachetul 1 din 1..."));
        QCOMPARE(ui(w).status->text(),
                 rows > 0 ? QStringLiteral("Bulk check finalizat cu succes! 2 invalide.")
                          : QStringLiteral("Bulk check finalizat cu succes!"));
        // An empty run still ends on a full bar of one step. A maximum of 0 would turn the bar
        // into the indeterminate one and make it look busy.
        QVERIFY(ui(w).progress->maximum() == 1 && ui(w).progress->value() == 1);
        QCOMPARE(w.results_df->row_count(), std::size_t(rows));
        QVERIFY(ui(w).btn_export->isEnabled());
        const QString preview = ui(w).txt_preview->toPlainText();
        if (rows > 0) {
            QCOMPARE(preview_header(preview), (QStringList{"CIF_Original", "Status"}));
            QVERIFY(preview.contains(QStringLiteral("CIF_INVALID")));
            // The rest of the test concerns the table without rows and would not hold for the two
            // invalid codes.
            return;
        }
        QCOMPARE(preview, QString());
        ui(w).btn_export->click();  // the button is on, but an empty table is only warned about
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"warning", "Atenție", "Nu există rezultate de exportat."}}));
        QVERIFY(dialogs->save_requests.empty());
    }

    void bar_and_status_across_runs() {
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        // 101 codes are just over one batch: 100 and 1, so the bar's maximum becomes 2.
        write_code_column(input, numbered_codes(101));
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QVERIFY(ui(w).progress->maximum() == 2 && ui(w).progress->value() == 2);

        // The next bulk run starts from an empty bar; its first step still shows the last
        // run's text, the next ones say the run is under way.
        std::optional<Seen> at_first_step;
        // The first run left export enabled, so its being disabled marks the first step of the
        // next run. No status is sent at that step, which is why the test watches the widget. The
        // test on at_first_step keeps the earliest picture and ignores later changes.
        EnabledWatch watch(ui(w).btn_export, [&] {
            if (!at_first_step && !ui(w).btn_export->isEnabled()) {
                at_first_step = look_at(w);
            }
        });
        ui(w).btn_bulk->click();
        // The value is checked before the event loop turns: emptying the bar belongs to the click
        // itself, not to the worker's first step.
        QCOMPARE(ui(w).progress->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QVERIFY(at_first_step);
        // RO1000 to RO1099 hold ten good check digits and RO1100 has a wrong one, so 91 of the 101
        // codes are named as faulty. They are still OK, because the service answered for them.
        QCOMPARE(at_first_step->status,
                 QStringLiteral("Bulk check finalizat cu succes! 101 OK. 91 de coduri au cifra "
                                "de control greșită: verificați-le."));
        // At this step the maximum is still the 2 of the last run; the bar turns indeterminate
        // later.
        QVERIFY(at_first_step->bar_value == 0 && at_first_step->bar_maximum == 2);
        QVERIFY(!at_first_step->bar_busy && !at_first_step->any_run_button);

        // A single run empties the bar but keeps the maximum of the bulk run.
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const Seen end = look_at(w);
        QVERIFY(!end.bar_busy && end.bar_value == 0 && end.bar_maximum == 2);
        QVERIFY(other_boxes(dialogs->boxes).empty());
    }

    void bulk_run_offers_todays_answers_data() {
        QTest::addColumn<bool>("take");
        QTest::newRow("Da") << true;
        QTest::newRow("Nu") << false;
    }
    void bulk_run_offers_todays_answers() {
        QFETCH(bool, take);
        EngineOptions options = fast_options(fake->url());
        // The store is what remembers answers between runs. It gets a folder inside the test's own
        // temporary one, so the first run finds no history.
        options.store.folder = std::filesystem::path(temp->path().toStdString()) / "istoric";
        window = std::make_unique<AnafApp>(options, dialogs);
        AnafApp& w = *window;
        const auto folder = std::filesystem::path(temp->path().toStdString());
        write_code_column(folder / "dimineata.xlsx", numbered_codes(150));
        // The second list contains the whole first one: RO1000 to RO1149 are known from the first
        // run and RO1150 to RO1249 are new, which gives the 150 of 250 in the question.
        write_code_column(folder / "toate.xlsx", numbered_codes(250));
        w.choose_file(QString::fromStdString((folder / "dimineata.xlsx").string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QVERIFY(dialogs->questions.empty());  // nothing checked earlier today

        // The fake keeps the requests of both runs. This mark lets the sum below count just those
        // of the second.
        const std::size_t before = fake->request_count();
        dialogs->question_answers = {take};
        w.choose_file(QString::fromStdString((folder / "toate.xlsx").string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        QCOMPARE(dialogs->questions.size(), std::size_t{1});
        const Box& asked = dialogs->questions[0];
        QCOMPARE(asked.title, QStringLiteral("Verificare bulk"));
        // The time of the last check depends on when the test runs, so the text is matched by a
        // pattern; all other words and both counts are fixed.
        const QRegularExpression text(
            QStringLiteral("^150 din 250 de coduri au fost deja verificate azi \\(ultima dată la "
                           "[0-2][0-9]:[0-5][0-9]\\)\\. "
                           "Folosesc aceste răspunsuri și verific doar restul\\?$"));
        QVERIFY2(text.match(asked.text).hasMatch(), qPrintable(asked.text));
        std::size_t numbers_asked = 0;
        const auto requests = fake->requests();
        // Numbers are added up instead of requests. Taking the stored answers leaves 250 - 150 =
        // 100 to ask; refusing them asks all 250 again.
        for (std::size_t i = before; i < requests.size(); ++i) {
            numbers_asked += requests[i].cuis.size();
        }
        QCOMPARE(numbers_asked, take ? std::size_t{100} : std::size_t{250});
        QVERIFY(w.results_df && w.results_df->row_count() == 250);
        QCOMPARE(w.results_df->cell(0, "Status"), CellValue("OK"));
        // Row 0 belongs to the codes already known and row 249 to the new ones, so both sources
        // must end up in one table, in the order of the list.
        QCOMPARE(w.results_df->cell(249, "Status"), CellValue("OK"));
        QCOMPARE(ui(w).status->text(),
                 QStringLiteral("Bulk check finalizat cu succes! 250 OK. 225 de coduri au cifra "
                                "de control greșită: verificați-le."));
        QVERIFY(other_boxes(dialogs->boxes).empty());
    }

    void store_trouble_is_said_once_in_the_status_line() {
        const auto folder = std::filesystem::path(temp->path().toStdString());
        write_code_column(folder / "in.xlsx", {"RO 123"});
        // This puts a file where a folder would be needed. The store's folder is set below it, so
        // it cannot be created, on any platform and for any user.
        write_code_column(folder / "not-a-folder", {"x"});
        EngineOptions options = fast_options(fake->url());
        options.store.folder = folder / "not-a-folder" / "istoric";
        window = std::make_unique<AnafApp>(options, dialogs);
        AnafApp& w = *window;
        w.choose_file(QString::fromStdString((folder / "in.xlsx").string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QString status = ui(w).status->text();
        // Only the start is compared: the counts come first, then the check digit, then the
        // trouble with the store. The full wording is checked in
        // row_one_and_an_unreadable_history_are_said.
        QVERIFY2(status.startsWith(QStringLiteral("Bulk check finalizat cu succes! 1 OK. 1 cod are "
                                                  "cifra de control greșită: verificați-l. "
                                                  "Istoricul")),
                 qPrintable(status));
        QCOMPARE(w.results_df->cell(0, "Status"), CellValue("OK"));
        QVERIFY(other_boxes(dialogs->boxes).empty());
    }

    // A list without a header loses its first code to the header rule: the status says so.
    // A history that cannot be read says why there is no change list.
    void row_one_and_an_unreadable_history_are_said() {
        const auto folder = std::filesystem::path(temp->path().toStdString());
        // 14399840 and 18547290 pass the check digit.
        write_workbook_rows(folder / "fara_antet.xlsx", {{"14399840"}, {"RO 18547290"}});
        write_code_column(folder / "not-a-folder", {"x"});
        EngineOptions options = fast_options(fake->url());
        options.store.folder = folder / "not-a-folder" / "istoric";
        window = std::make_unique<AnafApp>(options, dialogs);
        AnafApp& w = *window;
        w.choose_file(QString::fromStdString((folder / "fara_antet.xlsx").string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        // The same reason appears twice in the status: once for answers that could not be stored
        // or reused, once for the change report that needs them.
        const QString why = QStringLiteral("nu am putut crea dosarul ") +
                            QString::fromStdString((folder / "not-a-folder" / "istoric").string()) +
                            QStringLiteral(": o parte a căii nu este un dosar");
        // The whole text is compared, which also fixes the order of the notes: counts, row 1,
        // store, history.
        QCOMPARE(ui(w).status->text(),
                 QStringLiteral("Bulk check finalizat cu succes! 1 OK. Rândul 1 este tratat ca "
                                "antet și nu a fost verificat: 14399840. Istoricul răspunsurilor "
                                "nu a putut fi folosit (") +
                     why +
                     QStringLiteral("); verificarea a rulat fără el. Istoricul răspunsurilor nu "
                                    "poate fi citit (") +
                     why + QStringLiteral("): raportul de modificări nu a fost făcut."));
        QCOMPARE(w.results_df->row_count(), std::size_t{1});
        QVERIFY(!ui(w).btn_changes->isEnabled());
    }

    // Closing during a run asks; "Nu" keeps the window and its run, and once the run is over
    // closing asks nothing.
    void closing_during_a_run_asks_first() {
        EngineOptions options = fast_options(fake->url());
        options.store.folder = std::filesystem::path(temp->path().toStdString()) / "istoric";
        window = std::make_unique<AnafApp>(options, dialogs);  // no answers of earlier tests
        AnafApp& w = *window;
        w.show();
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        write_code_column(input, numbered_codes(250));
        w.choose_file(QString::fromStdString(input.string()));
        // false is the answer "Nu" to the question.
        dialogs->question_answers = {false};
        bool visible_after = false;
        connect(&w, &AnafApp::status_changed, &w, [&](const QString& text) {
            // Closing from inside a status handler makes sure that the run is under way. The
            // prefix fits one message here because there are three batches; with ten or more it
            // would also fit "Procesez pachetul 10" and close() would be called again.
            if (text.startsWith(QStringLiteral("Procesez pachetul 1"))) {
                w.close();
                // Visibility is noted right after close() returns, since a window that closed and
                // was shown again later would look the same at the end.
                visible_after = w.isVisible();
            }
        });
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 30000);
        QCOMPARE(dialogs->questions,
                 (std::vector<Box>{{"question", "Verificare în curs",
                                    "O verificare este în curs. Închideți programul? Răspunsurile "
                                    "primite până acum rămân în istoric."}}));
        QVERIFY(visible_after);
        QCOMPARE(w.results_df->row_count(), std::size_t{250});  // the run went on to its end
        w.close();
        QVERIFY(!w.isVisible());
        // Still one question: the second close() found no run and went through without asking.
        QCOMPARE(dialogs->questions.size(), std::size_t{1});
    }

    // Export offers a name of the list the results are of, beside it; a single check's results
    // the menu's name.
    void export_offers_the_lists_own_name() {
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "parteneri mai.csv";
        // The list is a CSV file with a space in its name: the offered name keeps the stem
        // "parteneri mai" but takes the ending .xlsx.
        test::write_bytes(input, "CIF\nRO 123\n");
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        ui(w).btn_export->click();
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        ui(w).btn_export->click();
        // Two requests are expected, one for each click on export. What was offered is compared
        // here, not what was saved.
        QCOMPARE(dialogs->save_requests.size(), std::size_t{2});
        QCOMPARE(dialogs->save_requests[0].default_name,
                 temp->filePath(QStringLiteral("rezultat_parteneri mai.xlsx")));
        // The list is still chosen at this point, but the table now comes from a single check, so
        // neither the list's name nor its folder is offered.
        QCOMPARE(dialogs->save_requests[1].default_name, QStringLiteral("rezultat_single.xlsx"));
    }

    // The store's note after a run's counts is longer than the window is wide: it wraps, and
    // the status line is as tall as its lines.
    void a_long_status_line_is_never_cut_off() {
        AnafApp& w = *window;
        w.show();
        // Sizes mean something only after the window is really on screen and its layout has run.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString note = QStringLiteral(
            "Bulk check finalizat cu succes! 9.512 OK, 418 negăsite, 60 invalide. Istoricul "
            "răspunsurilor nu a putut fi folosit (nu am putut crea dosarul "
            "/home/contabilitate/.local/share/verificare-cif: o parte a căii nu este un dosar); "
            "verificarea a rulat fără el.");
        // The note is set directly, so its length does not depend on a run or on the path of the
        // temporary folder.
        w.set_status(note);
        // heightForWidth gives the height the wrapped text needs at the label's present width. It
        // is polled because the layout adapts through the event loop, after set_status has
        // returned.
        QTRY_VERIFY(ui(w).status->height() >= ui(w).status->heightForWidth(ui(w).status->width()));
        QCOMPARE(ui(w).status->text(), note);
        // The label's rectangle is moved into the window's coordinates, so that a label reaching
        // past the window's edge is caught as well as one that is too low.
        const QRect line(ui(w).status->mapTo(&w, QPoint(0, 0)), ui(w).status->size());
        QVERIFY2(
            w.rect().contains(line),
            qPrintable(
                QStringLiteral("%1 wide in a window %2 wide").arg(line.right()).arg(w.width())));
        // Makes sure the note did wrap. If it fitted on one line, the height check above would
        // hold without proving anything.
        QVERIFY(ui(w).status->heightForWidth(ui(w).status->width()) >
                ui(w).status->fontMetrics().lineSpacing());  // more than one line
    }

    void unreachable_service_is_no_failure_of_the_run() {
        // Nothing listens on port 1 of the loopback address: every connection is refused.
        window = std::make_unique<AnafApp>(
            fast_options("http://127.0.0.1:1/api/PlatitorTvaRest/v9/tva"), dialogs);
        AnafApp& w = *window;
        std::vector<Seen> at_status;
        connect(&w, &AnafApp::status_changed, &w, [&] { at_status.push_back(look_at(w)); });
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        // A refused connection is a result and not an error of the run: it goes into the row's
        // Status, no box opens, and the table can be exported.
        QVERIFY(dialogs->boxes.empty());
        const CellValue status = w.results_df->cell(0, "Status");
        QVERIFY2(status.is_text() && status.as_text().starts_with("EROARE_FINALA: "),
                 text_form(status).c_str());
        // The status line quotes the cell's own text, so it is built from the cell here; the
        // network's wording may differ between systems.
        QCOMPARE(ui(w).status->text(),
                 QStringLiteral("Single check finalizat: cererea a eșuat (") +
                     QString::fromStdString(status.as_text()) +
                     QStringLiteral("). Codul are cifra de control greșită: verificați-l."));
        QCOMPARE(at_status.size(), std::size_t{2});
        QVERIFY(at_status[1].bar_busy);  // the bar moved until the run's very end
        QVERIFY(ui(w).btn_export->isEnabled());
    }

    // A bulk run that got no answer at all says so first, and the check-digit box does not
    // claim that its codes were checked.
    void bulk_without_answers_is_no_success() {
        window = std::make_unique<AnafApp>(
            fast_options("http://127.0.0.1:1/api/PlatitorTvaRest/v9/tva"), dialogs);
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "jos.xlsx";
        // "abc" holds no number and was never going to be asked, so the message speaks of 1 code
        // without an answer and not of 2.
        write_code_column(input, {"RO 123", "abc"});
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QString status = ui(w).status->text();
        QVERIFY2(status.startsWith(QStringLiteral(
                     "Bulk check finalizat, dar 1 cod nu a primit răspuns de la ANAF. ")),
                 qPrintable(status));
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        const QString box = dialogs->boxes[0].text;
        // The same box has two wordings: one says the codes were checked anyway, the other that
        // they were not. After a run without answers the first would be untrue.
        QVERIFY2(!box.contains(QStringLiteral("verificate oricum")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("nu au fost verificate")), qPrintable(box));
    }

    // ANAF down for three batches in a row: the run stops asking, and the status line says
    // so after the summary.
    void an_outage_stops_the_run_and_says_so() {
        AnafApp& w = *window;
        fake->set_handler([](const RecordedRequest&) {
            FakeReply down;
            // 503 is the HTTP status for a service that is unavailable. The handler gives it to
            // every request, so no retry can succeed.
            down.status = 503;
            return down;
        });
        std::vector<std::string> codes;
        // 350 numbers would make four batches: 100, 100, 100 and 50. That leaves one batch after
        // the three that bring the run to a stop.
        for (int n = 1; n <= 350; ++n) {
            codes.push_back(std::to_string(n));
        }
        const auto input = std::filesystem::path(temp->path().toStdString()) / "jos.xlsx";
        write_code_column(input, codes);
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QString status = ui(w).status->text();
        QVERIFY2(status.startsWith(QStringLiteral(
                     "Bulk check finalizat, dar 350 de coduri nu au primit răspuns de la ANAF. ")),
                 qPrintable(status));
        // The note about the stop must come last, after whatever else the status says, so the two
        // ends are checked apart and the middle is left open.
        QVERIFY2(status.endsWith(QStringLiteral(
                     " ANAF nu răspunde: verificarea s-a oprit după 3 loturi fără răspuns. "
                     "Rulați din nou mai târziu: se vor întreba doar codurile rămase.")),
                 qPrintable(status));
        // The 27 requests, repeats included, belong to the three batches the note names. The last
        // 50 codes are never sent, yet they count among the 350 without an answer.
        QCOMPARE(fake->request_count(), std::size_t{27});
    }

    // A pause beyond a minute: the status line says when the run goes on, and the bar names
    // that moment while it waits.
    void a_long_pause_shows_in_the_bar() {
        AnafApp& w = *window;
        FakeReply pause;
        pause.status = 429;
        pause.headers = {{"Retry-After", "120"}};
        // The queued reply serves the first request; the one after the pause gets the fake's
        // normal answer, so the run ends in success.
        fake->push_reply(pause);
        std::vector<std::pair<QString, QString>> seen;  // status, bar text
        connect(&w, &AnafApp::status_changed, &w, [&](const QString& text) {
            // The bar's text is recorded as empty while it is hidden, so a format left over from
            // before cannot pass for one the user sees.
            seen.emplace_back(
                text, ui(w).progress->isTextVisible() ? ui(w).progress->format() : QString());
        });
        const auto input = std::filesystem::path(temp->path().toStdString()) / "pauza.xlsx";
        write_code_column(input, {"18"});
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        // The run must be over within 20 s although the header asks for 120: the pause is
        // announced at its full length but not waited out under these options.
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QRegularExpression said(
            QStringLiteral("^ANAF cere o pauză de 120 s; se reia la (\\d\\d:\\d\\d)\\.$"));
        // Looks for the first status that names a pause; its pair holds what the bar showed at
        // that same moment.
        const auto told = std::find_if(seen.begin(), seen.end(), [&](const auto& s) {
            return said.match(s.first).hasMatch();
        });
        QVERIFY2(told != seen.end(), "the pause was not told");
        // The clock time is taken from the status itself, so the bar must name the same minute,
        // whatever the hour of the test.
        QCOMPARE(told->second, QStringLiteral("Pauză cerută de ANAF, până la ") +
                                   said.match(told->first).captured(1));
        // The bar's text belongs to the pause and must be gone when the run is over.
        QVERIFY(!ui(w).progress->isTextVisible());
        QVERIFY2(ui(w).status->text().startsWith(QStringLiteral("Bulk check finalizat cu succes!")),
                 qPrintable(ui(w).status->text()));
    }

    void export_cancel_and_failed_writes() {
        AnafApp& w = *window;
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QString preview = ui(w).txt_preview->toPlainText();

        // An empty name stands for a dialog the user cancelled: nothing is written and nothing is
        // said.
        dialogs->save_answers = {QString()};  // cancelled
        ui(w).btn_export->click();
        QVERIFY(dialogs->boxes.empty());

        // The folder is named; the old file, if any, is left as it was.
        const QString advice = QStringLiteral(
            ". Nu am schimbat niciun fișier; alegeți alt loc sau închideți fișierul dacă e "
            "deschis în alt program.");
        // For a folder that does not exist the message names the folder; for a name that is taken
        // it names the file. Both end with the same advice.
        const QString missing = QStringLiteral("Nu pot scrie în dosarul '") +
                                temp->filePath(QStringLiteral("nu/exista")) +
                                QStringLiteral("': dosarul sau fișierul nu există") + advice;
        const QString occupied = temp->filePath(QStringLiteral("ocupat.xlsx"));
        const QString permission = QStringLiteral("Nu pot scrie '") + occupied +
                                   QStringLiteral("': în locul fișierului este un dosar") + advice;
        QVERIFY(QDir().mkdir(occupied));  // a folder holds the name: the file cannot replace it
        // Two answers for the two clicks below: first the missing folder, then the occupied name.
        dialogs->save_answers = {temp->filePath(QStringLiteral("nu/exista/r.xlsx")), occupied};
        ui(w).btn_export->click();
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"error", "Eroare", missing}, {"error", "Eroare", permission}}));
        // A failed export leaves the status and the preview alone, and the table too, which the
        // successful export further down confirms.
        QCOMPARE(ui(w).status->text(), SINGLE_123_DONE);
        QCOMPARE(ui(w).txt_preview->toPlainText(), preview);

        QVERIFY(QDir().rmdir(occupied));  // "the other program closed the file"
        dialogs->save_answers = {occupied};
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes.back(), SAVED);
        QCOMPARE(read_input_workbook(occupied.toStdString()).size(), std::size_t{1});
    }

    void export_writes_the_table_of_its_click() {
        AnafApp& w = *window;
        ui(w).cui_entry->setText(QStringLiteral("RO 123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        // Export is clicked right after a new run starts, before its worker has disabled the
        // buttons; the run replaces the table while the save dialog is open.
        const QString target = temp->filePath(QStringLiteral("la_clic.xlsx"));
        dialogs->save_answers = {target};
        // The hook runs inside the save dialog and waits there until the new run is over. By the
        // time the dialog returns its name, results_df already holds RO 456, yet the file must
        // hold RO 123: export has to settle on its table before it opens the dialog.
        dialogs->on_save = [&] {
            QVERIFY(QTest::qWaitFor([&] { return !w.run_active(); }, 20000));
        };
        ui(w).cui_entry->setText(QStringLiteral("RO 456"));
        ui(w).btn_single->click();
        ui(w).btn_export->click();
        QCOMPARE(w.results_df->cell(0, "CIF_Original"), CellValue("RO 456"));
        QCOMPARE(dialogs->boxes, std::vector<Box>{SAVED});
        QCOMPARE(read_input_workbook(target.toStdString()),
                 (std::vector<CellValue>{CellValue("RO 123")}));
    }

    // Saving the results over the workbook chosen for the bulk run would lose its other
    // columns: refused, whatever the spelling of the name, and the file keeps every byte.
    void export_refuses_to_replace_the_chosen_input() {
        AnafApp& w = *window;
        const auto input = std::filesystem::path(temp->path().toStdString()) / "coduri.xlsx";
        write_code_column(input, {"RO 123"});
        w.choose_file(QString::fromStdString(input.string()));
        ui(w).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        // RO 123 fails the check digit, so the run has left a warning box. It is removed so that
        // the refusal below can be compared as the sole box.
        dialogs->boxes.clear();
        // The bytes are read before any export, as the reference for an untouched file.
        const QByteArray before = [&] {
            QFile f(QString::fromStdString(input.string()));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());

        // The folder has to exist, or the path through "sub/.." would not lead anywhere on systems
        // that follow it step by step. The name differs from the chosen one as text but means the
        // same file.
        QVERIFY(QDir(temp->path()).mkdir(QStringLiteral("sub")));
        dialogs->save_answers = {temp->filePath(QStringLiteral("sub/../coduri.xlsx")),
                                 temp->filePath(QStringLiteral("rezultate.xlsx"))};
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes, std::vector<Box>{INPUT_WOULD_BE_REPLACED});
        QFile f(QString::fromStdString(input.string()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);

        // The refusal does not use up the table: the next click takes the second name and saves.
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes.back(), SAVED);
    }

    void export_into_read_only_folder_needs_permission() {
        AnafApp& w = *window;
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        const QString folder = temp->filePath(QStringLiteral("doar_citire"));
        QVERIFY(QDir().mkdir(folder));
        // Reading and entering stay allowed and writing does not, so the export meets a folder
        // that exists but refuses new files.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Some users, root among them, can write in spite of the permissions, and so can some
        // platforms. Trying it is the sure way to find out, and then the test has nothing to show.
        if (QFile probe(folder + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
            QSKIP("this user may write into read-only folders (root)");
        }
        dialogs->save_answers = {folder + QStringLiteral("/r.xlsx")};
        ui(w).btn_export->click();
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        QVERIFY(dialogs->boxes[0].text.startsWith(QStringLiteral("Nu am permisiune")));
    }

    void failure_while_reporting_reaches_worker_catch_all() {
        AnafApp& w = *window;
        fake->push_reply(json_reply("[]"));
        // The bad reply makes the run fail, and then the box for that failure fails too. The
        // worker's outermost handler must report it with its general text.
        dialogs->fail_next_box = true;  // the run's own error box fails
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
        // Waits for the box and not for the end of the run. The box that failed is not recorded,
        // so the general one is the first in the list.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs->boxes.size(), std::size_t{1}, 20000);
        QCOMPARE(dialogs->boxes[0],
                 (Box{"error", "Eroare", "A apărut o eroare neașteptată în timpul procesării."}));
        QTRY_VERIFY(!w.run_active());
        // The failure skipped "Eroare.", but the last steps ran all the same.
        QCOMPARE(ui(w).status->text(), QStringLiteral("Rulez verificarea single..."));
        QVERIFY(ui(w).btn_single->isEnabled() && !look_at(w).bar_busy);
    }

    // The moments name what the worker is doing when the window closes; the word is passed to the
    // probe as it stands.
    void closing_during_a_run_ends_the_program_data() {
        QTest::addColumn<QString>("moment");
        QTest::newRow("worker waiting for the service") << "request";
        QTest::newRow("worker waiting for its error box") << "box";
        QTest::newRow("bulk worker between batches") << "bulk";
    }

    // Runs a separate program, because what counts is that a whole process ends, with its exit
    // code and its last output, while its worker is still held up.
    void closing_during_a_run_ends_the_program() {
        QFETCH(QString, moment);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        // Started before the process, so the limit below covers the start, the run and the
        // shutdown.
        timer.start();
        probe.start(QStringLiteral(WINDOW_PROBE), {QStringLiteral("close"), moment, temp->path()});
        QVERIFY(probe.waitForFinished(15000));
        // Windows ends the probe's lines with \r\n.
        const QString out = QString::fromUtf8(probe.readAllStandardOutput())
                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // A crash during shutdown would show here as CrashExit, before the exit code is looked at.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        // The stalled reply would hold the worker for 30 s; the program does not wait for it.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // The question must be the last thing printed: nothing of the run may be reported after
        // the window has agreed to close.
        QVERIFY2(out.endsWith(QStringLiteral("closing\nQUESTION O verificare este în curs. "
                                             "Închideți programul? Răspunsurile primite până "
                                             "acum rămân în istoric.\n")),
                 qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("BOX")), moment == u"box" ? 1 : 0);
        // The list is the one file at the top of the folder, so ending in the middle of a run
        // leaves no stray file beside it.
        QCOMPARE(QDir(temp->path()).entryList(QDir::Files), QStringList{"coduri.xlsx"});
    }

  private:
    // Members are destroyed in reverse order: the window first, then the dialogs and the service
    // it uses, and the folder last. Keep this order when adding a member.
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FakeAnafService> fake;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AnafApp> window;
};

}  // namespace anaf::test

ANAF_GUI_TEST_MAIN(anaf::test::TestRuns)

#include "test_runs.moc"
