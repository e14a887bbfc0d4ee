// SPDX-License-Identifier: MIT
// The real window in a process of its own, against the fake service:
//   window_probe close request|box|bulk <folder>  closes the window at that moment of a run
//   window_probe screenshot <folder>               saves screenshot-start.png,
//                                                  screenshot-file-dialog.png,
//                                                  screenshot-long-name.png,
//                                                  screenshot-bulk.png and (after a second
//                                                  run with two companies changed)
//                                                  screenshot-changes.png into <folder>
//                                                  (run it under xvfb-run for a real window)
//   window_probe question <folder>                 saves screenshot-store-note.png (a bulk run
//                                                  whose history cannot be kept) and
//                                                  screenshot-close-question.png (the real
//                                                  question on closing during a run, answered
//                                                  "Nu") into <folder>
// In close mode it prints "BOX <text>" for every box, "closing" just before it closes and
// "QUESTION <text>" for the question closing asks (answered "Da").
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app_gui.h"
#include "application.h"
#include "fake_anaf_service.h"
#include "gui_test_support.h"
#include "translations.h"

namespace {

using anaf::AnafApp;
using anaf::test::FakeAnafService;
using anaf::test::FakeReply;
using anaf::test::json_reply;
using anaf::test::ui;

void say(const char* line) {
    std::cout << line << '\n';
    std::cout.flush();
}

// Prints every box; in `box` mode the box stays "open" (a nested event loop, as a real
// modal box runs) while the window is closed under it.
class PrintingDialogs : public anaf::test::ScriptedDialogs {
  public:
    bool close_while_open = false;
    AnafApp* window = nullptr;

    // The question on closing during a run is answered "Da".
    bool question(QWidget*, const QString&, const QString& text) override {
        std::cout << "QUESTION " << text.toStdString() << '\n';
        std::cout.flush();
        return true;
    }
    void warning(QWidget*, const QString&, const QString& text) override { print(text); }
    void information(QWidget*, const QString&, const QString& text) override { print(text); }
    void error(QWidget*, const QString&, const QString& text) override {
        print(text);
        if (close_while_open) {
            QTimer::singleShot(0, window, [this] {
                say("closing");
                window->close();
            });
            QEventLoop modal;
            modal.exec();
        }
    }

  private:
    static void print(const QString& text) {
        std::cout << "BOX " << text.toStdString() << '\n';
        std::cout.flush();
    }
};

std::vector<std::string> codes(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back("RO" + std::to_string(1000 + 17 * i));
    }
    return out;
}

void start_close_probe(const QString& moment, AnafApp& w, FakeAnafService& fake,
                       PrintingDialogs& dialogs) {
    if (moment == u"request") {
        FakeReply stall;
        stall.silence_seconds = 30.0;
        fake.push_reply(stall);
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&w, &fake, poll] {
            if (fake.request_count() > 0) {
                poll->stop();
                say("closing");
                w.close();
            }
        });
        poll->start(5);
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
    } else if (moment == u"box") {
        fake.push_reply(json_reply("[]"));
        dialogs.close_while_open = true;
        ui(w).cui_entry->setText(QStringLiteral("123"));
        ui(w).btn_single->click();
    } else {
        // Closed from inside the worker's status step, so the worker is waiting in gui_call.
        QObject::connect(&w, &AnafApp::status_changed, &w, [&w](const QString& text) {
            if (text.startsWith(QStringLiteral("Procesez pachetul 1"))) {
                say("closing");
                w.close();
            }
        });
        ui(w).btn_bulk->click();
    }
}

// The start, the widget-based open dialog (as a desktop without a dialog of its own shows
// it), the long file name chosen, a first bulk run, then the same list again after two
// companies changed: the second run's codes have earlier answers, so the bulk frame offers
// their change report.
void start_screenshots(const QString& folder, const QString& input, AnafApp& w,
                       FakeAnafService& fake) {
    QTimer::singleShot(400, &w, [&w, folder, input] {
        w.grab().save(folder + QStringLiteral("/screenshot-start.png"));
        auto* dialog = new QFileDialog(&w, QStringLiteral("Selectează fișierul Excel"),
                                       QFileInfo(input).absolutePath(),
                                       QStringLiteral("Excel files (*.xlsx *.xls)"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->show();
        QTimer::singleShot(600, &w, [&w, folder, input, dialog] {
            dialog->grab().save(folder + QStringLiteral("/screenshot-file-dialog.png"));
            dialog->close();
            dialog->deleteLater();
            w.choose_file(input);
            QTimer::singleShot(300, &w, [&w, folder] {
                w.grab().save(folder + QStringLiteral("/screenshot-long-name.png"));
                ui(w).btn_bulk->click();
            });
        });
    });
    auto runs = std::make_shared<int>(0);
    QObject::connect(
        &w, &AnafApp::status_changed, &w, [&w, &fake, folder, runs](const QString& text) {
            if (!text.startsWith(QStringLiteral("Bulk check"))) {
                return;
            }
            const int run = ++*runs;
            QTimer::singleShot(400, &w, [&w, &fake, folder, run] {
                if (run > 1) {
                    w.grab().save(folder + QStringLiteral("/screenshot-changes.png"));
                    w.close();
                    return;
                }
                w.grab().save(folder + QStringLiteral("/screenshot-bulk.png"));
                fake.set_record_edit(1017, [](nlohmann::json& r) {
                    r["stare_inactiv"]["statusInactivi"] = true;
                    r["stare_inactiv"]["dataInactivare"] = "2026-12-05";
                });
                fake.set_record_edit(
                    1068, [](nlohmann::json& r) { r["inregistrare_scop_Tva"]["scpTVA"] = false; });
                ui(w).btn_bulk->click();
            });
        });
}

// The note of a history that cannot be kept after a bulk run; then, while the run's last box
// (its codes failing the check digit) still holds it, the real question on closing. It is
// answered "Nu", the box is closed, and the window once the run is over.
void start_question_screenshots(const QString& folder, AnafApp& w) {
    QObject::connect(&w, &AnafApp::status_changed, &w, [&w, folder](const QString& text) {
        if (!text.startsWith(QStringLiteral("Bulk check"))) {
            return;
        }
        QTimer::singleShot(400, &w, [&w, folder] {
            w.grab().save(folder + QStringLiteral("/screenshot-store-note.png"));
            QTimer::singleShot(600, &w, [&w, folder] {
                QWidget* box = QApplication::activeModalWidget();
                box->grab().save(folder + QStringLiteral("/screenshot-close-question.png"));
                say(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))
                        ->text()
                        .toStdString()
                        .c_str());
                for (auto* button : box->findChildren<QPushButton*>()) {
                    if (button->text() == u"Nu") {
                        button->click();
                    }
                }
            });
            w.close();
            say(w.isVisible() ? "still open" : "closed");
            QApplication::activeModalWidget()->close();  // the run's own box
            QTimer::singleShot(300, &w, [&w] { w.close(); });
        });
    });
    ui(w).btn_bulk->click();
}

}  // namespace

int main(int argc, char** argv) {
    anaf::install_thread_exception_hook();
    anaf::Application app(argc, argv);
    anaf::install_qt_translations(app);
    const QStringList args = app.arguments();
    const bool screenshot = args.size() == 3 && args[1] == u"screenshot";
    const bool question = args.size() == 3 && args[1] == u"question";
    if (!screenshot && !question && !(args.size() == 4 && args[1] == u"close")) {
        std::cerr << "usage: window_probe close request|box|bulk <folder> | screenshot <folder> | "
                     "question <folder>\n";
        return 2;
    }
    const QString folder = args.last();
    auto fake = std::make_unique<FakeAnafService>();
    auto dialogs = std::make_shared<PrintingDialogs>();
    anaf::EngineOptions options = anaf::test::fast_options(fake->url());
    options.timeouts = {10.0, 60.0};
    QTemporaryDir store;
    if (question) {
        // A file where the history's folder should be: the run goes on without it, and says so.
        anaf::test::write_code_column(std::filesystem::path(store.path().toStdString()) / "fisier",
                                      {"x"});
        options.store.folder =
            std::filesystem::path(store.path().toStdString()) / "fisier" / "verificare-cif";
    }
    auto* window = new AnafApp(
        options, question ? anaf::make_qt_dialogs() : std::shared_ptr<anaf::Dialogs>(dialogs));
    dialogs->window = window;

    // The screenshots' input stays out of their folder; a close run keeps it there, so that
    // the test can see that nothing else was written.
    QTemporaryDir scratch;
    const std::filesystem::path input =
        screenshot || question
            ? std::filesystem::path(scratch.path().toStdString()) /
                  "lista_clienti_activi_pentru_verificarea_trimestriala_martie_2024.xlsx"
            : std::filesystem::path(folder.toStdString()) / "coduri.xlsx";
    anaf::test::write_code_column(input, codes(screenshot ? 25 : 250));
    const QString input_path = QString::fromStdString(input.string());
    window->show();
    if (screenshot) {
        start_screenshots(folder, input_path, *window, *fake);
    } else if (question) {
        window->choose_file(input_path);
        start_question_screenshots(folder, *window);
    } else {
        window->choose_file(input_path);
        start_close_probe(args[2], *window, *fake, *dialogs);
    }
    anaf::exec_and_exit(app);
}
