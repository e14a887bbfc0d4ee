// SPDX-License-Identifier: MIT
// verificare-cif-console: the check engine's own menu on standard input and output.
#include <csignal>
#include <exception>
#include <iostream>
#include <string_view>

#include <anaf/errors.h>
#include <anaf/version.h>

#include "menu.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// An uncaught exception would abort the process with a core dump; a failure instead ends it
// with one line on standard error and a failure exit status.
int report_failure(std::string_view kind, std::string_view message) {
    std::cout.flush();
    std::cerr << "Eroare: " << kind << ": " << message << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "verificare-cif-console " << anaf::kVersion << '\n';
        return 0;
    }
#ifndef _WIN32
    // With standard output gone (a closed pipe) the lines are dropped and the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
    // The menu's Romanian letters are UTF-8, as are names typed in answer.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
    try {
        return anaf::run_console_menu(std::cin, std::cout);
    } catch (const anaf::Error& e) {
        return report_failure(e.kind_name(), e.what());
    } catch (const std::exception& e) {
        return report_failure(anaf::kind_name(anaf::ErrorKind::other), e.what());
    } catch (...) {
        return report_failure(anaf::kind_name(anaf::ErrorKind::other), "unknown failure");
    }
}
