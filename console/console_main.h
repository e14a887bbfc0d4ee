// SPDX-License-Identifier: MIT
#pragma once

#include <anaf/checks.h>

namespace anaf {

// Everything main() does: the menu without arguments, the subcommands with them, on the
// process's standard streams. Any failure ends in one "Eroare: <kind>: <message>" line.
int console_main(int argc, char** argv, const EngineOptions& options = {});

}  // namespace anaf
