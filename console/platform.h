// SPDX-License-Identifier: MIT
// What the console program asks of the system before the menu runs.
#pragma once

namespace anaf {

// Standard output as the menu needs it: UTF-8 in and out on Windows' console (the menu's
// Romanian letters, names typed in answer); elsewhere a closed pipe drops the lines instead of
// ending the program with SIGPIPE.
void prepare_standard_streams();

}  // namespace anaf
