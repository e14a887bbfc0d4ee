// SPDX-License-Identifier: MIT
#pragma once

#include <anaf/engine_options.h>

namespace anaf {

// The time and chance a client and its pace run on: the hooks' when given, else a steady
// clock in seconds, a real sleep of the thread and a uniform random draw.
class Clock {
  public:
    explicit Clock(ClientHooks hooks = {}) : hooks_(std::move(hooks)) {}

    double now() const;
    void sleep(double seconds) const;
    double uniform(double low, double high) const;
    // False when a test put its own clock in: its times are exact.
    bool is_real() const { return !hooks_.now; }

  private:
    ClientHooks hooks_;
};

}  // namespace anaf
