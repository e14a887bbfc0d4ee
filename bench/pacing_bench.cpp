// SPDX-License-Identifier: MIT
// The one-second spacing on the real clock, as the service sees it: batches of 100 codes
// against the fake service, the arrival of every request as the fake logs it, and the whole
// run's time beside its floor (one second per request after the first).
// Usage: pacing_bench [--codes 2000]
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fake_anaf_service.h"
#include "service/vat/vat_client.h"

using namespace anaf;
using namespace anaf::bench;

int main(int argc, char** argv) {
    std::size_t codes = 2000;
    if (argc == 3 && std::string(argv[1]) == "--codes") {
        codes = std::stoul(argv[2]);
    }
    test::FakeAnafService service;
    AnafVatClient client(service.url());
    Stopwatch clock;
    std::size_t rows = 0;
    for (std::size_t start = 0; start < codes; start += MAX_CUIS_PER_REQUEST) {
        std::vector<std::int64_t> batch;
        for (std::size_t i = start; i < std::min(codes, start + MAX_CUIS_PER_REQUEST); ++i) {
            batch.push_back(static_cast<std::int64_t>(10'000'000 + 73 * i));
        }
        rows += client.check_batch(batch, "2026-12-18").size();
    }
    const double wall = clock.seconds();
    const auto requests = service.requests();
    double min_gap = 1e9, max_gap = 0.0;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const double gap = requests[i].start_seconds - requests[i - 1].start_seconds;
        min_gap = std::min(min_gap, gap);
        max_gap = std::max(max_gap, gap);
    }
    const double floor = static_cast<double>(requests.size()) - 1.0;
    std::cout << "Machine: " << machine_summary() << "\n\n"
              << "| codes | requests | connections | wall | floor | wall / floor | "
                 "smallest gap between arrivals | largest |\n|---|---|---|---|---|---|---|---|\n";
    char line[256];
    std::snprintf(line, sizeof line,
                  "| %zu | %zu | %zu | %.3f s | %.0f s | %.4f | %.4f s | %.4f s |\n", codes,
                  requests.size(), service.connection_count(), wall, floor, wall / floor, min_gap,
                  max_gap);
    std::cout << line;
    return rows == codes ? 0 : 1;
}
