// SPDX-License-Identifier: MIT
// What the console program asks of the system: its streams, whether they are terminals, and
// its arguments.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace anaf {

// Standard output as the menu needs it: UTF-8 in and out on Windows' console (the menu's
// Romanian letters, names typed in answer); elsewhere a closed pipe drops the lines instead of
// ending the program with SIGPIPE.
void prepare_standard_streams();

// Whether `stream` (stdout, stderr) is a terminal rather than a file or a pipe.
bool is_terminal(std::FILE* stream);

// The arguments after the program's name, as UTF-8: on Windows from the UTF-16 command line,
// never through the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace anaf
