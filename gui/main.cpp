// SPDX-License-Identifier: MIT
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <anaf/errors.h>
#include <anaf/version.h>

#include "app_gui.h"
#include "application.h"
#include "server_asker.h"
#include "translations.h"

int main(int argc, char** argv) {
    anaf::install_thread_exception_hook();
    anaf::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verificare-cif"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(anaf::kVersion));

    // --version and --help print and end the process before any window opens.
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Verifică codurile fiscale în registrul plătitorilor de TVA al ANAF"));
    options.addHelpOption();
    options.addVersionOption();
    options.process(app);

    anaf::install_qt_translations(app);
    // VERIFICARE_CIF_SERVER: every check asks that office server instead of ANAF; a server
    // that cannot be reached fails the check with its own message.
    anaf::EngineOptions engine;
    if (const auto server = anaf::server_from_environment()) {
        try {
            engine.asker = anaf::make_server_asker(*server);
        } catch (const anaf::Error& e) {
            QMessageBox::critical(nullptr, QStringLiteral("verificare-cif"),
                                  QString::fromUtf8(e.what()));
            return 2;
        }
    }
    anaf::AnafApp window(engine);
    window.show();
    anaf::exec_and_exit(app);
}
