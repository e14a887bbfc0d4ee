// SPDX-License-Identifier: MIT
#include "service/http/pacer.h"

#include <utility>

namespace anaf {

// Spaces requests by sleeping out what is left of the spacing since a remembered moment: with a
// spacing of 1.0 and 0.4 elapsed, 0.6. Starts and sends are remembered apart. A send overwrites
// both, so the next start is counted from it.
InProcessPacer::InProcessPacer(double spacing, Clock clock)
    : spacing_(spacing), clock_(std::move(clock)) {}

double InProcessPacer::wait_from(const std::optional<double>& since, double spacing) const {
    if (since) {
        const double elapsed = clock_.now() - *since;
        if (elapsed < spacing) {
            clock_.sleep(spacing - elapsed);
        }
    }
    // Read again after the sleep, so a late wake-up moves the stamp instead of shortening the next
    // gap.
    return clock_.now();
}

void InProcessPacer::wait_to_start() {
    const std::lock_guard lock(mutex_);
    last_start_ = wait_from(last_start_, spacing_);
}

double InProcessPacer::wait_to_send() {
    const std::lock_guard lock(mutex_);
    const double spacing = spacing_ + (clock_.is_real() ? REAL_CLOCK_MARGIN : 0.0);
    last_send_ = wait_from(last_send_, spacing);
    last_start_ = last_send_;
    return *last_send_;
}

std::optional<double> InProcessPacer::last_start() const {
    const std::lock_guard lock(mutex_);
    return last_start_;
}

}  // namespace anaf
