// SPDX-License-Identifier: MIT
#include "stop_signal.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <csignal>

namespace anaf {

namespace {

#ifdef _WIN32

std::atomic<bool> stop_flag{false};
std::atomic<bool> finished_flag{false};

BOOL WINAPI note_console_event(DWORD event) {
    stop_flag = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;  // handled: the process goes on until the stop is done
    }
    // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT: Windows ends the process once
    // this returns (or when its time is up); until then the stop goes on.
    while (!finished_flag) {
        Sleep(20);
    }
    return TRUE;
}

#else

volatile std::sig_atomic_t stop_flag = 0;

extern "C" void note_stop(int) {
    stop_flag = 1;
}

#endif

}  // namespace

void catch_stop_signals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(note_console_event, TRUE);
#else
    std::signal(SIGTERM, note_stop);
    std::signal(SIGINT, note_stop);
#endif
}

bool stop_requested() {
    return stop_flag != 0;
}

void stop_finished() {
#ifdef _WIN32
    finished_flag = true;
#endif
}

}  // namespace anaf
