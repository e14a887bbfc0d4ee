// SPDX-License-Identifier: MIT
#include "service/http/retry_policy.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "util/text_line.h"

namespace anaf {

// Computes waits in seconds and leaves the sleeping to the caller. Failures count from 1: with
// first_back_off 2, the third gives 2 * 2^2 = 8 plus jitter.
double RetryPolicy::back_off_seconds(int failures, const Clock& clock) const {
    return first_back_off * std::pow(2.0, failures - 1) + clock.uniform(0.0, back_off_jitter);
}

double RetryPolicy::retry_after_seconds(const HttpResponse& response) const {
    const auto header = response.header("Retry-After");
    if (!header) {
        return default_retry_after;
    }
    std::string_view text = trim_ascii(*header);
    // from_chars accepts a minus but no plus, so "+5" would otherwise get the default.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double seconds = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // A number must fill the whole text: "5 s" stops early.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds)) {
        return default_retry_after;
    }
    return seconds < 0.0 ? 0.0 : seconds;
}

}  // namespace anaf
