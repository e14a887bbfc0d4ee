// SPDX-License-Identifier: MIT
// Reading one reply of 100 varied records into rows (parse, flatten, apply, and freeing
// what was built), with simdjson as the engine does now and with nlohmann as it did before,
// side by side in one run; then the heap a row read from a reply holds, as a bulk run keeps
// it (shared, the record's text dropped). Usage: reply_bench [--codes 100] [--repeats 500]
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_support.h"
#include "record/reply_reader.h"

using namespace anaf;
using namespace anaf::bench;

namespace {

// Median seconds of one read of `body` over `repeats` reads.
template <typename Read>
double median_seconds(const std::string& body, int repeats, Read read) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        Stopwatch clock;
        {
            Answers rows;
            read(body).apply(rows);
        }
        times.push_back(clock.seconds());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Heap bytes per row of `replies` replies of `codes` varied records each, held as a bulk run
// holds its service rows.
double heap_bytes_per_row(int codes, int replies) {
    std::vector<RowPtr> held;
    const std::size_t before = mallinfo2().uordblks;
    for (int r = 0; r < replies; ++r) {
        std::vector<std::int64_t> cuis;
        for (int i = 0; i < codes; ++i) {
            cuis.push_back(20'000'000 + 73 * (r * codes + i));
        }
        Answers answers;
        Reply::read(varied_reply(cuis, "2026-12-18")).apply(answers);
        for (auto& [cui, answer] : answers) {
            held.push_back(std::make_shared<const ResultRow>(std::move(answer.row)));
        }
    }
    held.shrink_to_fit();
    const std::size_t after = mallinfo2().uordblks;
    return static_cast<double>(after - before) / static_cast<double>(held.size());
}

}  // namespace

int main(int argc, char** argv) {
    int codes = 100, repeats = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--codes") {
            codes = std::stoi(argv[i + 1]);
        } else if (flag == "--repeats") {
            repeats = std::stoi(argv[i + 1]);
        } else {
            std::cerr << "reply_bench: unknown option " << flag << "\n";
            return 1;
        }
    }
    std::vector<std::int64_t> cuis;
    for (int i = 0; i < codes; ++i) {
        cuis.push_back(10'000'000 + 73 * i);
    }
    const std::string body = varied_reply(cuis, "2026-12-18");
    if (!Reply::read(body).read_fast()) {
        std::cerr << "reply_bench: the fast reader passed the reply on\n";
        return 1;
    }
    const double fast = median_seconds(body, repeats, Reply::read);
    const double reference = median_seconds(body, repeats, Reply::read_with_nlohmann);
    std::cout << "Machine: " << machine_summary() << "\n\n"
              << "One reply of " << codes << " records, " << body.size() / 1024
              << " KiB, median of " << repeats << " reads (parse, flatten, apply, free):\n\n"
              << "| reader | per reply | per record |\n|---|---|---|\n";
    for (const auto& [name, seconds] :
         {std::pair{"nlohmann (before)", reference}, std::pair{"simdjson (now)", fast}}) {
        char line[160];
        std::snprintf(line, sizeof line, "| %s | %.3f ms | %.2f µs |\n", name, seconds * 1e3,
                      seconds * 1e6 / codes);
        std::cout << line;
    }
    char ratio[80];
    std::snprintf(ratio, sizeof ratio, "\nsimdjson takes %.1f %% of nlohmann's time.\n",
                  100.0 * fast / reference);
    std::cout << ratio;
    constexpr int HELD_REPLIES = 100;
    char held[160];
    std::snprintf(held, sizeof held,
                  "\nHeap held per service row (%d replies read and kept as a bulk run keeps "
                  "them, pointer included): %.0f bytes\n",
                  HELD_REPLIES, heap_bytes_per_row(codes, HELD_REPLIES));
    std::cout << held;
    return 0;
}
