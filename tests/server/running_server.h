// SPDX-License-Identifier: MIT
// An office server in the test's own process, on 127.0.0.1 with a free port, aimed at a fake
// ANAF service, and a client to talk to it.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "fake_anaf_service.h"
#include "office_server.h"
#include "scratch_dir.h"

namespace anaf::test {

// No waiting anywhere: the fake answers at once and nothing spaces the requests. Tests of
// the pace use real_pace().
inline ServerSettings quick_settings() {
    ServerSettings s;
    s.pace = {0.0, 0.0};
    s.engine.hooks.sleep = [](double) {};
    s.engine.timeouts = {5.0, 5.0};
    return s;
}

inline ServerSettings real_pace() {
    ServerSettings s;
    s.engine.timeouts = {5.0, 5.0};
    return s;
}

class RunningServer {
  public:
    explicit RunningServer(ServerSettings settings = quick_settings()) {
        settings.listen = {"127.0.0.1", 0};
        settings.engine.api_url = fake.url();
        settings.engine.store.folder = home_.path();
        server_ = std::make_unique<OfficeServer>(std::move(settings));
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~RunningServer() {
        server_->stop();
        thread_.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    OfficeServer& server() { return *server_; }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(60, 0);
        return c;
    }

    FakeAnafService fake;

  private:
    ScratchDir home_;  // the server's own answer store
    std::unique_ptr<OfficeServer> server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace anaf::test
