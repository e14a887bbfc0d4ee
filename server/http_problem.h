// SPDX-License-Identifier: MIT
// The server's errors as RFC 9457 problem details: application/problem+json with type,
// title, status and detail.
#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace anaf {

// The problem's body for `status` (400, 401, 404, 405, 413, 429, 500, 503); `detail` says
// what was wrong with this request, in Romanian.
std::string problem_json(int status, const std::string& detail);

void send_problem(httplib::Response& res, int status, const std::string& detail);

}  // namespace anaf
