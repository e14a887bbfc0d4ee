// SPDX-License-Identifier: MIT
#pragma once

#include "service/http/clock.h"
#include "service/http/http_session.h"

namespace anaf {

// How a client retries: how many requests one call may send and how many passes a batch
// may take, and how long it waits in between. Plain data, given to the client.
struct RetryPolicy {
    int attempts = 0;                  // requests per call, 429 replies included
    int passes = 0;                    // passes per batch, each one call
    double default_retry_after = 0.0;  // the wait after a 429 without a usable Retry-After
    // The wait after the n-th failed attempt or unfinished pass: first_back_off * 2^(n-1)
    // plus up to back_off_jitter drawn at random, so that clients that failed together do
    // not come back together.
    double first_back_off = 0.0;
    double back_off_jitter = 0.0;

    double back_off_seconds(int failures, const Clock& clock) const;
    // A 429's Retry-After in seconds. An HTTP date, letters or nothing mean the default wait;
    // a negative number means no wait; an infinite one or NaN the default again, so a wild
    // header can neither fail the pass nor hang the run.
    double retry_after_seconds(const HttpResponse& response) const;
};

}  // namespace anaf
