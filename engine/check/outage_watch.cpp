// SPDX-License-Identifier: MIT
#include "check/outage_watch.h"

#include <utility>

namespace anaf {

std::string certificate_sentence(const std::string& why) {
    return "Certificatul serverului ANAF nu a putut fi verificat (" + why +
           "): verificarea s-a oprit.";
}

void OutageWatch::stop(std::string sentence) {
    stopped_ = std::move(sentence);
    // Passes the member, since `sentence` has been moved from; the callers read the same text
    // again through stopped().
    observer_.on_notice(stopped_);
}

bool OutageWatch::stop_after(const BatchAnswers& answers, bool batches_left) {
    switch (answers.outcome) {
        // Stops even after the last batch, so the report still carries the reason.
        case BatchOutcome::certificate:
            // The same certificate meets every batch: no outage to wait out.
            stop(certificate_sentence(answers.certificate_problem));
            return true;
        case BatchOutcome::no_answer:
            // Counts before looking at `batches_left`; on the last batch nothing remains to skip,
            // so the run ends normally.
            if (++silent_batches_ >= OUTAGE_BATCHES && batches_left) {
                stop(OUTAGE_SENTENCE);
                return true;
            }
            return false;
        case BatchOutcome::answered:
            // Only silent batches in a row add up to an outage.
            silent_batches_ = 0;
            return false;
    }
    return false;
}

}  // namespace anaf
