// SPDX-License-Identifier: MIT
// What the client's tests read back: when each request reached the fake, held to the times a
// virtual clock makes exact, and the status the client gave a number.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <anaf/cell_value.h>
#include <anaf/result_table.h>

#include "fake_anaf_service.h"

namespace anaf::test {

// When each request reached the fake, in seconds after `origin`.
inline std::vector<double> starts_since(const FakeAnafService& service, double origin) {
    std::vector<double> out;
    for (const auto& r : service.requests()) {
        out.push_back(r.start_seconds - origin);
    }
    return out;
}

inline void expect_times(const std::vector<double>& actual, const std::vector<double>& expected,
                         const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " #" << i;
    }
}

inline std::string status_of(const ResultRow& row) {
    return text_form(row.get("Status"));
}

}  // namespace anaf::test
