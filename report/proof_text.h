// SPDX-License-Identifier: MIT
// The small texts a proof is made of: file names, hashes, times.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace anaf::report {

// "raspunsuri/0001.json" for request 1.
std::string reply_file_name(int n);

// The SHA-256 of `bytes`, in lower-case hex.
std::string sha256_hex(std::string_view bytes);

// "2026-12-19T03:50:00Z"; with milliseconds, "2026-12-19T03:50:00.125Z".
std::string utc_iso(std::chrono::system_clock::time_point t);
std::string utc_iso_ms(std::int64_t unix_ms);

}  // namespace anaf::report
