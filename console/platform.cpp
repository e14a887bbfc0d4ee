// SPDX-License-Identifier: MIT
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace anaf {

void prepare_standard_streams() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace anaf
