// SPDX-License-Identifier: MIT
// The office server on loopback against the fake service, on the real clock:
//  - 50 clients at once asking 20 codes each through POST /v1/check: the requests ANAF gets
//    beside their floor ceil(1,000 / 100), and the smallest gap between them as the fake
//    logs their arrival;
//  - the process's peak memory while a job of 100,000 codes is queued and running;
//  - GET /health answered per second by keep-alive clients.
// Usage: server_bench [--clients 50] [--codes 20] [--queued 100000] [--health-seconds 3]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "fake_anaf_service.h"
#include "office_server.h"

using namespace anaf;
using namespace anaf::bench;

namespace {

// With the defaults, 50 clients of 20 codes ask 1,000 numbers, which fill ten batches of 100
// exactly.
struct Options {
    int clients = 50;
    int codes = 20;
    int queued = 100'000;
    double health_seconds = 3.0;
};

// Takes the arguments as name and value pairs. A last name without a value is not read, and a pair
// with an unknown name is passed over.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--clients") {
            o.clients = std::stoi(value);
        } else if (name == "--codes") {
            o.codes = std::stoi(value);
        } else if (name == "--queued") {
            o.queued = std::stoi(value);
        } else if (name == "--health-seconds") {
            o.health_seconds = std::stod(value);
        }
    }
    return o;
}

// A server on a free loopback port, aimed at `fake`, with its store in a fresh folder.
class Server {
  public:
    explicit Server(const test::FakeAnafService& fake) {
        ServerSettings settings;
        // Port 0 lets the system pick a free port, so the bench cannot collide with a server
        // already listening.
        settings.listen = {"127.0.0.1", 0};
        settings.engine.api_url = fake.url();
        settings.engine.store.enabled = false;
        server_ = std::make_unique<OfficeServer>(std::move(settings));
        // Binding comes before the thread starts, so port_ is set by the time the constructor
        // returns and a client can be given it at once.
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    // stop() must come before join(): the thread ends only when run() returns. Callers declare the
    // fake before the Server, so the server is gone before the service it calls.
    ~Server() {
        server_->stop();
        thread_.join();
    }
    // The thread's lambda holds `this`, so the object must stay where it was built; deleting the
    // copies also leaves it without moves.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return port_; }

  private:
    std::unique_ptr<OfficeServer> server_;
    int port_ = 0;
    std::thread thread_;
};

// Builds consecutive codes from `first`: 10'001'000 with a count of 2 gives
// {"cui":["RO10001000","RO10001001"]}.
std::string codes_body(std::int64_t first, int count) {
    nlohmann::json codes = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        codes.push_back("RO" + std::to_string(first + i));
    }
    return nlohmann::json{{"cui", codes}}.dump();
}

// Each client thread sends one request and waits for its answer; the fake's log is read only after
// all of them are joined, so it covers the whole exchange.
void shared_pace(const Options& o) {
    test::FakeAnafService fake;
    Server server(fake);
    std::vector<std::thread> clients;
    std::atomic<int> answered = 0;
    Stopwatch clock;
    for (int c = 0; c < o.clients; ++c) {
        // `c` is captured by value because the loop goes on changing it while the threads start.
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.port());
            // An answer may wait behind other clients' batches for its paced turn, so the read
            // timeout is ten minutes.
            client.set_read_timeout(600, 0);
            // Client c starts at 10,000,000 + 1,000c, so client 1 asks from 10,001,000. The ranges
            // stay apart up to 1,000 codes a client, which the floor relies on by counting every
            // code as distinct.
            const auto res = client.Post(
                "/v1/check", codes_body(10'000'000 + static_cast<std::int64_t>(c) * 1000, o.codes),
                "application/json");
            if (res && res->status == 200) {
                ++answered;
            } else {
                // A null `res` means no HTTP reply came, so the transport error is printed in
                // place of a status.
                std::fprintf(stderr, "client %d after %.2f s: %s\n", c, clock.seconds(),
                             res ? std::to_string(res->status).c_str()
                                 : httplib::to_string(res.error()).c_str());
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    const double wall = clock.seconds();
    const auto requests = fake.requests();
    double min_gap = 1e9;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        largest = std::max(largest, requests[i].cuis.size());
        if (i > 0) {
            min_gap = std::min(min_gap, requests[i].start_seconds - requests[i - 1].start_seconds);
        }
    }
    const int numbers = o.clients * o.codes;
    std::printf(
        "| clients x codes | answered | ANAF requests | floor | largest batch | smallest gap "
        "| wall |\n|---|---|---|---|---|---|---|\n");
    // The floor rounds up: 1,000 numbers give (1,000 + 99) / 100 = 10, and 1,001 give 11. With
    // fewer than two requests there is no gap, and 0 is printed instead of the starting 1e9.
    std::printf("| %d x %d | %d | **%zu** | %d | %zu | **%.4f s** | %.3f s |\n\n", o.clients,
                o.codes, answered.load(), requests.size(), (numbers + 99) / 100, largest,
                requests.size() > 1 ? min_gap : 0.0, wall);
}

void queued_memory(const Options& o) {
    test::FakeAnafService fake;
    // Resident memory is read before the server and the request body exist, so the rise counts
    // both. The peak is reset because shared_pace has already run in this process.
    const long before = current_rss_kib();
    const bool reset = reset_peak_rss();
    Server server(fake);
    httplib::Client client("127.0.0.1", server.port());
    std::string body = codes_body(20'000'000, o.queued);
    const auto res = client.Post("/v1/bulk", body, "application/json");
    body = {};
    if (!res || res->status != 202) {
        std::printf("the job was refused: %d\n", res ? res->status : -1);
        return;
    }
    const std::string location = res->get_header_value("Location");
    // A few paced batches: the job queued and running.
    while (fake.request_count() < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto job = nlohmann::json::parse(client.Get(location)->body);
    // Read before the job is deleted, so the peak belongs to a job still held by the server.
    const long peak = peak_rss_kib();
    client.Delete(location);
    std::printf(
        "| codes queued | job state | answered | RSS before | peak RSS while queued | rise "
        "|\n|---|---|---|---|---|---|\n");
    // The figures are in KiB, hence the division by 1024. If the reset failed, the peak may come
    // from an earlier step, and the row says so.
    std::printf("| %d | %s | %d | %.1f MiB | **%.1f MiB**%s | %.1f MiB |\n\n", o.queued,
                job["state"].get<std::string>().c_str(), job["done"].get<int>(), before / 1024.0,
                peak / 1024.0, reset ? "" : " (peak of the whole process)",
                (peak - before) / 1024.0);
}

// Four threads, each with its own connection, send one request after another until the flag drops.
void health_rate(const Options& o) {
    test::FakeAnafService fake;
    Server server(fake);
    const unsigned threads = 4;
    std::atomic<long> answered = 0;
    std::atomic<bool> running = true;
    std::vector<std::thread> clients;
    for (unsigned t = 0; t < threads; ++t) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_keep_alive(true);
            // Small requests go out at once instead of being held back to be joined with later
            // data, which would lower the rate.
            client.set_tcp_nodelay(true);
            while (running) {
                const auto res = client.Get("/health");
                if (res && res->status == 200) {
                    ++answered;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.health_seconds));
    // The flag is tested between requests, so each thread finishes the one in flight, and that
    // answer is counted too.
    running = false;
    for (auto& t : clients) {
        t.join();
    }
    std::printf(
        "| endpoint | client threads (keep-alive) | seconds | requests | requests/s |\n"
        "|---|---|---|---|---|\n");
    std::printf("| GET /health | %u | %.1f | %ld | **%.0f** |\n", threads, o.health_seconds,
                answered.load(), static_cast<double>(answered.load()) / o.health_seconds);
}

}  // namespace

// The steps run one after another, each with its own fake and server, so their request counts do
// not mix.
int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::cout << "Machine: " << machine_summary() << "\n\n";
    shared_pace(o);
    queued_memory(o);
    health_rate(o);
}
