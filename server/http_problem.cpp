// SPDX-License-Identifier: MIT
#include "http_problem.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace anaf {

namespace {

// Builds the server's error replies from a fixed table of statuses. send_problem() sets the status
// and content type on the response and takes the body from problem_json(), which looks up slug and
// title through type_of().
struct ProblemType {
    int status;
    const char* slug;
    const char* title;
};

// type_of() falls back to entries 0 and 6 by position, so a row added before either one means
// changing those indexes.
constexpr ProblemType TYPES[] = {
    {400, "invalid-request", "Cerere greșită"},
    {401, "unauthorized", "Cheie lipsă sau greșită"},
    {404, "not-found", "Nu există"},
    {405, "method-not-allowed", "Metodă nepermisă"},
    {413, "too-large", "Cerere prea mare"},
    {429, "queue-full", "Coada este plină"},
    {500, "internal-error", "Eroare internă"},
    {503, "stopping", "Serverul se oprește"},
};

// An unlisted status borrows a general entry: 502 reads as internal-error, 418 as invalid-request.
// The body still carries the original number.
const ProblemType& type_of(int status) {
    for (const ProblemType& t : TYPES) {
        if (t.status == status) {
            return t;
        }
    }
    return status >= 500 ? TYPES[6] : TYPES[0];
}

}  // namespace

std::string problem_json(int status, const std::string& detail) {
    const ProblemType& t = type_of(status);
    const nlohmann::json body = {{"type", std::string("urn:verificare-cif:problem:") + t.slug},
                                 {"title", t.title},
                                 {"status", status},
                                 {"detail", detail}};
    // The replace handler turns invalid UTF-8 in the detail into a replacement character; the
    // default would throw while an error is being reported.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_problem(httplib::Response& res, int status, const std::string& detail) {
    res.status = status;
    res.set_content(problem_json(status, detail), "application/problem+json");
}

}  // namespace anaf
