// SPDX-License-Identifier: MIT
// A virtual clock for AnafVatClient: sleeping moves time on at once and is recorded, and the
// random draw is fixed, so back-offs and request spacing can be checked exactly.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "service/vat/vat_client.h"

namespace anaf::test {

class VirtualClock {
  public:
    // `fraction` places every random draw within its range: 0.5 draws 0.25 from [0, 0.5].
    explicit VirtualClock(double start = 1000.0, double fraction = 0.5)
        : start_(start), now_(start), fraction_(fraction) {}

    ClientHooks hooks() {
        ClientHooks h;
        h.now = [this] { return now(); };
        h.sleep = [this](double seconds) {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(seconds);
            if (seconds > 0.0) {
                now_ += seconds;
            }
        };
        h.uniform = [this](double low, double high) {
            std::lock_guard lock(mutex_);
            draws_.emplace_back(low, high);
            return low + fraction_ * (high - low);
        };
        return h;
    }

    double now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    double start() const { return start_; }
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    std::vector<std::pair<double, double>> draws() const {
        std::lock_guard lock(mutex_);
        return draws_;
    }

  private:
    mutable std::mutex mutex_;
    const double start_;
    double now_;
    const double fraction_;
    std::vector<double> sleeps_;
    std::vector<std::pair<double, double>> draws_;
};

}  // namespace anaf::test
