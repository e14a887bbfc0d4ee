// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace anaf {

// The program's QApplication. A failure that escapes an event handler or a queued call ends
// up in notify, which hands it to the window's report_callback_exception and goes on.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs the event loop until the window is closed, then ends the process at once (exit
// status 0): standard output is flushed and no destructor runs, so a detached worker that
// is still busy never meets a destroyed object.
[[noreturn]] void exec_and_exit(QApplication& app);

}  // namespace anaf
