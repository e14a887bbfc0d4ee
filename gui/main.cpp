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

namespace {

// --version and --help print and end the process (QCommandLineParser::process) before any
// window opens; a wrong option ends it with the parser's message.
void answer_options(const QCoreApplication& app) {
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Verifică codurile fiscale în registrul plătitorilor de TVA al ANAF"));
    options.addHelpOption();
    options.addVersionOption();
    options.process(app);
}

void name_application() {
    QCoreApplication::setApplicationName(QStringLiteral("verificare-cif"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(anaf::kVersion));
}

// --version and --help need no display: they are answered before the GUI starts, so that a
// machine without one (a server, a CI shell) gets its text instead of an aborted window.
bool asks_for_text_only(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--version" || arg == u"-v" || arg == u"--help" || arg == u"-h" ||
            arg == u"-?" || arg == u"--help-all") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    anaf::install_thread_exception_hook();
    if (asks_for_text_only(argc, argv)) {
        const QCoreApplication text_only(argc, argv);
        name_application();
        answer_options(text_only);
    }
    anaf::Application app(argc, argv);
    name_application();
    answer_options(app);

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
