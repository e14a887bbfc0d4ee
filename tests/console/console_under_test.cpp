// SPDX-License-Identifier: MIT
// The console program as the end-to-end tests run it: the same code as verificare-cif-console,
// aimed at the fake service named in VERIFICARE_CIF_TEST_URL, and waiting for nothing (the
// one-second spacing and the retries' back-off are skipped, their counting is not; with
// VERIFICARE_CIF_TEST_REAL_PACE set it waits as the program does, for the tests of the pace
// that runs share), and living
// at the local time VERIFICARE_CIF_TEST_NOW ("YYYY-MM-DD HH:MM") when it is set, so that a
// test can run a scheduled job on the days it chooses.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console_main.h"

namespace {

std::int64_t local_ms(const char* text) {
    std::tm tm{};
    if (std::sscanf(text, "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min) != 5) {
        std::fprintf(stderr, "VERIFICARE_CIF_TEST_NOW: not YYYY-MM-DD HH:MM: %s\n", text);
        std::exit(99);
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    anaf::EngineOptions options;
    if (const char* url = std::getenv("VERIFICARE_CIF_TEST_URL")) {
        options.api_url = url;
    }
    if (const char* now = std::getenv("VERIFICARE_CIF_TEST_NOW")) {
        const std::int64_t start = local_ms(now);
        const auto steady_start = std::chrono::steady_clock::now();
        options.store.wall_clock_ms = [start, steady_start] {
            using namespace std::chrono;
            return start + duration_cast<milliseconds>(steady_clock::now() - steady_start).count();
        };
    }
    if (std::getenv("VERIFICARE_CIF_TEST_REAL_PACE") == nullptr) {
        options.hooks.sleep = [](double) {};
    }
    options.timeouts = {5.0, 5.0};
    return anaf::console_main(argc, argv, options);
}
