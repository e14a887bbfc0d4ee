// SPDX-License-Identifier: MIT
// The libcurl session: what a reply gives back, the silence time-out, and how each kind of
// transport failure is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <zlib.h>

#include <anaf/errors.h>

#include "fake_anaf_service.h"
#include "scratch_dir.h"
#include "service/http/http_session.h"

#if defined(__unix__)
#include "resetting_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace anaf::test {
namespace {

const std::string BODY = R"([{"cui":1,"data":"2026-12-18"}])";

// A 200 whose body is `text` gzip-compressed, as a server sends it when asked to.
FakeReply gzipped(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return {200, out, {{"Content-Encoding", "gzip"}}};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HttpSession, ReturnsStatusReasonHeadersAndBody) {
    FakeAnafService service;
    service.push_reply({418, R"({"x":1})", {{"retry-after", "7"}, {"X-Trace-Id", "abc"}}});
    HttpSession session;
    const HttpResponse response = session.post_json(service.url(), BODY);
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.reason, "I'm a teapot");
    EXPECT_EQ(response.body, R"({"x":1})");
    EXPECT_EQ(response.header("Retry-After"), "7");
    EXPECT_EQ(response.header("x-trace-id"), "abc");
    EXPECT_EQ(response.header("Location"), std::nullopt);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, BODY);
    EXPECT_EQ(requests[0].content_type, "application/json");
}

TEST(HttpSession, DoesNotFollowRedirects) {
    FakeAnafService service;
    service.push_reply({302, "", {{"Location", service.url()}}});
    HttpSession session;
    EXPECT_EQ(session.post_json(service.url(), BODY).status, 302);
    EXPECT_EQ(service.request_count(), 1u);
}

TEST(HttpSession, ReadTimeoutLimitsSilenceNotTheWholeReply) {
    FakeAnafService service;
    const std::string body(4000, 'x');
    FakeReply silent{200, body, {}};
    silent.silence_seconds = 3.0;
    FakeReply trickled{200, body, {}};
    trickled.trickle_seconds = 1.2;  // a piece every 60 ms, four times the time-out in all
    service.push_reply(silent);
    service.push_reply(trickled);

    HttpSession session({2.0, 0.3});
    auto start = std::chrono::steady_clock::now();
    try {
        session.post_json(service.url(), BODY);
        FAIL() << "a silent server must time out";
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.kind_name(), "ReadTimeout");
        EXPECT_STREQ(e.what(), "serverul nu a trimis nimic timp de 0.3 s");
    }
    EXPECT_LT(seconds_since(start), 2.5);  // not the server's own answer after 3 s

    start = std::chrono::steady_clock::now();
    const HttpResponse response = session.post_json(service.url(), BODY);
    EXPECT_EQ(response.body, body);
    EXPECT_GT(seconds_since(start), 1.0);
}

#if defined(__unix__)
// A listener whose one-place backlog is taken: further connection attempts get no answer.
struct FullBacklog {
    int listener = -1;
    int filler = -1;
    int port = 0;

    FullBacklog() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        socklen_t len = sizeof addr;
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 0) ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port = ntohs(addr.sin_port);
        filler = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(filler, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
            port = 0;
        }
    }
    ~FullBacklog() {
        close(filler);
        close(listener);
    }
};
#endif

struct FailureCase {
    const char* name;
    // Returns the URL to post to; may set up what it needs in `keep`.
    std::function<std::string(std::shared_ptr<void>& keep)> target;
    std::string kind;
    std::string message;            // our own words, never libcurl's English
    std::size_t requests_seen = 0;  // by the fake service, if there is one
};

std::string on_fake(std::shared_ptr<void>& keep, FakeTransport transport,
                    const std::function<std::string(const FakeAnafService&)>& url,
                    const std::function<void(FakeAnafService&)>& script = {}) {
    auto service = std::make_shared<FakeAnafService>(transport);
    if (script) {
        script(*service);
    }
    keep = service;
    return url(*service);
}

TEST(HttpSession, ReportsEachKindOfFailure) {
    const auto own_url = [](const FakeAnafService& s) { return s.url(); };
    const std::string too_large =
        "răspunsul serviciului depășește 16 MiB și nu a fost citit mai departe";
    const std::vector<FailureCase> cases = {
        {"refused",
         [](std::shared_ptr<void>&) {
             // Port 1 is privileged and lies outside the ephemeral range: nothing listens there,
             // and no other test's server can take it meanwhile.
             return std::string("http://127.0.0.1:1/api/PlatitorTvaRest/v9/tva");
         },
         "ConnectionError", "conectarea la server a eșuat"},
        {"connection dropped mid-body",
         [&](std::shared_ptr<void>& keep) {
             return on_fake(keep, FakeTransport::Http, own_url, [](FakeAnafService& s) {
                 FakeReply reply{200, std::string(2000, 'x'), {}};
                 reply.reset_mid_body = true;
                 s.push_reply(reply);
             });
         },
         "ConnectionError", "conexiunea cu serverul s-a întrerupt", 1},
        {"self-signed certificate",
         [&](std::shared_ptr<void>& keep) {
             return on_fake(keep, FakeTransport::SelfSignedTls, own_url);
         },
         "ConnectionError", "certificatul serverului nu a putut fi verificat"},
#ifndef _WIN32  // Wine's Schannel waits out the connect time-out instead (exclusions.txt)
        {"https to a server without TLS",
         [&](std::shared_ptr<void>& keep) {
             return on_fake(keep, FakeTransport::Http, [](const FakeAnafService& s) {
                 return "https://127.0.0.1:" + std::to_string(s.port()) + "/";
             });
         },
         "ConnectionError", "conexiunea securizată (TLS) cu serverul a eșuat"},
#endif
        {"reply past the size cap",
         [&](std::shared_ptr<void>& keep) {
             return on_fake(keep, FakeTransport::Http, own_url, [](FakeAnafService& s) {
                 s.push_reply({200, std::string(MAX_REPLY_BYTES + 1, ' '), {}});
             });
         },
         "ReplyTooLarge", too_large, 1},
        {"compressed reply that inflates past the size cap",
         [&](std::shared_ptr<void>& keep) {
             return on_fake(keep, FakeTransport::Http, own_url, [](FakeAnafService& s) {
                 s.push_reply(gzipped(std::string(MAX_REPLY_BYTES + 1, ' ')));
             });
         },
         "ReplyTooLarge", too_large, 1},
        {"plain http to a host that is not this machine",
         // Not one of the three loopback names, yet a stray packet would stay on this machine.
         [](std::shared_ptr<void>&) { return std::string("http://127.0.0.2/api"); },
         "InvalidSchema", ""},
        {"other protocols",
         [](std::shared_ptr<void>&) { return std::string("ftp://127.0.0.1/api"); }, "InvalidSchema",
         ""},
#if defined(__unix__)
        {"no answer to the connection attempt",
         [](std::shared_ptr<void>& keep) {
             auto backlog = std::make_shared<FullBacklog>();
             keep = backlog;
             return "http://127.0.0.1:" + std::to_string(backlog->port) + "/";
         },
         "ConnectTimeout", "serverul nu a acceptat conexiunea la timp"},
#endif
    };
    const ScratchDir trust;
    const auto trust_file = trust / "authority.pem";
    write_bytes(trust_file, unrelated_authority_pem());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<void> keep;
        const std::string url = c.target(keep);
        // Only the case that waits for a connection gets a short connect time-out: elsewhere
        // a TLS handshake on a loaded machine (sanitizer builds) may take longer than 0.5 s.
        const double connect_seconds = c.kind == "ConnectTimeout" ? 0.5 : 10.0;
        HttpSession session({connect_seconds, 1.0});
        // The certificate check is libcurl's own, with trust only in another authority given
        // here, also where the system's would accept anything (Schannel under Wine).
        session.trust_only(trust_file.string());
        try {
            session.post_json(url, BODY);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind_name(), c.kind) << e.what();
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message);
            }
            EXPECT_FALSE(std::string(e.what()).empty());
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
        if (auto* service = static_cast<FakeAnafService*>(keep.get());
            service != nullptr && c.kind != "ConnectTimeout") {
            EXPECT_EQ(service->request_count(), c.requests_seen);
        }
    }
}

// The cap's edge: a reply that inflates to exactly MAX_REPLY_BYTES is taken, decoded.
TEST(HttpSession, TakesAReplyUpToTheCap) {
    FakeAnafService service;
    service.push_reply(gzipped(std::string(MAX_REPLY_BYTES, ' ')));
    HttpSession session;
    const HttpResponse response = session.post_json(service.url(), BODY);
    EXPECT_EQ(response.body, std::string(MAX_REPLY_BYTES, ' '));
}

#if defined(__unix__)
// When a reused connection breaks, libcurl would send the request once more on a new one
// within the same call, unspaced and uncounted. The session sends it once and fails instead.
TEST(HttpSession, SendsARequestOnceWhenAReusedConnectionBreaks) {
    ResettingServer server(R"({"found":[]})");
    HttpSession session;
    int sends = 0;
    const std::function<void()> count = [&] { ++sends; };
    EXPECT_EQ(session.post_json(server.url(), BODY, count).status, 200);
    try {
        session.post_json(server.url(), BODY, count);
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    EXPECT_EQ(sends, 2);
    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[1].connection, 1);
    // The next call makes a new connection and is answered.
    EXPECT_EQ(session.post_json(server.url(), BODY, count).status, 200);
    arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_NE(arrivals[2].connection, 1);
    EXPECT_TRUE(arrivals[2].answered);
    EXPECT_EQ(sends, 3);
}
#endif

}  // namespace
}  // namespace anaf::test
