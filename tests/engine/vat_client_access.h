// SPDX-License-Identifier: MIT
// The client's pacing steps and records, for the tests that drive them one at a time.
#pragma once

#include "service/vat/vat_client.h"

namespace anaf {

struct AnafVatClientTestAccess {
    static void rate_limit(AnafVatClient& client) { client._rate_limit(); }
    static void space_send(AnafVatClient& client) { client.space_send(); }
    static HttpSession& session(AnafVatClient& client) { return client.session; }
    static double last_request_ts(const AnafVatClient& client) {
        return client.pacer_->last_start().value_or(0.0);
    }
};

}  // namespace anaf
