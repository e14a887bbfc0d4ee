// SPDX-License-Identifier: MIT
#include "pdf_application.h"

#include <cstdio>

#include <QGuiApplication>

namespace anaf::report {

namespace {

// Qt's notes on its own set-up ("XDG_RUNTIME_DIR not set", fonts looked up) mean nothing to
// a user of the console; only its failures are shown.
void failures_only(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

}  // namespace

void ensure_pdf_application() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Drawing a PDF needs fonts, not a display. Windows' own platform draws without a window.
#ifndef _WIN32
    static char program[] = "verificare-cif-console";
    static char platform_option[] = "-platform";
    static char platform[] = "offscreen";
    static int argc = 3;
    static char* argv[] = {program, platform_option, platform, nullptr};
#else
    static char program[] = "verificare-cif-console";
    static int argc = 1;
    static char* argv[] = {program, nullptr};
#endif
    qInstallMessageHandler(failures_only);
    // Kept for the life of the process: destroying Qt's application among the other static
    // objects at exit gains nothing and risks the order of their destruction.
    static QGuiApplication* const app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace anaf::report
