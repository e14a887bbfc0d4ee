// SPDX-License-Identifier: MIT
// How a check uses the answer store. Plain data: nothing here throws. A check never fails
// because of the store; why it could not use it is RunReport::note.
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
    ask,     // let the run's observer decide (the window asks the user)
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
    // The calendar a run lives by, in milliseconds since the Unix epoch: it stamps the stored
    // answers and names the run's today. Empty: the system clock. Tests move days with it.
    std::function<std::int64_t()> wall_clock_ms;
};

}  // namespace anaf
