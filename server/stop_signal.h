// SPDX-License-Identifier: MIT
// A request to stop, which a thread polls: SIGTERM and SIGINT (Ctrl+C) on POSIX; on Windows
// Ctrl+C, Ctrl+Break and the console window closing (or the user logging off, or the
// machine shutting down). A POSIX signal handler may do no more than set a flag; a Windows
// console handler runs on a thread of its own.
#pragma once

namespace anaf {

void catch_stop_signals();
bool stop_requested();

// The stop is done (the server closed, its answers stored). On Windows the console's close,
// log-off and shut-down events end the process as soon as their handler returns: the handler
// waits for this, so that the stop can finish first (Windows allows it about 5 seconds).
void stop_finished();

}  // namespace anaf
