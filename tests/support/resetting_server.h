// SPDX-License-Identifier: MIT
// A plain HTTP/1.1 server on 127.0.0.1 that answers the first request of every connection
// and resets the connection (TCP RST, nothing sent) on any later request over it, as a
// service does when it drops idle keep-alive connections. For tests of what the client sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace anaf::test {

class ResettingServer {
  public:
    struct Arrival {
        double seconds = 0.0;  // when the whole request had been read (the clock given)
        int connection = 0;    // 1 for the first connection accepted, and so on
        bool answered = false;
    };

    // `reply_body` is sent as application/json with status 200. `clock` stamps arrivals
    // (a steady clock in seconds by default); it is read on the server's threads.
    explicit ResettingServer(std::string reply_body, std::function<double()> clock = {});
    ~ResettingServer();
    ResettingServer(const ResettingServer&) = delete;
    ResettingServer& operator=(const ResettingServer&) = delete;

    std::string url() const;
    std::vector<Arrival> arrivals() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace anaf::test
