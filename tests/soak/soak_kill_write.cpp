// SPDX-License-Identifier: MIT
// Output safety: writes a large table over an existing workbook in a child process and
// kills it with SIGKILL at moments spread over the write, many times. The old workbook must
// survive byte for byte each time, unless the kill came after the new one was complete and
// in place; whatever a killed write leaves behind must not keep a later write from
// succeeding.
// Usage: soak_kill_write <helper> [--kills K] [--rows N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <anaf/workbook.h>

#include "child_process.h"
#include "soak_common.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

anaf::test::Child start_helper(const std::string& helper, const fs::path& target, long rows,
                               const char* tag) {
    return anaf::test::spawn(helper, {target.string(), std::to_string(rows), tag}, false);
}

int run_helper(const std::string& helper, const fs::path& target, long rows, const char* tag) {
    return anaf::test::wait_for(start_helper(helper, target, rows, tag));
}

// Files in the folder other than the workbook itself.
std::map<std::string, std::uintmax_t> others(const fs::path& folder, const fs::path& target) {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path() != target) {
            out[e.path().filename().string()] = e.is_regular_file() ? e.file_size() : 0;
        }
    }
    return out;
}

bool holds(const fs::path& path, std::size_t rows, const std::string& tag) {
    try {
        const auto cells = anaf::read_input_workbook(path);
        return cells.size() == rows && !cells.empty() && cells.front() == anaf::CellValue(tag) &&
               cells.back() == anaf::CellValue(tag);
    } catch (const std::exception& e) {
        std::printf("  unreadable workbook: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_kill_write <helper> [--kills K] [--rows N]\n");
        return 2;
    }
    const std::string helper = argv[1];
    int kills = 30;
    long rows = 30'000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--kills") {
            kills = std::atoi(argv[i + 1]);
        } else if (std::string(argv[i]) == "--rows") {
            rows = std::atol(argv[i + 1]);
        }
    }
    const soak::ScratchDir scratch("soak_kill_write");
    const fs::path folder = scratch.path() / "out";
    const fs::path timing_folder = scratch.path() / "timing";
    fs::create_directories(folder);
    fs::create_directories(timing_folder);
    const fs::path target = folder / "rezultat_bulk.xlsx";

    long failures = 0;
    if (run_helper(helper, target, 50, "vechi") != 0 || !holds(target, 50, "vechi")) {
        std::printf("FAIL: cannot write the old workbook\n");
        return 1;
    }
    const std::string old_bytes = read_file(target);

    // How long one whole write takes, so that the kills can be spread over it.
    const auto t0 = Clock::now();
    if (run_helper(helper, timing_folder / "t.xlsx", rows, "nou") != 0) {
        std::printf("FAIL: an uninterrupted write failed\n");
        return 1;
    }
    const double write_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("one write of %ld rows x 59 columns: %.2f s; killing %d writes\n", rows,
                write_seconds, kills);

    int intact = 0, finished_first = 0, replaced = 0;
    for (int k = 0; k < kills; ++k) {
        const double at = write_seconds * 0.95 * (k + 0.5) / kills;
        const anaf::test::Child child = start_helper(helper, target, rows, "nou");
        std::this_thread::sleep_for(std::chrono::duration<double>(at));  // the kill moment
        anaf::test::kill(child);
        const int status = anaf::test::wait_for(child);
        if (status == 0) {
            // The write won the race: the new workbook must be whole; put the old one back.
            ++finished_first;
            if (!holds(target, static_cast<std::size_t>(rows), "nou")) {
                std::printf("  kill %d: finished write left a bad workbook\n", k);
                ++failures;
            }
            std::ofstream(target, std::ios::binary | std::ios::trunc) << old_bytes;
            continue;
        }
        if (read_file(target) == old_bytes) {
            ++intact;
        } else if (holds(target, static_cast<std::size_t>(rows), "nou")) {
            // Killed after the rename (while flushing or exiting): the write was complete.
            ++replaced;
            std::ofstream(target, std::ios::binary | std::ios::trunc) << old_bytes;
        } else {
            std::printf("  kill %d at %.2f s: the old workbook changed\n", k, at);
            ++failures;
        }
    }
    const auto left = others(folder, target);
    std::printf(
        "killed %d writes: old workbook byte-identical %d times, whole new workbook in "
        "place %d times (killed after the rename %d, finished first %d), damaged %ld\n",
        kills, intact, replaced + finished_first, replaced, finished_first, failures);
    std::printf("files left beside the workbook: %zu\n", left.size());
    for (const auto& [name, size] : left) {
        std::printf("  %s (%ju bytes)\n", name.c_str(), size);
    }

    // A later run must not trip on what the killed ones left.
    if (run_helper(helper, target, rows, "nou") != 0 ||
        !holds(target, static_cast<std::size_t>(rows), "nou")) {
        std::printf("  the write after the kills failed\n");
        ++failures;
    } else {
        std::printf("write after the kills: complete and readable\n");
    }
    const auto left_after = others(folder, target);
    if (left_after.size() != left.size()) {
        std::printf("  the successful write left %zd more files\n",
                    static_cast<std::ptrdiff_t>(left_after.size() - left.size()));
        ++failures;
    }
    std::printf("%s: %ld broken invariants\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
