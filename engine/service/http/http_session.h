// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <anaf/engine_options.h>

namespace anaf {

// The longest reply body taken, counted after decompression. A reply for 100 codes is some
// 200 KB; a longer one is stopped while it arrives, never held whole.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{16} << 20;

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
    // made or breaks (TLS failures included), ReplyTooLargeError for a body past
    // MAX_REPLY_BYTES, Error for anything else.
    //
    // `before_send` runs once the connection is made (TLS included), just before the request
    // goes out: the moment the service will count it. The request goes out at most once: when
    // a reused connection breaks, libcurl would send it again on a new one within the same
    // call; that second send is refused and the call fails with a ConnectionError, so that
    // every send is one the caller counted and spaced.
    HttpResponse post_json(const std::string& url, const std::string& body,
                           const std::function<void()>& before_send = {});

    // Trusts only the certificate authorities in `pem_file` (CURLOPT_CAINFO) instead of the
    // system's. For tests of the refusals where the system's own check cannot be relied on
    // (Wine's Schannel accepts any certificate; given a file, libcurl checks the chain itself).
    void trust_only(const std::string& pem_file);

  private:
    void* curl_ = nullptr;  // CURL*, kept out of this header
    SessionTimeouts timeouts_;
};

}  // namespace anaf
