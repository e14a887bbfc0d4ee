// SPDX-License-Identifier: MIT
// What a command-line run shows on standard error while it works: on a terminal, one bar
// redrawn in place (batches done of all, codes, time spent, time left); elsewhere (a log,
// a pipe, cron's mail) one plain line per batch.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace anaf {

class BatchProgress {
  public:
    using Clock = std::function<double()>;  // seconds, steady

    // `ticking` redraws the bar from a thread of its own so the time spent moves on while a
    // batch is under way; tests drive the clock and leave it off.
    BatchProgress(std::ostream& err, bool terminal, Clock clock = {}, bool ticking = true);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // Batch `index` of `total` (from 1), asking `codes` of the run's `run_codes` numbers, is
    // about to go out.
    void batch_started(int index, int total, std::size_t codes, std::size_t run_codes);
    // It is done.
    void batch_done(int index, int total);
    // A line of its own (a note, a warning), written above the bar.
    void note(const std::string& line);
    // ANAF asked for a pause until `until` ("HH:MM"): the bar says so until the batch is done.
    void pause_until(const std::string& until);
    // Leaves the bar where it stands, on a line of its own.
    void finish();

    // The bar's text for these figures (also what tests compare).
    static std::string bar_text(int done, int total, std::size_t codes_done,
                                std::size_t codes_total, double elapsed, double left);

  private:
    void draw(bool force);  // with mutex_ held
    void tick();

    std::ostream& err_;
    const bool terminal_;
    Clock clock_;
    double start_ = 0.0;
    double last_draw_ = -1.0;
    std::string shown_;
    std::string paused_until_;
    int done_ = 0, total_ = 0;
    std::size_t codes_done_ = 0, codes_total_ = 0, codes_current_ = 0;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
};

}  // namespace anaf
