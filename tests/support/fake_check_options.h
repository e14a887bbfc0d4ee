// SPDX-License-Identifier: MIT
// The options of a check against the fake service on a virtual clock, for the tests that run
// whole checks: the waits cost nothing, and a fault that hangs fails within seconds.
#pragma once

#include <anaf/checks.h>

#include "fake_anaf_service.h"
#include "virtual_clock.h"

namespace anaf::test {

inline EngineOptions fake_check_options(const FakeAnafService& service, VirtualClock& clock) {
    EngineOptions o;
    o.api_url = service.url();
    o.hooks = clock.hooks();
    o.timeouts = {5.0, 5.0};
    return o;
}

}  // namespace anaf::test
