// SPDX-License-Identifier: MIT
#include "application.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app_gui.h"
#include "gui_thread.h"

namespace anaf {

namespace {

// Ends the process without running anything more. On POSIX that is _Exit. On Windows _Exit is
// ExitProcess, which first stops every other thread wherever it is and then runs every DLL's
// detach code (Qt's global destructors among them): a worker stopped while it held a lock
// that code takes (the GUI thread's event queue, a heap, a mutex) leaves the process hanging,
// hidden, after the window closed. TerminateProcess runs no detach code.
[[noreturn]] void end_process_now(int status) {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}

}  // namespace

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
    std::fflush(stderr);
    end_process_now(0);
}

}  // namespace anaf
