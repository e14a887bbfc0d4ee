// SPDX-License-Identifier: MIT
// A command-line run asked for its proof (--proof PATH): the target is checked before
// anything is asked, every request of the run is kept, and the proof is written once the
// run has its table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <anaf/checks.h>

#include "proof.h"

namespace anaf {

class RunProof {
  public:
    // None for an empty `target`. Throws InputError for a target that exists and is not an
    // empty folder.
    explicit RunProof(const std::string& target);

    bool wanted() const { return target_.has_value(); }

    // The run keeps its requests and asks ANAF afresh: a proof holds only this run's replies.
    void attach(EngineOptions& options);

    // Writes the proof of the run that `options` made; `ledger` runs have no one query date.
    // Returns the line that tells where it is. Throws what report::write_proof throws.
    std::string write(const ResultTable& table, const EngineOptions& options, bool ledger) const;

  private:
    std::string name_;
    std::optional<std::filesystem::path> target_;
    report::ProofRecorder recorder_;  // its replies in files while the run lasts
};

}  // namespace anaf
