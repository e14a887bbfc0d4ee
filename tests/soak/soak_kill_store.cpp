// SPDX-License-Identifier: MIT
// The answer store under SIGKILL: runs a bulk check in a child process (store_run_helper)
// against the fake service and kills it at moments spread over the run, many times, on one
// store. After every kill the store must open, pass PRAGMA integrity_check and hold every
// batch the child had reported committed; a last run must then go through untroubled.
// Usage: soak_kill_store <store_run_helper> [--kills K] [--codes N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_anaf_service.h"
#include "soak_common.h"
#include "store/answer_store.h"
#include "store/data_folder.h"
#include "workbook_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using anaf::test::Child;

Child start(const std::string& helper, const fs::path& input, const std::string& url) {
    return anaf::test::spawn(helper, {input.string(), url, "0"});
}

// Waits for the child; returns its exit status, or -signal. Reads all it printed first.
int finish(const Child& child, std::string& printed) {
    printed += anaf::test::read_rest(child);
    return anaf::test::wait_for(child);
}

// The highest "batch <i>" line, 0 when none.
int last_batch(const std::string& printed) {
    int last = 0;
    std::size_t at = 0;
    while ((at = printed.find("batch ", at)) != std::string::npos) {
        last = std::max(last, std::atoi(printed.c_str() + at + 6));
        at += 6;
    }
    return last;
}

std::string integrity(const fs::path& file) {
    anaf::Database db(file);
    anaf::Statement s(db.handle(), "PRAGMA integrity_check");
    return s.step() ? std::string(s.text(0)) : std::string("(no answer)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_kill_store <store_run_helper> [--kills K] [--codes N]\n");
        return 2;
    }
    const std::string helper = argv[1];
    int kills = 20;
    int codes = 3000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--kills") {
            kills = std::atoi(argv[i + 1]);
        } else if (std::string(argv[i]) == "--codes") {
            codes = std::atoi(argv[i + 1]);
        }
    }
    const soak::ScratchDir scratch("soak_kill_store");
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    soak::set_environment("VERIFICARE_CIF_HOME", home.string());
    const fs::path file = home / anaf::STORE_FILE_NAME;
    std::vector<anaf::CellValue> cells;
    for (int i = 0; i < codes; ++i) {
        cells.emplace_back("RO " + std::to_string(5'000'000 + i));
    }
    const fs::path input = scratch.path() / "coduri.xlsx";
    anaf::fixtures::write_code_workbook(input, cells);
    anaf::test::FakeAnafService service;

    // How long one whole run takes, so that the kills can be spread over it.
    const auto t0 = Clock::now();
    std::string printed;
    if (finish(start(helper, input, service.url()), printed) != 0) {
        std::printf("FAIL: an uninterrupted run failed\n");
        return 1;
    }
    const double run_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("one run of %d codes (%d batches): %.2f s; killing %d runs\n", codes,
                (codes + 99) / 100, run_seconds, kills);

    long failures = 0;
    for (int k = 0; k < kills; ++k) {
        const double at = run_seconds * (k + 0.5) / kills;
        const Child child = start(helper, input, service.url());
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        anaf::test::kill(child);
        printed.clear();
        const int status = finish(child, printed);
        const int committed = last_batch(printed);
        const std::string check = integrity(file);
        std::int64_t held = -1;
        try {
            anaf::AnswerStore store(file);
            const auto runs = store.runs();
            held = runs.empty()
                       ? 0
                       : static_cast<std::int64_t>(store.run_answers(runs.back().id).size());
        } catch (const std::exception& e) {
            std::printf("  kill %d: the store does not open: %s\n", k, e.what());
        }
        const bool ok = check == "ok" && held >= std::min(codes, committed * 100);
        std::printf("  kill %2d at %.2f s: %s, %d batches reported, %lld answers held%s\n", k, at,
                    status == anaf::test::KILLED ? "killed" : "finished first", committed,
                    static_cast<long long>(held), ok ? "" : "  <-- BROKEN");
        if (!ok) {
            std::printf("    integrity_check: %s\n", check.c_str());
            ++failures;
        }
    }
    printed.clear();
    const int last = finish(start(helper, input, service.url()), printed);
    if (last != 0) {
        std::printf("  the run after the kills failed or had a store problem (%d)\n", last);
        ++failures;
    } else {
        std::printf("run after the kills: complete, the store in use\n");
    }
    std::printf("%s: %ld broken invariants\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
