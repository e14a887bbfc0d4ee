// SPDX-License-Identifier: MIT
// Which texts --date takes: real calendar dates from 1990-01-01 up to today.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/query_date.h>

namespace anaf {
namespace {

TEST(QueryDate, TakesRealDatesFrom1990UpToToday) {
    const std::string today = "2026-12-18";
    struct Case {
        std::string text;
        std::string problem_start;  // "" when the date is taken
    };
    const std::vector<Case> cases = {
        {"2024-02-29", ""},
        {"1990-01-01", ""},
        {"2026-12-18", ""},
        {"2000-02-29", ""},  // divisible by 400
        {"1900-02-29", "data „1900-02-29” nu este"},
        {"2023-02-29", "data „2023-02-29” nu este"},
        {"2024-04-31", "data „2024-04-31” nu este"},
        {"2024-13-01", "data „2024-13-01” nu este"},
        {"2024-00-10", "data „2024-00-10” nu este"},
        {"2024-1-5", "data „2024-1-5” nu este"},
        {"2024-01-05 ", "data „2024-01-05 ” nu este"},
        {"", "data „” nu este"},
        {"1989-12-31", "data 1989-12-31 este dinainte de 1990"},
        {"2026-12-19", "data 2026-12-19 este în viitor (azi este 2026-12-18)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string problem = query_date_problem(c.text, today);
        if (c.problem_start.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem.rfind(c.problem_start, 0), 0u) << problem;
        }
    }
}

}  // namespace
}  // namespace anaf
