// SPDX-License-Identifier: MIT
// The fake ANAF service as a program of its own, for checks of an installed program, which
// cannot be aimed at another address: in a network namespace whose hosts file names
// 127.0.0.1 for ANAF's host, it answers on HTTPS_PORT (with CERT and KEY) and on HTTP_PORT
// (for a test build aimed at a URL) the way the in-process fake does by default, and prints
// each request's codes to standard output, one line a request.
//
//   fake_anaf_server CERT KEY HTTPS_PORT HTTP_PORT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fake_anaf_service.h"

namespace {

constexpr const char* SERVICE_PATH = "/api/PlatitorTvaRest/v9/tva";

void answer(const anaf::test::FakeAnafService& fake, const httplib::Request& req,
            httplib::Response& res) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::vector<std::int64_t> cuis;
    std::string date;
    if (body.is_array()) {
        for (const auto& item : body) {
            if (item.is_object() && item.contains("cui") && item["cui"].is_number_integer()) {
                cuis.push_back(item["cui"].get<std::int64_t>());
            }
            if (date.empty() && item.is_object() && item.contains("data") &&
                item["data"].is_string()) {
                date = item["data"].get<std::string>();
            }
        }
    }
    std::string line = "request";
    for (const std::int64_t cui : cuis) {
        line += ' ' + std::to_string(cui);
    }
    std::puts(line.c_str());
    std::fflush(stdout);
    res.set_content(fake.default_reply(cuis, date).dump(), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: fake_anaf_server CERT KEY HTTPS_PORT HTTP_PORT\n", stderr);
        return 2;
    }
    const anaf::test::FakeAnafService fake;
    httplib::SSLServer https(argv[1], argv[2]);
    httplib::Server http;
    const auto handler = [&fake](const httplib::Request& req, httplib::Response& res) {
        answer(fake, req, res);
    };
    https.Post(SERVICE_PATH, handler);
    http.Post(SERVICE_PATH, handler);
    if (!https.is_valid() || !https.bind_to_port("127.0.0.1", std::atoi(argv[3])) ||
        !http.bind_to_port("127.0.0.1", std::atoi(argv[4]))) {
        std::fputs("fake_anaf_server: cannot listen\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::thread plain([&http] { http.listen_after_bind(); });
    https.listen_after_bind();
    plain.join();
    return 0;
}
