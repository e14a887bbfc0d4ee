// SPDX-License-Identifier: MIT
// The query dates ANAF answers for.
#pragma once

#include <string>

namespace anaf {

// Why `text` cannot be the query date sent to ANAF, or "" when it can: a real calendar date
// written YYYY-MM-DD, from 1990-01-01 up to `today` (itself "YYYY-MM-DD"). The message is
// Romanian and names the date.
std::string query_date_problem(const std::string& text, const std::string& today);

}  // namespace anaf
