// SPDX-License-Identifier: MIT
// The server's small parts: the key file, the listen address, the bodies it takes.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <anaf/errors.h>

#include "api_keys.h"
#include "code_request.h"
#include "listen_address.h"

namespace anaf {
namespace {

TEST(ListenAddress, ParsesHostAndPortAndKnowsLoopback) {
    struct Case {
        std::string text;
        bool parses;
        std::string host;
        int port;
        bool loopback;
    };
    // An IPv6 host needs brackets, which the parsed host drops: "[::1]:8780" gives "::1" and 8780,
    // while "::1:8780" is refused. Port 0 passes, and 65536 is one past the largest port.
    // "127.example.com" and "127.0.0.1.5" parse as hosts but must not count as loopback, so a bare
    // "127." prefix is not enough.
    const std::vector<Case> cases = {
        {"127.0.0.1:8780", true, "127.0.0.1", 8780, true},
        {"127.1.2.3:0", true, "127.1.2.3", 0, true},
        {"localhost:80", true, "localhost", 80, true},
        {"[::1]:8780", true, "::1", 8780, true},
        {"0.0.0.0:8780", true, "0.0.0.0", 8780, false},
        {"[::]:8780", true, "::", 8780, false},
        {"192.168.1.10:8780", true, "192.168.1.10", 8780, false},
        {"127.example.com:8780", true, "127.example.com", 8780, false},
        {"127.0.0.1.5:1", true, "127.0.0.1.5", 1, false},
        {"8780", false, "", 0, false},
        {"::1:8780", false, "", 0, false},
        {"host:65536", false, "", 0, false},
        {"host:", false, "", 0, false},
        {"host:80x", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_listen_address(c.text);
        // A mismatch here ends the whole test, so later cases do not run. For refused texts the
        // host, port and loopback columns are never compared.
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (parsed) {
            EXPECT_EQ(parsed->host, c.host);
            EXPECT_EQ(parsed->port, c.port);
            EXPECT_EQ(is_loopback_host(parsed->host), c.loopback);
        }
    }
}

#ifndef _WIN32
TEST(ApiKeys, FileOfOneKeyALineReadableOnlyByItsOwner) {
    const auto file = std::filesystem::temp_directory_path() / "verificare-cif-test-keys.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before load
    // reads it. It mixes a comment line, CRLF endings, padding blanks and an empty line.
    std::ofstream(file) << "# biroul\r\n  cheie-unu  \r\n\r\ncheie-doi\n";
    ::chmod(file.c_str(), 0640);
    // Mode 0640 lets the group read the file, which is enough for load to refuse it.
    EXPECT_THROW(ApiKeys::load(file), InputError);
    ::chmod(file.c_str(), 0600);
    const ApiKeys keys = ApiKeys::load(file);
    // The checks below run with the file gone, so the keys must already be in memory.
    std::filesystem::remove(file);
    EXPECT_TRUE(keys.accepts_header("Bearer cheie-unu"));
    EXPECT_TRUE(keys.accepts_header("Bearer cheie-doi"));
    EXPECT_FALSE(keys.accepts_header("Bearer # biroul"));
    // A key must match whole: neither a prefix of one nor a longer text starting with one passes.
    EXPECT_FALSE(keys.accepts_header("Bearer cheie"));
    EXPECT_FALSE(keys.accepts_header("Bearer cheie-unu-doi"));
    EXPECT_FALSE(keys.accepts_header("cheie-unu"));
}
#endif

TEST(CodeRequest, TakesTextsAndWholeNumbersWithTheirDates) {
    const CodeRequest r = parse_code_request(
        R"({"items":[{"cui":"RO1","date":"2024-02-29"},{"cui":2}]})", 10, true, "2026-01-01");
    ASSERT_EQ(r.codes.size(), 2U);
    EXPECT_EQ(r.codes[0], CellValue("RO1"));
    EXPECT_EQ(r.codes[1], CellValue(std::int64_t{2}));
    // The item without a date yields an empty string, not the "2026-01-01" passed in.
    EXPECT_EQ(r.dates, (std::vector<std::string>{"2024-02-29", ""}));
    // Caught by hand because the status carried by the exception is checked too, not just its
    // type.
    try {
        parse_code_request(R"({"cui":["1","2","3"]})", 2, false, "2026-01-01");
        FAIL() << "three codes over a limit of two";
    } catch (const RequestProblem& p) {
        EXPECT_EQ(p.status, 413);
    }
}

}  // namespace
}  // namespace anaf
