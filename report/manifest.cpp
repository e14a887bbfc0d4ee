// SPDX-License-Identifier: MIT
#include "manifest.h"

#include <nlohmann/json.hpp>

#include <anaf/version.h>

#include "proof_text.h"

namespace anaf::report {

namespace {

using Json = nlohmann::ordered_json;

// Builds the JSON manifest of a run from its requests and input rows. Each becomes one object,
// collected in two arrays under a header describing the run. A row's "request" value refers to a
// request's "n", and the ordered JSON type writes keys in the order listed here.
Json request_entry(const ProofRequest& r) {
    // The body as the text it was sent as, so that it can be compared byte for byte.
    return {{"n", r.n},
            {"sent_utc", utc_iso_ms(r.sent_unix_ms)},
            {"request_body", r.body},
            {"http_status", r.http_status},
            {"reply_file", reply_file_name(r.n)},
            {"reply_sha256", r.reply_sha256},
            {"reply_bytes", r.reply_bytes}};
}

Json row_entry(const ProofRow& row) {
    // An absent number or request is written as null, so every row has the same keys.
    return {{"code", row.code},
            {"number", row.number ? Json(*row.number) : Json()},
            {"query_date", row.query_date},
            {"status", row.status},
            {"request", row.request ? Json(*row.request) : Json()}};
}

}  // namespace

std::string manifest_json(const ProofRun& run, const std::vector<ProofRequest>& requests,
                          const std::vector<ProofRow>& rows) {
    // Starting from an explicit array makes an empty run give [] and not null.
    Json sent = Json::array();
    for (const ProofRequest& request : requests) {
        sent.push_back(request_entry(request));
    }
    Json input = Json::array();
    for (const ProofRow& row : rows) {
        input.push_back(row_entry(row));
    }
    const Json manifest = {{"program", "verificare-cif"},     {"version", kVersion},
                           {"created", utc_iso(run.created)}, {"service_url", run.service_url},
                           {"requests", std::move(sent)},     {"rows", std::move(input)}};
    // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw.
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace anaf::report
