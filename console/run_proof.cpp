// SPDX-License-Identifier: MIT
#include "run_proof.h"

#include <system_error>

#include "pdf_application.h"

namespace anaf {

// Carries an optional proof through a run: the constructor checks the target, attach hooks the
// recorder into the options before the run, and write saves the recorded requests afterwards. With
// an empty target, attach and write do nothing.
RunProof::RunProof(const std::string& target) : name_(target) {
    if (!target.empty()) {
        target_ = std::filesystem::path(std::u8string(target.begin(), target.end()));
        report::check_proof_target(*target_);
        std::error_code ec;
        recorder_ = report::ProofRecorder::spilling(std::filesystem::temp_directory_path(ec));
    }
}

void RunProof::attach(EngineOptions& options) {
    if (target_) {
        options.on_request = recorder_.observer();
        options.store.reuse = ReusePolicy::never;
    }
}

std::string RunProof::write(const ResultTable& table, const EngineOptions& options,
                            bool ledger) const {
    if (!target_) {
        return {};
    }
    report::ensure_pdf_application();
    // A ledger run passes an empty date; otherwise an unset date falls back to today's, worked out
    // from the store options.
    report::ProofRun run{
        options.api_url,
        ledger ? std::string() : (options.date.empty() ? today_date(options.store) : options.date)};
    report::write_proof(*target_, table, recorder_.requests(), run);
    return "Dovadă salvată: " + name_;
}

}  // namespace anaf
