// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <anaf/checks.h>
#include <anaf/run_observer.h>

namespace anaf {

// What a run tells: to the caller's observer, when there is one, and progress also to the
// progress callback, when there is one (the callback first).
class RunChannel final : public RunObserver {
  public:
    // Both are borrowed: the callback is kept by reference, so it must outlive the channel, as
    // must the observer. The observer may be null and the callback may be empty.
    RunChannel(RunObserver* observer, const ProgressCallback& progress_callback)
        : observer_(observer), progress_callback_(progress_callback) {}

    void on_batch(const BatchStart& batch) override {
        if (observer_ != nullptr) {
            observer_->on_batch(batch);
        }
    }
    void on_progress(int current, int total, std::optional<ResultTable> partial) override {
        // An observer that does not hear progress is skipped, even though it still gets the other
        // events.
        const bool observer_hears = observer_ != nullptr && observer_->hears_progress();
        // With the callback as the sole listener the partial table can be moved into it.
        if (progress_callback_ && !observer_hears) {
            progress_callback_(current, total, std::move(partial));
            return;
        }
        if (progress_callback_) {
            // Not moved here: the observer may still need the table, and it gets the moved one
            // last.
            progress_callback_(current, total, partial);
        }
        if (observer_hears) {
            observer_->on_progress(current, total, std::move(partial));
        }
    }
    bool ask_reuse(const ReuseOffer& offer) override {
        // Without an observer nobody can agree to the offer, so the answer is no.
        return observer_ != nullptr && observer_->ask_reuse(offer);
    }
    void on_notice(const std::string& sentence) override {
        if (observer_ != nullptr) {
            observer_->on_notice(sentence);
        }
    }
    void on_pause(const ServicePause& pause) override {
        if (observer_ != nullptr) {
            observer_->on_pause(pause);
        }
    }
    void on_finished(const RunReport& report) override {
        if (observer_ != nullptr) {
            observer_->on_finished(report);
        }
    }
    // True when at least one listener takes progress, by the same tests on_progress uses to choose
    // whom to call.
    bool hears_progress() const override {
        return progress_callback_ || (observer_ != nullptr && observer_->hears_progress());
    }

  private:
    RunObserver* observer_;
    const ProgressCallback& progress_callback_;
};

}  // namespace anaf
