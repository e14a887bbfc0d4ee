// SPDX-License-Identifier: MIT
#include "listen_address.h"

#include <charconv>

namespace anaf {

// Splits HOST:PORT text into its parts and tells whether a host is the local machine.
// parse_listen_address() returns nullopt for anything malformed and strips the brackets of an IPv6
// host, the bare form that is_loopback_host() compares with.
std::optional<ListenAddress> parse_listen_address(const std::string& text) {
    // The last colon is the separator, so "[::1]:8780" splits after the bracket. ":80" and "host:"
    // are refused.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    int port = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    // end must reach the end of the text, or "80a" would pass as 80. Port 0 is accepted.
    if (ec != std::errc() || end != last || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return ListenAddress{host, port};
}

namespace {

// Four numbers 0-255 joined by dots, the first 127: a name such as 127.example.com is not.
bool is_ipv4_loopback(const std::string& host) {
    const char* at = host.data();
    const char* const end = host.data() + host.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || *at != '.') {
                return false;
            }
            ++at;
        }
        int value = -1;
        const auto [next, ec] = std::from_chars(at, end, value);
        // An empty part fails in from_chars, and the length test refuses padded forms such as
        // "0127".
        if (ec != std::errc() || value < 0 || value > 255 || next - at > 3 ||
            (part == 0 && value != 127)) {
            return false;
        }
        at = next;
    }
    // Text left after the fourth number, as in "127.0.0.1.example", makes it a name.
    return at == end;
}

}  // namespace

// Names are compared exactly and not resolved, so another name for this machine gives false.
bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "::1" || is_ipv4_loopback(host);
}

}  // namespace anaf
