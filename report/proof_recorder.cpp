// SPDX-License-Identifier: MIT
#include "proof.h"

namespace anaf::report {

ProofRecorder::ProofRecorder() : requests_(std::make_shared<std::vector<ProofRequest>>()) {}

RequestObserver ProofRecorder::observer() {
    return [requests = requests_](const SentRequest& sent) {
        requests->push_back({static_cast<int>(requests->size()) + 1, std::string(sent.body),
                             sent.sent_unix_ms, sent.http_status, std::string(sent.reply),
                             sent.asked, sent.answered});
    };
}

}  // namespace anaf::report
