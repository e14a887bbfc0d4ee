// SPDX-License-Identifier: MIT
// verificare-cif-console: the check engine's own menu on standard input and output.
#include <exception>
#include <iostream>
#include <string_view>

#include <anaf/errors.h>
#include <anaf/version.h>

#include "menu.h"
#include "platform.h"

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
    anaf::prepare_standard_streams();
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
