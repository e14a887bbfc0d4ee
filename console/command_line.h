// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include <anaf/checks.h>

#include "console_streams.h"

namespace anaf {

// Exit statuses of the subcommands.
inline constexpr int EXIT_DONE = 0;        // every code answered (or invalid)
inline constexpr int EXIT_FAILED = 1;      // the run failed; `changes`: something changed
inline constexpr int EXIT_USAGE = 2;       // a wrong command line; `changes`: trouble
inline constexpr int EXIT_UNANSWERED = 3;  // the run ended, some codes have no answer

// The subcommands check, bulk and changes. `args` are the program's arguments after its
// name, as UTF-8. Usage errors give one Romanian line and EXIT_USAGE; a failed run gives
// "Eroare: <kind>: <message>" and EXIT_FAILED.
int run_command_line(const std::vector<std::string>& args, ConsoleStreams streams,
                     const EngineOptions& options = {});

}  // namespace anaf
