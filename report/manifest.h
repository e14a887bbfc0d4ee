// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "proof.h"
#include "proof_rows.h"

namespace anaf::report {

// manifest.json: the program and its version, when, the service's address; each request
// with what it sent, its status and its reply's file, hash and size; each input row with the
// request that answered it.
std::string manifest_json(const ProofRun& run, const std::vector<ProofRequest>& requests,
                          const std::vector<ProofRow>& rows);

}  // namespace anaf::report
