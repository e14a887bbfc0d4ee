// SPDX-License-Identifier: MIT
// The window without a run: its start state and layout, the preview, the buttons' services,
// the error texts, the file choice and the catch-all for event handlers.
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include <anaf/errors.h>

#include "app_gui.h"
#include "application.h"
#include "gui_test_support.h"
#include "gui_thread.h"
#include "safe_error.h"

namespace anaf::test {

namespace {

// Builds a table from one list of name and value pairs per row. Rows need not share the same
// columns: a test below leaves Denumire out of its second row to get a company without a name.
ResultTable table_of(const std::vector<std::vector<std::pair<std::string, CellValue>>>& rows) {
    std::vector<ResultRow> built;
    for (const auto& cells : rows) {
        ResultRow row;
        for (const auto& [name, value] : cells) {
            row.set(name, value);
        }
        // The row is moved because it is rebuilt from nothing on each pass; it must not be read
        // after this point.
        built.push_back(std::move(row));
    }
    return ResultTable::from_rows(std::move(built));
}

// Rows count from 1, so the cells tell a test which rows it is looking at: with n = 3 the codes
// run c1, c2, c3 and the last name is FIRMA 3 SRL. With n = 0 the loop adds no rows.
ResultTable output_rows(int n) {
    std::vector<std::vector<std::pair<std::string, CellValue>>> rows;
    for (int i = 1; i <= n; ++i) {
        rows.push_back({{"CIF_Original", "c" + std::to_string(i)},
                        {"CIF_Curat", i},
                        {"Status", "OK"},
                        {"Denumire", "FIRMA " + std::to_string(i) + " SRL"}});
    }
    return table_of(rows);
}

// Maps a widget's rectangle to coordinates of its top-level window, so widgets inside different
// frames can be compared. QRect's right() and bottom() name the last pixel inside, hence the + 1
// and - 1 in the callers' sums.
QRect in_window(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it, and repeats
// a test for every row that its _data slot adds. Tests therefore share no window state and may run
// in any order.
class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test and every data row, so recorded boxes and requests start out empty
    // each time. The dialogs must exist first, since the window is built with them.
    void init() {
        dialogs = std::make_shared<ScriptedDialogs>();
        // Window and test hold the same ScriptedDialogs object: a test scripts the answers there
        // and afterwards reads which boxes and file requests the window made.
        window = std::make_unique<AnafApp>(EngineOptions{}, dialogs);
    }
    // Destroys the window before the next init replaces the dialogs object that it was given.
    void cleanup() { window.reset(); }

    void start_state() {
        AnafApp& w = *window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Verificare CIF ANAF - TVA"));
        // The layout test counts on this size: its expected growth of 240 and 380 pixels is the
        // difference from 820 by 460.
        QCOMPARE(w.size(), QSize(820, 460));
        QVERIFY(!w.windowIcon().availableSizes().isEmpty());
        QVERIFY(w.findChild<QMenuBar*>() == nullptr);
        QCOMPARE(ui(w).cui_entry->text(), QString());
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: (nimic selectat)"));
        QCOMPARE(ui(w).status->text(), QStringLiteral("Gata."));
        QCOMPARE(ui(w).txt_preview->toPlainText(), QString());
        QCOMPARE(ui(w).progress->value(), 0);
        // With a minimum and maximum both 0, QProgressBar would show a busy indicator instead of a
        // share of the work done.
        QVERIFY(ui(w).progress->maximum() > 0);  // determinate
        QCOMPARE(ui(w).progress->orientation(), Qt::Horizontal);
        QVERIFY(ui(w).btn_single->isEnabled() && ui(w).btn_pick->isEnabled() &&
                ui(w).btn_bulk->isEnabled());
        QVERIFY(!ui(w).btn_export->isEnabled());
        QVERIFY(!w.bulk_input_path && !w.results_df);

        QCOMPARE(ui(w).btn_single->text(), QStringLiteral("Verifică"));
        QCOMPARE(ui(w).btn_pick->text(), QStringLiteral("Alege fișier Excel..."));
        QCOMPARE(ui(w).btn_bulk->text(), QStringLiteral("Rulează bulk"));
        QCOMPARE(ui(w).btn_export->text(), QStringLiteral("Export rezultate Excel..."));
        // The titles are read through each widget's parent, so these checks also pin that the
        // widget sits directly in its group box. Wrapping it in another container would break
        // them.
        QCOMPARE(qobject_cast<QGroupBox*>(ui(w).cui_entry->parentWidget())->title(),
                 QStringLiteral("Single check"));
        QCOMPARE(qobject_cast<QGroupBox*>(ui(w).lbl_file->parentWidget())->title(),
                 QStringLiteral("Bulk check"));
        QCOMPARE(qobject_cast<QGroupBox*>(ui(w).txt_preview->parentWidget())->title(),
                 QStringLiteral("Preview rezultate (primele 10 rânduri)"));
        const auto labels = ui(w).cui_entry->parentWidget()->findChildren<QLabel*>();
        // Must come before the text check: a failed QCOMPARE leaves the test, so constFirst() is
        // reached only when there is exactly one label.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.constFirst()->text(),
                 QStringLiteral("CUI/CIF (acceptă orice format, se curăță automat):"));

        // QFontInfo describes the font the system really picked, while QFont would only repeat
        // what was asked for. The preview's columns line up only if that font has a fixed pitch.
        QVERIFY(QFontInfo(ui(w).txt_preview->font()).fixedPitch());
        QVERIFY(!ui(w).txt_preview->isReadOnly());
        QCOMPARE(ui(w).txt_preview->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(ui(w).txt_preview->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(ui(w).txt_preview->lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    // Users type a code and press Enter: it runs the single check as the button does, and
    // not while the button is off.
    void enter_in_entry_runs_the_single_check() {
        AnafApp& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The entry is still empty, so Return has to end in the same complaint as a click on the
        // button. Key_Return is the main key and Key_Enter the one on the keypad; the test uses
        // both.
        QTest::keyClick(ui(w).cui_entry, Qt::Key_Return);
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"error", "Eroare", "Introdu un CUI/CIF."}}));  // as a click

        QTest::keyClicks(ui(w).cui_entry, QStringLiteral("abc"));
        // The entry now holds a code, so only the disabled button can keep Enter from starting a
        // run.
        w._disable_buttons();
        QTest::keyClick(ui(w).cui_entry, Qt::Key_Enter);
        QVERIFY(!w.run_active());
        w._enable_buttons();
        QTest::keyClick(ui(w).cui_entry, Qt::Key_Enter);
        // The run has to be marked active by the time the key event has been handled; no event
        // loop turns between the key and this check.
        QVERIFY(w.run_active());
        // The run finishes in the background. QTRY keeps processing events while it waits, which
        // lets the results reach the window, and gives up after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        // The result keeps the code as it was typed. The optional is tested first because the cell
        // can be read only when there is a table.
        QVERIFY(w.results_df && w.results_df->cell(0, "CIF_Original") == CellValue("abc"));
    }

    void layout_stacks_frames_with_their_margins() {
        AnafApp& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Listed from top to bottom; the loop below works out each frame's place from the one
        // before, so the order matters.
        const QList<QWidget*> frames{ui(w).cui_entry->parentWidget(),
                                     ui(w).lbl_file->parentWidget(), ui(w).progress->parentWidget(),
                                     ui(w).btn_export->parentWidget(),
                                     ui(w).txt_preview->parentWidget()};
        // The first frame starts 10 pixels down and each next one 20 pixels below the last. A
        // first frame 60 pixels high would cover 10 to 69, which puts the second at 69 + 1 + 20 =
        // 90.
        int expected_top = 10;
        for (QWidget* frame : frames) {
            const QRect r = in_window(frame);
            QCOMPARE(r.left(), 10);
            // 10 pixels are left free on each side, so at the starting width of 820 every frame is
            // 800 wide.
            QCOMPARE(r.width(), w.width() - 20);
            QCOMPARE(r.top(), expected_top);
            expected_top = r.bottom() + 1 + 20;
        }
        QCOMPARE(in_window(frames.last()).bottom() + 1, w.height() - 10);

        // The rows keep their natural widths at the left: 16 pixels between two cells.
        const QRect prompt = in_window(ui(w).cui_entry->parentWidget()->findChild<QLabel*>());
        const QRect entry = in_window(ui(w).cui_entry);
        // Counts the free pixels between two neighbours: if the prompt's last pixel is 99 and the
        // entry starts at 116, then 116 - 99 - 1 = 16.
        QCOMPARE(entry.left() - prompt.right() - 1, 16);
        QCOMPARE(in_window(ui(w).btn_single).left() - entry.right() - 1, 16);
        QCOMPARE(in_window(ui(w).btn_pick).left() - in_window(ui(w).lbl_file).right() - 1, 16);
        // Measured in the entry's own font, so the check holds whatever font the platform
        // supplies: at least 34 zeros must fit.
        QVERIFY(entry.width() >=
                ui(w).cui_entry->fontMetrics().horizontalAdvance(QString(34, u'0')));
        QCOMPARE(in_window(ui(w).btn_export).left(), 10);

        // Only the preview takes up a change of height; the rows stay where they are.
        const QRect single_before = in_window(ui(w).btn_single);
        // Positions are taken before the resize, because the checks after it compare against them.
        const QRect bar_before = in_window(ui(w).progress);
        const int preview_before = ui(w).txt_preview->height();
        w.resize(1200, 700);
        // The height grows from 460 to 700, and all 240 extra pixels must go to the preview. The
        // layout may settle only after some events, hence the retrying compare; the plain compares
        // after it rely on that wait.
        QTRY_COMPARE(ui(w).txt_preview->height(), preview_before + 240);
        QCOMPARE(in_window(ui(w).btn_single), single_before);
        // The bar stretches with the window's width: 1200 - 820 = 380.
        QCOMPARE(in_window(ui(w).progress).width(), bar_before.width() + 380);

        // A long file name pushes the buttons of its row to the right.
        const int pick_before = in_window(ui(w).btn_pick).left();
        w.choose_file(QStringLiteral("/tmp/un_nume_de_fisier_foarte_foarte_lung_pentru_test.xlsx"));
        QTRY_VERIFY(in_window(ui(w).btn_pick).left() > pick_before);

        // No minimum size: the window can be made smaller than its contents.
        w.resize(300, 200);
        QTRY_COMPARE(w.size(), QSize(300, 200));
    }

    // Each row gives the table's size and columns, then the header names in the order shown and
    // how the first and last data lines begin. CIF_Curat is in every table but in no expected
    // header, and Denumire is expected before Status although the table has them the other way
    // round.
    void preview_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("columns");  // the table's columns
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("first_cell");
        QTest::addColumn<QString>("last_cell");
        const QStringList full{"CIF_Original", "CIF_Curat", "Status", "Denumire"};
        QTest::newRow("25 rows: names and the first 10")
            << 25 << full << QStringList{"CIF_Original", "Denumire", "Status"} << "c1"
            << "c10";
        QTest::newRow("3 rows") << 3 << full << QStringList{"CIF_Original", "Denumire", "Status"}
                                << "c1"
                                << "c3";
        QTest::newRow("no Denumire") << 2 << QStringList{"CIF_Original", "CIF_Curat", "Status"}
                                     << QStringList{"CIF_Original", "Status"} << "c1"
                                     << "c2";
        // Denumire is the first column shown here, so every data line begins with FIRMA; the other
        // rows expect c1, c2 and so on. With 12 rows this case also goes over the limit of 10.
        QTest::newRow("partial table: no CIF_Original")
            << 12 << QStringList{"CIF_Curat", "Status", "Denumire"}
            << QStringList{"Denumire", "Status"} << "FIRMA"
            << "FIRMA";
    }

    // Sets the table directly and calls the update, so the text is checked without any run.
    void preview() {
        QFETCH(int, rows);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, header);
        QFETCH(QString, first_cell);
        QFETCH(QString, last_cell);
        std::vector<ColumnName> keep;
        for (const QString& c : columns) {
            keep.emplace_back(c.toStdString());
        }
        // output_rows always fills four columns; select narrows them to those of the data row,
        // which is how tables without Denumire or CIF_Original come about.
        window->results_df = output_rows(rows).select(keep);
        window->_update_preview();
        const QString text = ui(*window).txt_preview->toPlainText();
        QCOMPARE(preview_header(text), header);
        const QStringList lines = preview_lines(text);
        // One header line plus at most 10 rows: 25 rows give 11 lines, 3 rows give 4. This also
        // guarantees that lines[1] exists for the next check.
        QCOMPARE(lines.size(), std::min(rows, 10) + 1);
        QVERIFY2(lines[1].startsWith(first_cell), qPrintable(lines[1]));
        QVERIFY2(lines.last().startsWith(last_cell), qPrintable(lines.last()));
        // Every column starts at the same offset on every line.
        const int status_at = lines[0].indexOf(QStringLiteral("Status"));
        // The offset is taken from the header line, and mid(1) skips that line. Every row built by
        // output_rows has the status OK, so the same two characters must stand there on each data
        // line.
        for (const QString& line : lines.mid(1)) {
            QCOMPARE(line.mid(status_at, 2), QStringLiteral("OK"));
        }
    }

    // A partial table has no CIF_Original: the number asked comes first, so a NOT_FOUND row
    // says which code it is; a very long name is cut so the status stays in view.
    void preview_shows_the_number_and_cuts_long_names() {
        const std::string long_name =
            "SOCIETATEA COOPERATIVĂ MEȘTEȘUGĂREASCĂ DE PRODUCȚIE ȘI SERVICII UNIREA";
        // The second row has no Denumire at all, so its line must leave that column blank and
        // still show the status.
        window->results_df =
            table_of({{{"CIF", 2816464}, {"Status", "OK"}, {"Denumire", long_name}},
                      {{"CIF", 1001}, {"Status", "NOT_FOUND"}}});
        window->_update_preview();
        const QStringList lines = preview_lines(ui(*window).txt_preview->toPlainText());
        // preview_header takes the whole text, so the lines are joined again first.
        QCOMPARE(preview_header(lines.join(u'\n')), (QStringList{"CIF", "Denumire", "Status"}));
        QVERIFY2(lines[1].startsWith(QStringLiteral("2816464 ")), qPrintable(lines[1]));
        // A cut name is 40 characters: the first 39 and the ellipsis. They are counted in the
        // QString, not in the UTF-8 std::string, where letters such as Ă take two bytes.
        const QString shown = QString::fromStdString(long_name).left(39) + u'…';
        // The cut name fills its column, so just the two separating spaces stand between it and
        // the status.
        QVERIFY2(lines[1].contains(shown + QStringLiteral("  OK")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("1001 ")), qPrintable(lines[2]));
        QVERIFY(lines[2].trimmed().endsWith(QStringLiteral("NOT_FOUND")));
        // The table itself keeps the whole name.
        QCOMPARE(window->results_df->cell(0, "Denumire"), CellValue(long_name));
    }

    // A long file name is cut in the middle, keeping its end and extension; the tooltip has
    // the whole path.
    void long_file_name_is_cut_in_the_middle() {
        AnafApp& w = *window;
        const QString name = QStringLiteral(
            "lista_clienti_activi_pentru_verificarea_trimestriala_din_martie_2024_final.xlsx");
        const QString path = QStringLiteral("/tmp/dosar/") + name;
        w.choose_file(path);
        const QString label = ui(w).lbl_file->text();
        QVERIFY2(label.startsWith(QStringLiteral("Fișier: lista_clienti")), qPrintable(label));
        QVERIFY2(label.endsWith(QStringLiteral("2024_final.xlsx")), qPrintable(label));
        // The label also carries the 8 characters of "Fișier: ", so being shorter than the bare
        // name means that at least 9 characters of the name were saved.
        QVERIFY2(label.contains(u'…') && label.size() < name.size(), qPrintable(label));
        // Paths are kept with forward slashes; the tooltip shows the platform's own separators,
        // which are backslashes on Windows.
        QCOMPARE(ui(w).lbl_file->toolTip(), QDir::toNativeSeparators(path));
        // Only the label is shortened. The stored path stays whole, since the bulk check needs it
        // to find the file.
        QCOMPARE(*w.bulk_input_path, path);

        // A short name must come through untouched, without an ellipsis, and replace the earlier
        // choice.
        w.choose_file(QStringLiteral("/tmp/scurt.xlsx"));
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: scurt.xlsx"));
    }

    void preview_blanks_for_absent_or_empty_table() {
        AnafApp& w = *window;
        // Both forms of "nothing to show" are tried: no table at all, and a table without rows.
        for (const std::optional<ResultTable>& table :
             {std::optional<ResultTable>{}, std::optional<ResultTable>{ResultTable{}}}) {
            // The preview is filled first, so an empty text afterwards proves that the update
            // cleared it and did not just leave it as it began.
            w.results_df = output_rows(3);
            w._update_preview();
            QVERIFY(!ui(w).txt_preview->toPlainText().isEmpty());
            w.results_df = table;
            w._update_preview();
            QCOMPARE(ui(w).txt_preview->toPlainText(), QString());
        }
    }

    void buttons_enable_and_disable() {
        AnafApp& w = *window;
        w._disable_buttons();
        for (QPushButton* b :
             {ui(w).btn_single, ui(w).btn_pick, ui(w).btn_bulk, ui(w).btn_export}) {
            QVERIFY(!b->isEnabled());
        }
        w._enable_buttons();  // no table: export stays disabled
        QVERIFY(ui(w).btn_single->isEnabled() && ui(w).btn_pick->isEnabled() &&
                ui(w).btn_bulk->isEnabled());
        QVERIFY(!ui(w).btn_export->isEnabled());

        w.results_df = ResultTable{};
        w._enable_buttons();  // an empty table counts as none
        QVERIFY(!ui(w).btn_export->isEnabled());

        // Export is switched on by hand while the table is empty, a state _enable_buttons would
        // not produce itself, to show that it leaves the button as it finds it.
        ui(w).btn_export->setEnabled(true);
        w._enable_buttons();  // ... but never disables export either
        QVERIFY(ui(w).btn_export->isEnabled());

        // With at least one row in the table, export has to come back on together with the other
        // three buttons.
        w.results_df = output_rows(1);
        w._disable_buttons();
        w._enable_buttons();
        QVERIFY(ui(w).btn_export->isEnabled());
    }

    // The number in each row is an index into the failures array of the test below. Adding or
    // moving a case means changing both lists in step.
    void safe_error_texts_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        const QString missing =
            QStringLiteral("Fișierul nu a fost găsit. Reîncearcă selectarea lui.");
        const QString permission = QStringLiteral(
            "Nu am permisiune să citesc/scriu fișierul. Închide fișierul dacă e deschis și "
            "încearcă din nou.");
        const QString fallback = QStringLiteral("Textul de rezervă.");
        QTest::newRow("none") << 0 << fallback;
        QTest::newRow("missing file") << 1 << missing;
        QTest::newRow("permission") << 2 << permission;
        // The expected text equals the message the InputError is thrown with. The other messages,
        // such as "secret detail", must not appear in the result.
        QTest::newRow("empty workbook") << 3 << QStringLiteral("Fișierul Excel este gol.");
        QTest::newRow("other engine failure") << 4 << fallback;
        QTest::newRow("plain runtime_error") << 5 << fallback;
        QTest::newRow("filesystem: no such file") << 6 << missing;
        QTest::newRow("filesystem: access denied") << 7 << permission;
        QTest::newRow("not a std::exception") << 8 << fallback;
    }

    void safe_error_texts() {
        QFETCH(int, which);
        QFETCH(QString, text);
        // The exceptions are made without being thrown. Index 0 is a null pointer, meaning no
        // failure at all, and 42 is a thrown value that has no what() to read.
        const std::exception_ptr failures[] = {
            nullptr,
            std::make_exception_ptr(FileNotFoundError("no such file: secret.xlsx")),
            std::make_exception_ptr(PermissionError("denied: secret.xlsx")),
            std::make_exception_ptr(InputError("Fișierul Excel este gol.")),
            std::make_exception_ptr(ReplyShapeError("reply is a list")),
            std::make_exception_ptr(std::runtime_error("secret detail")),
            std::make_exception_ptr(std::filesystem::filesystem_error(
                "open", std::make_error_code(std::errc::no_such_file_or_directory))),
            std::make_exception_ptr(std::filesystem::filesystem_error(
                "open", std::make_error_code(std::errc::permission_denied))),
            std::make_exception_ptr(42),
        };
        // The text is checked twice: here as the function returns it, and below as it arrives in
        // an error box.
        QCOMPARE(safe_error_text(failures[which], QStringLiteral("Textul de rezervă.")), text);

        window->show_safe_error(QStringLiteral("Eroare"), failures[which],
                                QStringLiteral("Textul de rezervă."));
        QCOMPARE(dialogs->boxes, (std::vector<Box>{{"error", "Eroare", text}}));
    }

    void pick_file_sets_path_and_label() {
        AnafApp& w = *window;
        // An empty answer stands for a cancelled dialog. With nothing chosen before, label and
        // path must stay in their start state.
        dialogs->open_answers = {QString()};  // cancelled before any choice
        ui(w).btn_pick->click();
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: (nimic selectat)"));
        QVERIFY(!w.bulk_input_path);
        QCOMPARE(dialogs->open_requests.at(0).title, QStringLiteral("Selectează fișierul Excel"));
        QCOMPARE(dialogs->open_requests.at(0).filter,
                 QStringLiteral("Excel files (*.xlsx *.xls *.csv *.txt)"));

        // Two answers for the two clicks that follow: a path, then a cancel.
        dialogs->open_answers = {QStringLiteral("/date/clienți/2024/coduri.xlsx"), QString()};
        ui(w).btn_pick->click();
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: coduri.xlsx"));
        // The full path is stored while the label shows only the file name, here with a folder
        // name outside ASCII.
        QCOMPARE(w.bulk_input_path, QStringLiteral("/date/clienți/2024/coduri.xlsx"));
        ui(w).btn_pick->click();  // cancelled after a choice: the choice stays
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: coduri.xlsx"));
        QCOMPARE(w.bulk_input_path, QStringLiteral("/date/clienți/2024/coduri.xlsx"));
        QCOMPARE(ui(w).status->text(), QStringLiteral("Gata."));
        // Choosing a file is not a result: it neither enables export nor opens a box.
        QVERIFY(!ui(w).btn_export->isEnabled() && dialogs->boxes.empty());
    }

    // The bulk button is enabled from the start, so a click without a file has to be caught by the
    // handler: one box, no run, and the status unchanged.
    void bulk_without_a_file_only_complains() {
        AnafApp& w = *window;
        ui(w).btn_bulk->click();
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"error", "Eroare", "Selectează întâi un fișier Excel."}}));
        QVERIFY(!w.run_active());
        QCOMPARE(ui(w).status->text(), QStringLiteral("Gata."));
        QVERIFY(ui(w).btn_bulk->isEnabled());
    }

    void single_with_empty_entry_only_complains() {
        AnafApp& w = *window;
        // Blanks and tabs alone count as no code. The entry must keep them as typed, which the
        // last check of this test confirms.
        ui(w).cui_entry->setText(QStringLiteral(" \t  "));
        ui(w).btn_single->click();
        QCOMPARE(dialogs->boxes, (std::vector<Box>{{"error", "Eroare", "Introdu un CUI/CIF."}}));
        QVERIFY(!w.run_active());
        QCOMPARE(ui(w).status->text(), QStringLiteral("Gata."));
        QCOMPARE(ui(w).cui_entry->text(), QStringLiteral(" \t  "));
    }

    void export_without_table_warns() {
        // Called directly because the export button is disabled without a table, so a click would
        // never reach this method.
        window->export_results();
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"warning", "Atenție", "Nu există rezultate de exportat."}}));
        // The warning must come before the question where to save: no save dialog may have been
        // asked for.
        QVERIFY(dialogs->save_requests.empty());
    }

    void dropped_workbook_is_chosen() {
        AnafApp& w = *window;
        // The window has to be shown first: windowHandle() is null until the platform window
        // exists, and the drop below sends its events there.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Through the window's platform window, as a real drag arrives: Qt hands the drag
        // to the widget under the point, so the entry and the preview see it first.
        auto drop = [&](const QString& local_file, QWidget* over) {
            // Event positions are in window coordinates, so the centre of the target widget is
            // mapped to them first.
            const QPoint at = over->mapTo(&w, over->rect().center());
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(local_file)});
            // The three events have to arrive in the order of a real drag, because Qt picks the
            // receiving widget during enter and move and delivers the drop to it.
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w.windowHandle(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w.windowHandle(), &move);
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w.windowHandle(), &dropped);
            // True only if the window took both the start of the drag and the drop itself.
            return enter.isAccepted() && dropped.isAccepted();
        };
        // The unsupported file comes first, while nothing is chosen, so the untouched label proves
        // that it was refused.
        QVERIFY(!drop(QStringLiteral("/tmp/notite.pdf"), ui(w).lbl_file));
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: (nimic selectat)"));
        // The extension counts in any mix of case: .XLS here, .Csv below. Dropping on the preview
        // also shows that the text widget does not keep the drag for itself.
        QVERIFY(drop(QStringLiteral("/tmp/vechi/CODURI.XLS"), ui(w).txt_preview));
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: CODURI.XLS"));
        QCOMPARE(w.bulk_input_path, QStringLiteral("/tmp/vechi/CODURI.XLS"));
        QVERIFY(drop(QStringLiteral("/tmp/export erp.Csv"), ui(w).lbl_file));
        QCOMPARE(w.bulk_input_path, QStringLiteral("/tmp/export erp.Csv"));
        QVERIFY(drop(QStringLiteral("/tmp/coduri.xlsx"), ui(w).cui_entry));
        QCOMPARE(w.bulk_input_path, QStringLiteral("/tmp/coduri.xlsx"));
        QCOMPARE(ui(w).txt_preview->toPlainText(), QString());  // no URL typed into the texts
        QCOMPARE(ui(w).cui_entry->text(), QString());
        w._disable_buttons();  // while a run is under way nothing can be chosen
        // The refusal is tried over a text widget and over a plain label, since the two could
        // handle a drag differently. The path must still be that of the last accepted drop.
        QVERIFY(!drop(QStringLiteral("/tmp/alt.xlsx"), ui(w).txt_preview));
        QVERIFY(!drop(QStringLiteral("/tmp/alt.xlsx"), ui(w).lbl_file));
        QCOMPARE(w.bulk_input_path, QStringLiteral("/tmp/coduri.xlsx"));
        QCOMPARE(ui(w).txt_preview->toPlainText(), QString());
    }

    void status_is_on_screen_when_set_status_returns() {
        AnafApp& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Records the label's text at each paint event, so the list tells what was really drawn.
        // It needs no Q_OBJECT, which a local class could not have anyway, because it only
        // overrides a virtual method.
        struct PaintedTexts : QObject {
            QStringList texts;
            bool eventFilter(QObject* label, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    texts << static_cast<QLabel*>(label)->text();
                }
                // Returning false lets the event go on to the label, so it still paints itself.
                return false;
            }
        } painted;
        ui(w).status->installEventFilter(&painted);
        // No event loop runs between the call and the check: only set_status can paint.
        w.set_status(QStringLiteral("Procesez pachetul 1 din 7..."));
        QVERIFY(!painted.texts.isEmpty());
        // Earlier paints may have drawn the old text; only the last one has to show the new
        // status.
        QCOMPARE(painted.texts.last(), QStringLiteral("Procesez pachetul 1 din 7..."));
        // The filter is a local object, so it is detached before it goes out of scope.
        ui(w).status->removeEventFilter(&painted);
    }

    // Qt's own texts come from the catalogue built into the program: the fallback file dialog
    // (used wherever the platform has no dialog of its own) and the boxes' buttons.
    void qt_dialogs_speak_romanian() {
        // The box is built but never shown; its button texts are set already, so the test does not
        // block on a modal dialog.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Titlu"), QStringLiteral("Text"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                            QMessageBox::Save | QMessageBox::Close);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Da"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nu"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Anulează"));
        QCOMPARE(box.button(QMessageBox::Save)->text(), QStringLiteral("Salvează"));
        QCOMPARE(box.button(QMessageBox::Close)->text(), QStringLiteral("Închide"));

        // The child is looked up by the object name Qt gives it in its own widget dialog, so a Qt
        // release that renamed it would break this lookup.
        const auto button_texts = [](const QFileDialog& dialog) {
            QStringList texts;
            for (QAbstractButton* b :
                 dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->buttons()) {
                texts << b->text();
            }
            // Platforms order the buttons differently, so the texts are sorted. The & of a
            // shortcut sorts before letters, which is why "&Deschide" is expected ahead of
            // "Anulează".
            texts.sort();
            return texts;
        };
        const auto label = [](const QFileDialog& dialog, const char* name) {
            return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QFileDialog open(nullptr, QStringLiteral("Selectează fișierul Excel"), QString(),
                         QStringLiteral("Excel files (*.xlsx *.xls)"));
        // Labels and buttons can be looked up only in Qt's own dialog; a native one has no such
        // child widgets.
        open.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(label(open, "lookInLabel"), QStringLiteral("Caută în:"));
        QCOMPARE(label(open, "fileNameLabel"), QStringLiteral("&Nume fișier:"));
        QCOMPARE(label(open, "fileTypeLabel"), QStringLiteral("Fișiere de tipul:"));
        QCOMPARE(button_texts(open), (QStringList{"&Deschide", "Anulează"}));

        QFileDialog save(nullptr, QStringLiteral("Salvează rezultatele"));
        save.setOption(QFileDialog::DontUseNativeDialog);
        // Save mode is what turns the accept button from open into save. Its text carries a
        // shortcut mark here but not in the message box above, so the two expected texts differ on
        // purpose.
        save.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(button_texts(save), (QStringList{"&Salvează", "Anulează"}));
        // The question the save dialog asks before it replaces a file.
        QCOMPARE(QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                     .arg(QStringLiteral("a.xlsx")),
                 QStringLiteral("a.xlsx există deja.\nÎl înlocuiești?"));
    }

    void failure_in_event_handler_shows_box_and_window_goes_on() {
        AnafApp& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dialogs->fail_open_dialog = true;
        // A real mouse click is used so that the failure passes through Qt's event delivery, where
        // the catch-all has to stop it.
        QTest::mouseClick(ui(w).btn_pick, Qt::LeftButton);
        // The same general text is expected for both failures; the message "queued call failed"
        // must not show up in it.
        const Box catch_all{"error", "Eroare", "A apărut o eroare neașteptată în aplicație."};
        QCOMPARE(dialogs->boxes, std::vector<Box>{catch_all});

        // A queued call that fails is caught the same way.
        gui_post(&w, [] { throw std::runtime_error("queued call failed"); });
        // The posted call runs only when events are processed, so the second box needs the waiting
        // compare. Only once it is there may back() be compared.
        QTRY_COMPARE(dialogs->boxes.size(), std::size_t{2});
        QCOMPARE(dialogs->boxes.back(), catch_all);

        // With the dialog working again, an ordinary choice must succeed, which shows that the
        // window still handles events after two failures.
        dialogs->fail_open_dialog = false;
        dialogs->open_answers = {QStringLiteral("/tmp/a.xlsx")};
        QTest::mouseClick(ui(w).btn_pick, Qt::LeftButton);
        QCOMPARE(ui(w).lbl_file->text(), QStringLiteral("Fișier: a.xlsx"));
    }

  private:
    // Declared before the window because members are destroyed in reverse order, so the window
    // goes first here too.
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AnafApp> window;
};

}  // namespace anaf::test

ANAF_GUI_TEST_MAIN(anaf::test::TestMainWindow)

#include "test_main_window.moc"
