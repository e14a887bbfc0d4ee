// SPDX-License-Identifier: MIT
#pragma once

#include <iostream>
#include <istream>
#include <ostream>

#include <anaf/checks.h>

namespace anaf {

// The console program's whole dialogue: the two-choice menu, one check, its result written to
// rezultat_single.xlsx or rezultat_bulk.xlsx in the current directory. Returns the exit status
// of a run that went through. Catches nothing: a failure (the end of input before an answer
// included) leaves at once and the steps after it do not happen. A check that could not use
// the answer store says so on `err`.
int run_console_menu(std::istream& in, std::ostream& out, const EngineOptions& options = {},
                     std::ostream& err = std::cerr);

}  // namespace anaf
