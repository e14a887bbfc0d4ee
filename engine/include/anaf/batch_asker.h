// SPDX-License-Identifier: MIT
// Who answers the engine's batches. By default each check keeps its own client of ANAF's
// service; an office server hands every check one asker that merges the numbers of all its
// clients into shared, paced batches, and a front end pointed at such a server hands its
// checks an asker that reaches ANAF through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <anaf/engine_options.h>

namespace anaf {

// The service's answer about one number: "OK" with the company record's JSON text exactly as
// the service sent it, "NOT_FOUND", or the Status text of a failure (the record empty).
struct NumberAnswer {
    std::int64_t number = 0;
    std::string status;
    std::string record;
};

class BatchAsker {
  public:
    virtual ~BatchAsker() = default;
    // One answer per element of `numbers` (at most 100), in order, for the query date
    // "YYYY-MM-DD". Failures at the service are answers; what an asker throws ends the check
    // that asked (an office server shutting down, a server that cannot be reached).
    virtual std::vector<NumberAnswer> ask(const std::vector<std::int64_t>& numbers,
                                          const std::string& date) = 0;
};

// An asker with a client of ANAF's service of its own: one session, one pace. Not safe to
// call from two threads at once.
std::unique_ptr<BatchAsker> make_service_asker(std::string api_url = API_URL,
                                               ClientHooks hooks = {},
                                               SessionTimeouts timeouts = {});

}  // namespace anaf
