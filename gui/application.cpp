// SPDX-License-Identifier: MIT
#include "application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app_gui.h"
#include "gui_thread.h"

namespace anaf {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            if (AnafApp* window = AnafApp::current()) {
                window->report_callback_exception(failure);
            }
        } catch (...) {
            // The report failed too; the event loop must go on regardless.
        }
        return false;
    }
}

void exec_and_exit(QApplication& app) {
    // From the moment the last window closes, a worker's call no longer reaches the window:
    // no box, no table, no file.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { stop_gui_calls(); });
    app.exec();
    stop_gui_calls();
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace anaf
