// SPDX-License-Identifier: MIT
#include "batch_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <anaf/checks.h>
#include <anaf_front/texts.h>

namespace anaf {

namespace {

// Draws the progress bar while up to two threads use it: the caller's, which reports batches,
// notes and pauses, and a ticker, which redraws so that the time moves on. Both touch the figures
// and the stream only under mutex_, and both reach the bar through draw. finish must return before
// others write to the stream; it stops and joins the ticker, and the destructor calls it too.
constexpr double MIN_REDRAW_SECONDS = 0.1;   // at most ten redraws a second
constexpr double SECONDS_PER_REQUEST = 1.0;  // ANAF's floor: one request a second
constexpr int BAR_WIDTH = 20;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string clock_text(double seconds) {
    // Rounded before it is split, so 59.6 seconds reads 01:00 and 3725 reads 1:02:05; a negative
    // time counts as zero.
    const long s = std::lround(std::max(seconds, 0.0));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

BatchProgress::BatchProgress(std::ostream& err, bool terminal, Clock clock, bool ticking)
    : err_(err), terminal_(terminal), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
    start_ = clock_();
    if (terminal_ && ticking) {
        ticker_ = std::thread([this] { tick(); });
    }
}

BatchProgress::~BatchProgress() {
    finish();
}

std::string BatchProgress::bar_text(int done, int total, std::size_t codes_done,
                                    std::size_t codes_total, double elapsed, double left) {
    // Integer division rounds down, so the bar is full only when done reaches total: 3 of 7 gives
    // 60 / 7 = 8 marks and 12 dots. done must not exceed total, or the dot count turns negative.
    const int filled = total > 0 ? done * BAR_WIDTH / total : 0;
    std::string text = "[";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(BAR_WIDTH - filled), '.');
    text += "] ";
    text += std::to_string(done) + "/" + std::to_string(total) + " loturi, ";
    text += std::to_string(codes_done) + "/" + std::to_string(codes_total) + " coduri, ";
    text += clock_text(elapsed) + " trecut, ~" + clock_text(left) + " rămas";
    return text;
}

void BatchProgress::batch_started(int index, int total, std::size_t codes, std::size_t run_codes) {
    std::lock_guard lock(mutex_);
    if (!terminal_) {
        err_ << batch_line({index, total, codes, run_codes}) << std::endl;
        return;
    }
    total_ = total;
    codes_current_ = codes;
    codes_total_ = run_codes;
    paused_until_.clear();
    draw(index == 1);
}

void BatchProgress::batch_done(int index, int total) {
    std::lock_guard lock(mutex_);
    if (!terminal_) {
        return;
    }
    done_ = index;
    total_ = total;
    paused_until_.clear();
    // Codes count as done only now; the figure is zeroed next so that a repeated call cannot add
    // them twice.
    codes_done_ += codes_current_;
    codes_current_ = 0;
    draw(index == total);
}

void BatchProgress::note(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (terminal_ && !shown_.empty()) {
        err_ << "\r\x1b[K";
    }
    err_ << line << "\n";
    if (terminal_ && !shown_.empty()) {
        err_ << shown_;
    }
    err_.flush();
}

void BatchProgress::pause_until(const std::string& until) {
    std::lock_guard lock(mutex_);
    paused_until_ = until;
    if (terminal_) {
        draw(true);
    }
}

void BatchProgress::finish() {
    {
        // The lock ends with this block, before the join: tick needs mutex_ to wake up and see
        // finished_, so joining under it would deadlock.
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        finished_ = true;
        if (terminal_ && !shown_.empty()) {
            draw(true);
            err_ << "\n" << std::flush;
        }
    }
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
}

void BatchProgress::draw(bool force) {
    if (total_ == 0) {
        return;
    }
    const double now = clock_();
    if (!force && last_draw_ >= 0.0 && now - last_draw_ < MIN_REDRAW_SECONDS) {
        return;
    }
    const double elapsed = now - start_;
    const int left_batches = total_ - done_;
    // Never less than ANAF's floor; slower when the batches so far were slower.
    const double per_batch =
        done_ > 0 ? std::max(SECONDS_PER_REQUEST, elapsed / done_) : SECONDS_PER_REQUEST;
    // With 3 of 10 batches done in 6 seconds, a batch takes 2 seconds and the 7 left take 14.
    const double left = left_batches * per_batch;
    std::string text = bar_text(done_, total_, codes_done_, codes_total_, elapsed, left);
    if (!paused_until_.empty()) {
        text += ", pauză ANAF până la " + paused_until_;
    }
    last_draw_ = now;
    if (text == shown_) {
        return;
    }
    shown_ = text;
    // The bar is overwritten from the start of the line, and the escape then clears what a longer
    // earlier text left behind.
    err_ << "\r" << text << "\x1b[K" << std::flush;
}

void BatchProgress::tick() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
        // Waiting releases mutex_, so batches can be reported meanwhile. finished_ is read again
        // because finish may have run in that time, and a bar drawn then would come after its
        // newline.
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        if (!finished_) {
            draw(false);
        }
    }
}

}  // namespace anaf
