// SPDX-License-Identifier: MIT
// The rows a check returns: the code as given and as cleaned, its status, then the company's
// fields. Shared by the single and the bulk check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <anaf/result_table.h>

#include "core/column_names.h"

namespace anaf {

struct StoredAnswer;

// One kept input row of a bulk run: its code as shown, and the number drawn from it.
struct WorkRow {
    std::string original;
    std::optional<std::int64_t> number;
};

// CIF_Original, CIF_Curat, Status, then every other cell of `service_row`, which is shared,
// not copied. No number gives "CIF_INVALID" with CIF_Curat ""; a number without a service
// row gives "FARA_RASPUNS".
// With `query_date`, Data_Cautare is that date whatever the service row says.
ResultRow output_row(std::string original, std::optional<std::int64_t> number,
                     const RowPtr& service_row,
                     const std::optional<std::string>& query_date = std::nullopt);

// A stored answer as the service row it was: an "OK" row from its record (throws
// JsonDecodeError when the record is not JSON), a "NOT_FOUND" row from its number.
ResultRow service_row_of(const StoredAnswer& answer);

}  // namespace anaf
