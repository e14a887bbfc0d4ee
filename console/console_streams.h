// SPDX-License-Identifier: MIT
#pragma once

#include <istream>
#include <ostream>

namespace anaf {

// The three standard streams of the console program, and whether each output is a terminal
// (then results default to a table and progress is a bar redrawn in place).
struct ConsoleStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool out_is_terminal = false;
    bool err_is_terminal = false;
};

}  // namespace anaf
