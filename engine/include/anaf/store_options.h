// SPDX-License-Identifier: MIT
// How a check uses the answer store, and what it tells its caller about it afterwards.
// Plain data: nothing here throws. A check never fails because of the store; why it could
// not use it is StoreReport::note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace anaf {

// Whether a bulk run takes the answers that its numbers got earlier today (for today's
// query date) instead of asking ANAF again.
enum class ReusePolicy {
    never,   // ask every number (the console menu)
    ask,     // let StoreOptions::ask_reuse decide (the window asks the user)
    always,  // take them without asking (the command line, unless told otherwise)
};

struct ReuseOffer {
    std::size_t reusable = 0;  // numbers of the run answered earlier today
    std::size_t total = 0;     // distinct numbers of the run
    std::string last_time;     // local time of the latest of those answers, "HH:MM"
};

struct StoreOptions {
    bool enabled = true;
    // The folder of istoric.sqlite3; none means $VERIFICARE_CIF_HOME, else the user's data
    // folder.
    std::optional<std::filesystem::path> folder;
    ReusePolicy reuse = ReusePolicy::never;
    // Asked once per run, only when some answers are reusable; true means reuse them. It is
    // called on the thread of the check, before the first request. Empty means no.
    std::function<bool(const ReuseOffer&)> ask_reuse;
    // The calendar a run lives by, in milliseconds since the Unix epoch: it stamps the stored
    // answers and names the run's today. Empty: the system clock. Tests move days with it.
    std::function<std::int64_t()> wall_clock_ms;
};

// What a check reports about the store, beside its table.
struct StoreReport {
    std::size_t reused = 0;              // numbers answered from the store instead of ANAF
    std::optional<std::int64_t> run_id;  // the bulk run's entry in the store
    // Empty, or one sentence for the user on why the store was not (fully) used; the check
    // itself went through.
    std::string note;
};

}  // namespace anaf
