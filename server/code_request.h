// SPDX-License-Identifier: MIT
// The body of POST /v1/check, /v1/bulk and /v1/answers read into codes and query dates.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <anaf/cell_value.h>

namespace anaf {

// A body that cannot be taken: `status` 400 (not JSON, wrong shape, a bad date) or 413 (more
// codes than the endpoint takes); `detail` a Romanian sentence.
struct RequestProblem {
    int status = 400;
    std::string detail;
};

struct CodeRequest {
    std::vector<CellValue> codes;
    // Parallel to codes: each code's query date, "YYYY-MM-DD", or "" for today.
    std::vector<std::string> dates;
};

// {"cui": [code, ...], "date": "YYYY-MM-DD"?}; with `items_allowed` also
// {"items": [{"cui": code, "date": ...?}, ...]}. A code is a string or a whole number. At
// most `limit` codes; throws RequestProblem.
CodeRequest parse_code_request(const std::string& body, std::size_t limit, bool items_allowed,
                               const std::string& today);

}  // namespace anaf
