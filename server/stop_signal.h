// SPDX-License-Identifier: MIT
// SIGTERM and SIGINT (Ctrl+C) as a request to stop, which a thread polls: a signal handler
// may do no more than set a flag.
#pragma once

namespace anaf {

void catch_stop_signals();
bool stop_requested();

}  // namespace anaf
