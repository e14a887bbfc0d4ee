// SPDX-License-Identifier: MIT
// The console program's whole life: without arguments the check engine's own menu on
// standard input and output; with arguments the subcommands check, bulk and changes.
#include "console_main.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include <anaf/errors.h>

#include "command_line.h"
#include "menu.h"
#include "platform.h"
#include "server_asker.h"

namespace anaf {

namespace {

// An uncaught exception would abort the process with a core dump; a failure instead ends it
// with one line on standard error and a failure exit status.
int report_failure(std::string_view kind, std::string_view message) {
    std::cout.flush();
    std::cerr << "Eroare: " << kind << ": " << message << std::endl;
    return 1;
}

}  // namespace

int console_main(int argc, char** argv, const EngineOptions& base) {
    prepare_standard_streams();
    try {
        // VERIFICARE_CIF_SERVER points every check at an office server (`serve` itself
        // always asks ANAF).
        EngineOptions options = base;
        if (const auto server = server_from_environment()) {
            options.asker = make_server_asker(*server);
        }
        if (argc > 1) {
            return run_command_line(
                utf8_arguments(argc, argv),
                {std::cin, std::cout, std::cerr, is_terminal(stdout), is_terminal(stderr)},
                options);
        }
        return run_console_menu(std::cin, std::cout, options);
    } catch (const Error& e) {
        return report_failure(e.kind_name(), e.what());
    } catch (const std::exception& e) {
        return report_failure(kind_name(ErrorKind::other), e.what());
    } catch (...) {
        return report_failure(kind_name(ErrorKind::other), "unknown failure");
    }
}

}  // namespace anaf
