// SPDX-License-Identifier: MIT
// Where the office server listens: HOST:PORT, an IPv6 host in brackets ([::1]:8780).
#pragma once

#include <optional>
#include <string>

namespace anaf {

inline constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8780";

struct ListenAddress {
    std::string host;  // without brackets
    int port = 0;      // 0: any free port (tests)
};

// nullopt for text that is not HOST:PORT with a port from 0 to 65535.
std::optional<ListenAddress> parse_listen_address(const std::string& text);

// 127.0.0.0/8, ::1 and localhost: only programs on this computer can reach them.
bool is_loopback_host(const std::string& host);

}  // namespace anaf
