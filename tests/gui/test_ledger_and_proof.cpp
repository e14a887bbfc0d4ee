// SPDX-License-Identifier: MIT
// A workbook with an invoice-date column: the bulk run asks whether to check each code at
// its row's date, and "Nu" checks them at today's date as before. "Salvează dovada..." saves
// the replies the last run got, never over a file that is there, and never for answers the
// run took from the store.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <mutex>
#include <set>

#include <anaf/checks.h>
#include <anaf/columns.h>

#include "app_gui.h"
#include "application.h"
#include "fake_anaf_service.h"
#include "gui_test_support.h"
#include "sheet_xml.h"

namespace anaf::test {

class TestLedgerAndProof : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        fake = std::make_unique<FakeAnafService>();
        // Before 2023 no company of the fake paid VAT.
        fake->set_handler([this](const RecordedRequest& r) {
            nlohmann::json body = fake->default_reply(r.cuis, r.dates);
            for (auto& record : body["found"]) {
                if (record["date_generale"]["data"].get<std::string>() < "2023-01-01") {
                    record["inregistrare_scop_Tva"]["scpTVA"] = false;
                }
            }
            std::lock_guard lock(mutex);
            last_reply = body.dump();
            return json_reply(last_reply);
        });
        dialogs = std::make_shared<ScriptedDialogs>();
        EngineOptions options = fast_options(fake->url());
        options.store.folder = std::filesystem::path(temp->filePath("home").toStdString());
        window = std::make_unique<AnafApp>(options, dialogs);
    }
    void cleanup() {
        window.reset();
        fake.reset();
        temp.reset();
    }

    void a_date_column_is_offered_and_no_keeps_todays_date() {
        choose({{"CIF", "Dată factură", "Suma"},
                {"RO1001", "2024-02-05", "10"},
                {"1002", "30.11.2022", "20"}});
        run_bulk();
        const Box asked{"question", "Verificare bulk",
                        "Verific fiecare cod la data din coloana «Dată factură»?"};
        QCOMPARE(dialogs->questions, std::vector<Box>{asked});
        QCOMPARE(asked_dates(), std::set<std::string>{today_date()});
        QCOMPARE(column(columns::DATA_CAUTARE),
                 (std::vector<std::string>{today_date(), today_date()}));

        dialogs->questions.clear();
        dialogs->question_answers = {true};
        run_bulk();
        QCOMPARE(dialogs->questions, std::vector<Box>{asked});
        QCOMPARE(asked_dates(), (std::set<std::string>{"2022-11-30", "2024-02-05"}));
        QCOMPARE(column(columns::DATA_CAUTARE),
                 (std::vector<std::string>{"2024-02-05", "2022-11-30"}));
        QCOMPARE(column(columns::PLATITOR_TVA_SCPTVA), (std::vector<std::string>{"True", "False"}));

        // A workbook without a date column asks nothing of dates (the question of today's
        // answers may come).
        dialogs->questions.clear();
        choose({{"CIF", "Denumire"}, {"RO1001", "A"}});
        run_bulk();
        for (const Box& question : dialogs->questions) {
            QVERIFY2(!question.text.startsWith(QStringLiteral("Verific fiecare cod")),
                     qPrintable(question.text));
        }
    }

    void the_proof_is_saved_once_and_only_of_this_runs_replies() {
        QPushButton* save = window->findChild<QPushButton*>("btn_proof");
        QVERIFY(save != nullptr);
        QCOMPARE(save->text(), QStringLiteral("Salvează dovada..."));
        QVERIFY(!save->isEnabled());
        choose({{"CIF"}, {"RO1001"}, {"1002"}});
        run_bulk();
        QVERIFY(save->isEnabled());

        const QString target = temp->filePath("dovada.zip");
        dialogs->save_answers = {target};
        save->click();
        QCOMPARE(dialogs->save_requests.at(0).default_name, QStringLiteral("dovada.zip"));
        QCOMPARE(dialogs->boxes,
                 (std::vector<Box>{{"information", "OK", "Dovada a fost salvată cu succes."}}));
        const auto zip = std::filesystem::path(target.toStdString());
        const auto names = zip_entry_names(zip);
        QCOMPARE(std::set<std::string>(names.begin(), names.end()),
                 (std::set<std::string>{"dovada.pdf", "manifest.json", "raspunsuri/0001.json"}));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(*zip_entry(zip, "raspunsuri/0001.json"), last_reply);
        }

        // Never over what is there: the zip stays as it was.
        dialogs->boxes.clear();
        const std::string before = *zip_entry(zip, "manifest.json");
        dialogs->save_answers = {target};
        save->click();
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        QCOMPARE(dialogs->boxes[0].kind, QStringLiteral("error"));
        QVERIFY(dialogs->boxes[0].text.startsWith(
            QStringLiteral("Dovada nu se scrie peste ce există deja: ")));
        QCOMPARE(*zip_entry(zip, "manifest.json"), before);

        // A run that took today's answers from the store has no replies of its own for them.
        dialogs->boxes.clear();
        dialogs->question_answers = {true};  // reuse them
        run_bulk();
        QVERIFY(save->isEnabled());
        const std::size_t dialogs_before = dialogs->save_requests.size();
        save->click();
        QCOMPARE(dialogs->save_requests.size(), dialogs_before);
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        QCOMPARE(dialogs->boxes[0].kind, QStringLiteral("warning"));
    }

  private:
    void choose(const std::vector<std::vector<std::string>>& rows) {
        const auto path = std::filesystem::path(temp->filePath("registru.xlsx").toStdString());
        write_workbook_rows(path, rows);
        window->choose_file(QString::fromStdString(path.string()));
    }
    void run_bulk() {
        requests_before = fake->requests().size();
        ui(*window).btn_bulk->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->run_active(), 20000);
        dialogs->boxes.clear();  // the warning about the codes' check digits
    }
    // The dates the last run asked for.
    std::set<std::string> asked_dates() const {
        std::set<std::string> dates;
        const auto requests = fake->requests();
        for (std::size_t i = requests_before; i < requests.size(); ++i) {
            dates.insert(requests[i].dates.begin(), requests[i].dates.end());
        }
        return dates;
    }
    std::vector<std::string> column(std::string_view name) const {
        std::vector<std::string> out;
        const ResultTable& table = *window->results_df;
        for (std::size_t r = 0; r < table.row_count(); ++r) {
            out.push_back(text_form(table.cell(r, ColumnName(name))));
        }
        return out;
    }

    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<FakeAnafService> fake;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AnafApp> window;
    std::size_t requests_before = 0;
    std::mutex mutex;
    std::string last_reply;  // the body the fake sent last
};

}  // namespace anaf::test

ANAF_GUI_TEST_MAIN(anaf::test::TestLedgerAndProof)
#include "test_ledger_and_proof.moc"
