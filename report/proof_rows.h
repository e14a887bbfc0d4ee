// SPDX-License-Identifier: MIT
// Which request answered each row of a run, from what the engine said of every request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <anaf/result_table.h>

#include "proof.h"

namespace anaf::report {

struct ProofRow {
    std::string code;  // CIF_Original, as read
    std::optional<std::int64_t> number;
    std::string query_date;  // the date it was asked for (a ledger row's date cell when not asked)
    std::string status;
    std::optional<int> request;  // n of the request whose reply answered it
};

// One entry per row of `table`, in order. A row's query date is its Data_Cautare, else the
// run's date; its request is the one that asked its number at that date and whose reply
// answered it (the last such, should a reply be sent again).
std::vector<ProofRow> proof_rows(const ResultTable& table,
                                 const std::vector<ProofRequest>& requests, const ProofRun& run);

}  // namespace anaf::report
