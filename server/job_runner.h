// SPDX-License-Identifier: MIT
// A bulk job's run: its codes checked as `bulk` checks a workbook (answers given earlier the
// same day are reused), one run per query date, the rows in the order of the codes.
#pragma once

#include <cstddef>

#include <anaf/checks.h>

#include "code_request.h"
#include "job_registry.h"

namespace anaf {

// The distinct (number, query date) pairs of the request: what its job asks.
std::size_t distinct_numbers(const CodeRequest& request);

ResultTable run_bulk_job(const CodeRequest& request, const JobProgress& progress,
                         EngineOptions options);

}  // namespace anaf
