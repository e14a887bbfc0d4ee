// SPDX-License-Identifier: MIT
// The window pointed at an office server (VERIFICARE_CIF_SERVER): it shows the row ANAF's
// answer gives, asked through the server, and a server that cannot be reached is one clear
// box, with nothing sent to ANAF.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <thread>

#include <anaf/checks.h>

#include "app_gui.h"
#include "application.h"
#include "fake_anaf_service.h"
#include "gui_test_support.h"
#include "office_server.h"
#include "server_asker.h"

namespace anaf::test {

// Clicks a single check in the window while its engine asks through an office server on loopback,
// then compares the row with the same check made directly. The init slot gives each test a new
// fake service and a new list of boxes. The first test runs the server on a thread, and cleanup
// stops it before the fake goes, since the server's engine points at the fake. The fake's request
// count tells the routes apart: one when the server passed the question on, zero when it could not
// be reached.
class TestThroughServer : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        fake = std::make_unique<FakeAnafService>();
        dialogs = std::make_shared<ScriptedDialogs>();
    }
    void cleanup() {
        // Only a test that started a server has one to stop. The order matters: stop lets run()
        // end, join waits for that, and only then can the object run() works on be destroyed.
        if (server) {
            server->stop();
            thread.join();
            server.reset();
        }
        fake.reset();
    }

    void single_check_asks_the_server() {
        ServerSettings settings;
        // Port 0 lets the system choose a free port; bind() returns the real one, needed for the
        // window's address.
        settings.listen = {"127.0.0.1", 0};
        settings.engine = fast_options(fake->url());
        settings.engine.store.enabled = false;
        settings.pace = {0.0, 0.0};
        server = std::make_unique<OfficeServer>(std::move(settings));
        const int port = server->bind();
        thread = std::thread([this] { server->run(); });

        // The window's own address leads nowhere, so a right row can only have come through the
        // server.
        EngineOptions options = fast_options("http://127.0.0.1:1/nobody-listens-here");
        options.asker = make_server_asker({"http://127.0.0.1:" + std::to_string(port), ""});
        AnafApp w(options, dialogs);
        ui(w).cui_entry->setText(QStringLiteral("RO 14399840"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);

        // Counted before the direct check below, which asks the same fake again.
        QCOMPARE(fake->request_count(), std::size_t{1});
        QVERIFY(dialogs->boxes.empty());
        EngineOptions direct = fast_options(fake->url());
        direct.store.enabled = false;
        const ResultTable expected = single_check(CellValue("RO 14399840"), direct);
        QVERIFY(w.results_df);
        QCOMPARE(w.results_df->columns().size(), expected.columns().size());
        for (const ColumnName& c : expected.columns()) {
            QCOMPARE(w.results_df->cell(0, c), expected.cell(0, c));
        }
    }

    void unreachable_server_is_one_clear_box() {
        // Here the direct address works, so an engine that went round the server would show up as
        // a request at the fake.
        EngineOptions options = fast_options(fake->url());
        options.asker = make_server_asker({"http://127.0.0.1:1", ""});
        AnafApp w(options, dialogs);
        ui(w).cui_entry->setText(QStringLiteral("14399840"));
        ui(w).btn_single->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.run_active(), 20000);
        QCOMPARE(dialogs->boxes.size(), std::size_t{1});
        QCOMPARE(dialogs->boxes[0].kind, QStringLiteral("error"));
        QVERIFY2(dialogs->boxes[0].text.contains(QStringLiteral("nu poate fi contactat")),
                 qPrintable(dialogs->boxes[0].text));
        QCOMPARE(fake->request_count(), std::size_t{0});
    }

  private:
    std::unique_ptr<FakeAnafService> fake;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<OfficeServer> server;
    std::thread thread;
};

}  // namespace anaf::test

ANAF_GUI_TEST_MAIN(anaf::test::TestThroughServer)

#include "test_through_server.moc"
