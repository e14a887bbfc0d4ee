// SPDX-License-Identifier: MIT
#include "resetting_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace anaf::test {
namespace {

// Listens on a loopback port and gives each accepted connection a worker thread, which reads a
// request, records its arrival and sends the canned reply. A second request on the same connection
// is read and recorded too, but the connection is then reset without an answer. The acceptor and
// the workers wait in 50 ms polls so that they notice the stop flag, and one mutex guards the
// arrivals that tests read meanwhile.
double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads one request (headers, then Content-Length bytes of body). False when the peer
// closed or the server is stopping.
bool read_request(int fd, const std::atomic<bool>& stopping) {
    // The buffer lives for one call, so bytes received past the end of this request are dropped; a
    // client has to wait for the reply before it sends the next one.
    std::string data;
    // npos means the blank line that ends the headers has not been seen yet.
    std::size_t need = std::string::npos;
    char buf[4096];
    while (need == std::string::npos || data.size() < need) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 0) {
            if (stopping) {
                return false;
            }
            continue;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        data.append(buf, static_cast<std::size_t>(n));
        const auto end = data.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            std::size_t length = 0;
            for (const char* name : {"Content-Length:", "content-length:"}) {
                // A match past the headers' end is body text and does not count. With neither
                // spelling present the length stays 0.
                if (const auto at = data.find(name); at != std::string::npos && at < end) {
                    // Both spellings are 15 characters long; strtoul skips the space after the
                    // colon and stops at the line end.
                    length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
                }
            }
            // The 4 covers the blank line's "\r\n\r\n": headers ending at 120 with a length of 30
            // need 154 bytes.
            need = end + 4 + length;
        }
    }
    return true;
}

void reset(int fd) {
    const linger hard{1, 0};  // close() then sends RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

}  // namespace

struct ResettingServer::Impl {
    std::string reply;
    std::function<double()> clock;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<Arrival> arrivals;

    void serve(int fd, int connection) {
        for (bool first = true; read_request(fd, stopping); first = false) {
            const double at = clock ? clock() : steady_seconds();
            {
                std::lock_guard lock(mutex);
                // Recorded before the reply goes out, so a client that has its reply will find the
                // arrival listed.
                arrivals.push_back({at, connection, first});
            }
            if (!first) {
                break;
            }
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(reply.size()) + "\r\n\r\n";
            const std::string out = head + reply;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE could end the test process.
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(out.size())) {
                break;
            }
        }
        // Every way out of the loop ends here, also when the peer closed first or the server is
        // stopping.
        reset(fd);
    }

    void accept_loop() {
        for (int connection = 1; !stopping;) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(mutex);
            // The capture takes its number on the acceptor's thread, so numbers follow the order
            // of acceptance.
            workers.emplace_back([this, fd, c = connection++] { serve(fd, c); });
        }
    }
};

ResettingServer::ResettingServer(std::string reply_body, std::function<double()> clock)
    : impl_(std::make_unique<Impl>()) {
    impl_->reply = std::move(reply_body);
    impl_->clock = std::move(clock);
    impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port was left at 0, so the system picks a free one and getsockname reads it back.
    if (impl_->listener < 0 ||
        bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(impl_->listener, 16) != 0 ||
        getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("resetting server: cannot listen on 127.0.0.1");
    }
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

ResettingServer::~ResettingServer() {
    impl_->stopping = true;
    // Once the acceptor has ended, no worker can be added, so the list can be walked without the
    // lock.
    impl_->acceptor.join();
    for (auto& w : impl_->workers) {
        w.join();
    }
    close(impl_->listener);
}

std::string ResettingServer::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/api/PlatitorTvaRest/v9/tva";
}

std::vector<ResettingServer::Arrival> ResettingServer::arrivals() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->arrivals;
}

}  // namespace anaf::test
