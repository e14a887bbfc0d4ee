// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include <anaf/result_table.h>

#include "proof.h"
#include "proof_rows.h"

namespace anaf::report {

// dovada.pdf's bytes: "Dovada verificării la ANAF", A4 landscape. A heading (when, which
// program, the service's address), then a table with a line per row of `table` (CIF,
// Denumire, query date, Status, the five standing facts with their dates) and under it the
// SHA-256 of the reply that answered it; page numbers; the SHA-256 of manifest.json at the
// end. `requests` are the run's, numbered from 1. Needs a QGuiApplication; throws Error
// when Qt cannot draw it.
std::string proof_pdf(const ResultTable& table, const std::vector<ProofRow>& rows,
                      const std::vector<ProofRequest>& requests, const ProofRun& run,
                      const std::string& manifest_sha256);

}  // namespace anaf::report
