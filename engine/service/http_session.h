// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <anaf/engine_options.h>

namespace anaf {

struct HttpResponse {
    long status = 0;
    std::string reason;  // the status line's reason phrase ("Not Found"); HTTP/2 has none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name, matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// A persistent HTTPS session (one libcurl easy handle): the connection stays open and is
// reused by every request. Certificate verification is always on. Plain http:// is
// accepted only for loopback hosts, where the project's own fake service runs.
class HttpSession {
  public:
    explicit HttpSession(SessionTimeouts timeouts = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;
    HttpSession(HttpSession&& other) noexcept;
    HttpSession& operator=(HttpSession&& other) noexcept;

    // POSTs `body` with Content-Type: application/json. Any status comes back as a response;
    // throws TimeoutError for a time-out, ConnectionError for a connection that cannot be
    // made or breaks (TLS failures included), Error for anything else.
    HttpResponse post_json(const std::string& url, const std::string& body);

  private:
    void* curl_ = nullptr;  // CURL*, kept out of this header
    SessionTimeouts timeouts_;
};

}  // namespace anaf
