// SPDX-License-Identifier: MIT
// The console program as the end-to-end tests run it: the same code as verificare-cif-console,
// aimed at the fake service named in VERIFICARE_CIF_TEST_URL, and waiting for nothing (the
// one-second spacing and the retries' back-off are skipped, their counting is not).
#include <cstdlib>

#include "console_main.h"

int main(int argc, char** argv) {
    anaf::EngineOptions options;
    if (const char* url = std::getenv("VERIFICARE_CIF_TEST_URL")) {
        options.api_url = url;
    }
    options.hooks.sleep = [](double) {};
    options.timeouts = {5.0, 5.0};
    return anaf::console_main(argc, argv, options);
}
