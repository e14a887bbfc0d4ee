// SPDX-License-Identifier: MIT
// The bulk frame's "Modificări..." button: enabled, with the count, only after a bulk run
// whose codes had earlier answers in the store; it saves the change report.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include <anaf/changes.h>

#include "app_gui.h"
#include "application.h"
#include "fake_anaf_service.h"
#include "gui_test_support.h"

namespace anaf::test {

class TestChangesButton : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        fake = std::make_unique<FakeAnafService>();
        dialogs = std::make_shared<ScriptedDialogs>();
        EngineOptions options = fast_options(fake->url());
        options.store.folder = std::filesystem::path(temp->filePath("home").toStdString());
        window = std::make_unique<AnafApp>(options, dialogs);
        const auto input = std::filesystem::path(temp->filePath("coduri.xlsx").toStdString());
        write_code_column(input, {"RO1001", "1002", "RO 1003"});
        window->choose_file(QString::fromStdString(input.string()));
    }
    void cleanup() {
        window.reset();
        fake.reset();
        temp.reset();
    }

    void enabled_with_the_count_only_when_there_is_history() {
        AnafApp& w = *window;
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări..."));
        QVERIFY(!ui(w).btn_changes->isEnabled());

        // The first run: no code was ever checked here.
        run_bulk();
        QVERIFY(!ui(w).btn_changes->isEnabled());
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări..."));

        // The second: all three were, and nothing changed.
        run_bulk();
        QVERIFY(ui(w).btn_changes->isEnabled());
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări (0)..."));

        fake->set_record_edit(1002, [](nlohmann::json& r) {
            r["stare_inactiv"]["statusInactivi"] = true;
            r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
        });
        fake->set_not_found({1003});
        run_bulk();
        QVERIFY(ui(w).btn_changes->isEnabled());
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări (3)..."));

        // Through the save dialog, as export, with the report's own name offered.
        const QString target = temp->filePath("modificari.xlsx");
        dialogs->save_answers = {target};
        ui(w).btn_changes->click();
        QCOMPARE(dialogs->save_requests.size(), std::size_t{1});
        QCOMPARE(dialogs->save_requests[0].default_name, QStringLiteral("modificari_cif.xlsx"));
        QCOMPARE(dialogs->save_requests[0].default_suffix, QStringLiteral("xlsx"));
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"information", "OK", "Fișierul a fost salvat cu succes."}}));
        QCOMPARE(ui(w).status->text(), QStringLiteral("3 modificări la 2 coduri."));
        QVERIFY(QFile::exists(target));

        // A run that fails takes the button away with its report.
        std::filesystem::remove(w.bulk_input_path->toStdString());
        run_bulk();
        QVERIFY(!ui(w).btn_changes->isEnabled());
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări..."));
    }

    // Codes ANAF did not answer this time are no "nothing changed": the button counts the
    // changes among the codes compared, and its report names the others.
    void codes_without_an_answer_are_named() {
        AnafApp& w = *window;
        run_bulk();
        fake->set_handler([this](const RecordedRequest& r) {
            std::vector<std::int64_t> answered = r.cuis;
            std::erase(answered, 1002);
            FakeReply reply;
            reply.body = fake->default_reply(answered, r.date).dump();
            return reply;
        });
        run_bulk();
        QVERIFY(ui(w).btn_changes->isEnabled());
        QCOMPARE(ui(w).btn_changes->text(), QStringLiteral("Modificări (0)..."));
        QCOMPARE(ui(w).btn_changes->toolTip(),
                 QStringLiteral("Nicio modificare față de verificarea anterioară. 1 cod nu a putut "
                                "fi comparat (fără răspuns de la ANAF)."));
        const QString target = temp->filePath("modificari.xlsx");
        dialogs->save_answers = {target};
        ui(w).btn_changes->click();
        QCOMPARE(w.bulk_changes->unanswered.size(), std::size_t{1});
        QCOMPARE(w.bulk_changes->unanswered[0].cif, std::int64_t{1002});
        QCOMPARE(w.bulk_changes->unanswered[0].what, std::string("Fără răspuns acum"));
        QVERIFY(QFile::exists(target));
    }

    // The report is saved through the same guard as export: never over the chosen input.
    void report_refuses_to_replace_the_chosen_input() {
        AnafApp& w = *window;
        run_bulk();
        run_bulk();
        QVERIFY(ui(w).btn_changes->isEnabled());
        QFile input(*w.bulk_input_path);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray before = input.readAll();
        input.close();

        dialogs->save_answers = {*w.bulk_input_path};
        ui(w).btn_changes->click();
        QCOMPARE(dialogs->boxes, std::vector<Box>{INPUT_WOULD_BE_REPLACED});
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(input.readAll(), before);
    }

  private:
    void run_bulk() {
        ui(*window).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->run_active(), 20000);
        dialogs->boxes.clear();
    }

    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FakeAnafService> fake;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AnafApp> window;
};

}  // namespace anaf::test

ANAF_GUI_TEST_MAIN(anaf::test::TestChangesButton)
#include "test_changes_button.moc"
