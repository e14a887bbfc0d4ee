// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <anaf/run_observer.h>

#include "service/vat/vat_client.h"

namespace anaf {

// Batches in a row without any answer after which a run stops asking: ANAF is down, and
// asking on would only spend the time-outs and back-offs of every batch left.
inline constexpr int OUTAGE_BATCHES = 3;

inline constexpr const char* OUTAGE_SENTENCE =
    "ANAF nu răspunde: verificarea s-a oprit după 3 loturi fără răspuns. Rulați din nou mai "
    "târziu: se vor întreba doar codurile rămase.";

// "Certificatul serverului ANAF nu a putut fi verificat (<why>): verificarea s-a oprit."
std::string certificate_sentence(const std::string& why);

// Looks at each batch of a run as it comes back, and says when the run is to stop asking.
class OutageWatch {
  public:
    explicit OutageWatch(RunObserver& observer) : observer_(observer) {}

    // True when the run stops after this batch; the reason is told to the observer then. A
    // batch that meets the certificate is told even when it is the last (it says why its
    // codes failed); an outage only when batches are left to spare.
    bool stop_after(const BatchAnswers& answers, bool batches_left);
    // The sentence that stopped the run; empty while it goes on.
    const std::string& stopped() const { return stopped_; }

  private:
    void stop(std::string sentence);

    RunObserver& observer_;
    int silent_batches_ = 0;
    std::string stopped_;
};

}  // namespace anaf
