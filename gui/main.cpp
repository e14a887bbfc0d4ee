// SPDX-License-Identifier: MIT
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <anaf/version.h>

#include "app_gui.h"
#include "application.h"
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
    anaf::AnafApp window;
    window.show();
    anaf::exec_and_exit(app);
}
