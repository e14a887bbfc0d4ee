// SPDX-License-Identifier: MIT
// One bulk run in a process of its own, for the store's tests: the parent kills it between
// batches, or runs two at once. It asks the service at <url> on a virtual clock (no real
// waits) and keeps its store in $VERIFICARE_CIF_HOME. After each batch it prints
// "batch <i>" (the batch is committed to the store by then); with <pause_after> > 0 it
// stops after that batch and waits to be killed. With <output.xlsx> the run writes it (while
// it waits, as bulk_check does). Exit status 3 when the store had a problem.
// Usage: store_run_helper <input.xlsx> <url> <pause_after> [<output.xlsx>]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <anaf/checks.h>

#include "report_keeper.h"
#include "virtual_clock.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: store_run_helper <input.xlsx> <url> <pause_after> [<output.xlsx>]\n");
        return 2;
    }
    const std::optional<std::filesystem::path> output =
        argc == 5 ? std::optional<std::filesystem::path>(argv[4]) : std::nullopt;
    const int pause_after = std::atoi(argv[3]);
    anaf::test::VirtualClock clock;
    anaf::ReportKeeper observer;
    const anaf::RunReport& report = observer.report;
    anaf::EngineOptions options;
    options.api_url = argv[2];
    options.hooks = clock.hooks();
    options.timeouts = {5.0, 5.0};
    options.observer = &observer;
    anaf::bulk_check(
        argv[1], output,
        [&](int current, int, std::optional<anaf::ResultTable>) {
            std::printf("batch %d\n", current);
            std::fflush(stdout);
            if (current == pause_after) {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(60));
                }
            }
        },
        options);
    if (!report.note.empty()) {
        std::fprintf(stderr, "%s\n", report.note.c_str());
        return 3;
    }
    return 0;
}
