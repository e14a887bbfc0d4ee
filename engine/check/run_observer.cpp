// SPDX-License-Identifier: MIT
#include <anaf/run_observer.h>

#include <utility>

namespace anaf {

// Default handlers that ignore the events and answer no to both questions, so an observer
// overrides just those it needs.
void RunObserver::on_batch(const BatchStart&) {}

void RunObserver::on_progress(int, int, std::optional<ResultTable>) {}

// An observer that overrides on_progress must override this too, or RunChannel will not pass
// progress to it.
bool RunObserver::hears_progress() const {
    return false;
}

bool RunObserver::ask_reuse(const ReuseOffer&) {
    return false;
}

void RunObserver::on_notice(const std::string&) {}

void RunObserver::on_pause(const ServicePause&) {}

void RunObserver::on_finished(const RunReport&) {}

}  // namespace anaf
