// SPDX-License-Identifier: MIT
#include "stop_signal.h"

#include <csignal>

namespace anaf {

namespace {

volatile std::sig_atomic_t stop_flag = 0;

extern "C" void note_stop(int) {
    stop_flag = 1;
}

}  // namespace

void catch_stop_signals() {
    std::signal(SIGTERM, note_stop);
    std::signal(SIGINT, note_stop);
}

bool stop_requested() {
    return stop_flag != 0;
}

}  // namespace anaf
