// SPDX-License-Identifier: MIT
#include "fake_anaf_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace anaf::test {
namespace {

constexpr const char* SERVICE_PATH = "/api/PlatitorTvaRest/v9/tva";
constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The four-iterator form of std::equal also rejects different lengths, and the casts matter
// because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Parsing without exceptions turns malformed JSON into a value that is no array, so such a request
// is still recorded, with empty lists. cuis and dates stay parallel: items with cui 12 and a date,
// cui "x", and cui 7 without a date give cuis {12, 7} and dates {the date, ""}.
void parse_request(RecordedRequest& rec) {
    const auto body = nlohmann::json::parse(rec.body, nullptr, false);
    if (!body.is_array()) {
        return;
    }
    for (const auto& item : body) {
        if (item.is_object() && item.contains("cui") && item["cui"].is_number_integer()) {
            rec.cuis.push_back(item["cui"].get<std::int64_t>());
            const auto data = item.find("data");
            rec.dates.push_back(data != item.end() && data->is_string() ? data->get<std::string>()
                                                                        : std::string());
        }
    }
    // The single date comes from the first item alone, even when that item has no usable cui and
    // so added nothing to the lists.
    if (!body.empty() && body[0].is_object() && body[0].contains("data") &&
        body[0]["data"].is_string()) {
        rec.date = body[0]["data"].get<std::string>();
    }
}

// A self-signed certificate for 127.0.0.1, made fresh so that no key is ever checked in.
struct SelfSignedCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    SelfSignedCert() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (key == nullptr || cert == nullptr) {
            throw std::runtime_error("fake service: cannot make a key");
        }
        // The version field counts from zero, so 2 means X.509 version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Validity begins 60 seconds in the past, so a clock slightly behind still accepts the
        // certificate, and ends 24 hours from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equal to subject, signed with its own key, makes it self-signed. The signature
        // covers the fields above, so signing has to come last.
        X509_set_issuer_name(cert, name);
        if (X509_sign(cert, key, EVP_sha256()) == 0) {
            throw std::runtime_error("fake service: cannot sign the certificate");
        }
    }
    ~SelfSignedCert() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // A copy would hold the same raw pointers, and both destructors would free them.
    SelfSignedCert(const SelfSignedCert&) = delete;
    SelfSignedCert& operator=(const SelfSignedCert&) = delete;
};

}  // namespace

// Each call makes a new key, so the certificate returned cannot vouch for the one a service
// presents. Only the certificate is written, not its key.
std::string unrelated_authority_pem() {
    const SelfSignedCert authority;
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), authority.cert) != 1) {
        throw std::runtime_error("fake service: cannot write a certificate");
    }
    char* data = nullptr;
    // data points into the BIO's own memory and has no terminator, so the text is copied by length
    // before the BIO is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

namespace {

std::unique_ptr<httplib::Server> make_server(FakeTransport transport) {
    if (transport == FakeTransport::Http) {
        return std::make_unique<httplib::Server>();
    }
    const SelfSignedCert tls;  // the server's context takes its own references
    auto server = std::make_unique<httplib::SSLServer>(tls.cert, tls.key);
    if (!server->is_valid()) {
        throw std::runtime_error("fake service: TLS set-up failed");
    }
    return server;
}

}  // namespace

// The mutex guards stopping and the members declared after it. transport, server, port and thread
// are set up by the constructor and read without it.
struct FakeAnafService::Impl {
    FakeTransport transport = FakeTransport::Http;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stop_cv;
    bool stopping = false;
    std::deque<FakeReply> script;
    std::function<FakeReply(const RecordedRequest&)> handler;
    std::function<double()> clock;
    std::set<std::int64_t> not_found;
    std::map<std::int64_t, RecordEdit> edits;
    std::vector<RecordedRequest> requests;
    // Requests on one kept-alive connection share a client port, so the set grows per connection
    // rather than per request.
    std::set<int> remote_ports;

    // Waits, but gives up at once when the service is being stopped. True if stopped.
    bool wait_or_stop(double seconds) {
        std::unique_lock lock(mutex);
        // The lock is released while waiting, so other requests proceed. The result is the value
        // of stopping, so a spurious wake-up does not end the wait and zero seconds returns at
        // once.
        return stop_cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return stopping; });
    }

    // A scripted reply comes first, each used once in the order pushed; then the handler, if one
    // is set; then the default reply.
    FakeReply next_reply(const RecordedRequest& rec, const FakeAnafService& owner) {
        std::function<FakeReply(const RecordedRequest&)> custom;
        {
            std::lock_guard lock(mutex);
            if (!script.empty()) {
                FakeReply reply = std::move(script.front());
                script.pop_front();
                return reply;
            }
            // Copied so that it runs after the lock is gone: a handler may then call requests() or
            // push_reply() without deadlocking on the mutex.
            custom = handler;
        }
        if (custom) {
            return custom(rec);
        }
        FakeReply reply;
        // default_reply takes the mutex itself, so it can only be called here, outside the locked
        // block.
        reply.body = owner.default_reply(rec.cuis, rec.dates).dump();
        return reply;
    }

    void serve(const httplib::Request& req, httplib::Response& res, const FakeAnafService& owner);
    void send_body(const FakeReply& reply, const std::string& content_type, httplib::Response& res);
};

void FakeAnafService::Impl::serve(const httplib::Request& req, httplib::Response& res,
                                  const FakeAnafService& owner) {
    RecordedRequest rec;
    rec.body = req.body;
    rec.content_type = req.get_header_value("Content-Type");
    rec.remote_port = req.remote_port;
    parse_request(rec);
    std::function<double()> stamp;
    {
        std::lock_guard lock(mutex);
        stamp = clock;
    }
    // The stamp is taken before any silence or trickle, so it marks the request's arrival and not
    // its reply. The test's clock, too, is called without the lock.
    rec.start_seconds = stamp ? stamp() : steady_seconds();
    {
        std::lock_guard lock(mutex);
        // Recorded before a reply is chosen, so a handler that calls requests() finds its own
        // request there, and one cut short by a stop is still counted.
        requests.push_back(rec);
        remote_ports.insert(rec.remote_port);
    }

    const FakeReply reply = next_reply(rec, owner);
    if (reply.silence_seconds > 0.0 && wait_or_stop(reply.silence_seconds)) {
        return;
    }
    res.status = reply.status;
    std::string content_type = JSON_TYPE;
    for (const auto& [name, value] : reply.headers) {
        // The content type is passed with the body further on, so it replaces the default instead
        // of being sent as a second header.
        if (iequals(name, "Content-Type")) {
            content_type = value;
        } else {
            res.set_header(name, value);
        }
    }
    send_body(reply, content_type, res);
}

void FakeAnafService::Impl::send_body(const FakeReply& reply, const std::string& content_type,
                                      httplib::Response& res) {
    // An empty body is sent this way whatever the trickle or reset settings say, as there is
    // nothing to divide.
    if (reply.body.empty() || (reply.trickle_seconds <= 0.0 && !reply.reset_mid_body)) {
        res.set_content(reply.body, content_type);
        return;
    }
    // The provider runs after serve has returned and its reply is gone; the shared pointer keeps
    // the bytes alive until the sending ends.
    auto body = std::make_shared<const std::string>(reply.body);
    if (reply.reset_mid_body) {
        // Content-Length promises the whole body; half of it comes, then the socket closes.
        res.set_content_provider(
            body->size(), content_type, [body](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call, at offset 0, sends half: 50 bytes of 100. The next call finds
                // offset 50 and returns false, which makes the server drop the connection.
                if (offset > 0) {
                    return false;
                }
                sink.write(body->data(), std::max<size_t>(1, body->size() / 2));
                return true;
            });
        return;
    }
    constexpr size_t PIECES = 20;
    // Rounded up, so there are at most 20 pieces: 100 bytes go out as 20 pieces of 5, and 50 bytes
    // as 16 pieces of 3 and a last one of 2. Small bodies need fewer pieces and so take less than
    // trickle_seconds.
    const size_t piece = std::max<size_t>(1, (body->size() + PIECES - 1) / PIECES);
    const double pause = reply.trickle_seconds / static_cast<double>(PIECES);
    res.set_content_provider(
        body->size(), content_type,
        [this, body, piece, pause](size_t offset, size_t length, httplib::DataSink& sink) {
            // There is no pause before the first piece. A stop during a pause abandons the
            // transfer, so the destructor need not wait for the rest.
            if (offset > 0 && wait_or_stop(pause)) {
                return false;
            }
            // length is what remains of the body, which keeps the last piece from reading past its
            // end.
            sink.write(body->data() + offset, std::min(piece, length));
            return true;
        });
}

FakeAnafService::FakeAnafService(FakeTransport transport) : impl_(std::make_unique<Impl>()) {
    impl_->transport = transport;
    impl_->server = make_server(transport);
    auto& server = *impl_->server;
    // One connection must be able to carry every request of a long run.
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(120);
    // Headers and body go out in separate writes; without this, delayed ACKs stall each reply.
    server.set_tcp_nodelay(true);
    server.Post(SERVICE_PATH, [this](const httplib::Request& req, httplib::Response& res) {
        impl_->serve(req, res, *this);
    });
    // The system picks a free port. Binding before the thread starts means that url() and port()
    // are valid as soon as the constructor returns.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("fake service: cannot bind to 127.0.0.1");
    }
    // The captured reference names the server object that impl_ owns, not a local, so it outlives
    // the constructor.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun, so wait for the loop.
    while (!server.is_running()) {
        std::this_thread::yield();
    }
}

// The flag is set under the mutex so that no waiter can miss it between its check and its sleep.
// The join must come before impl_ is destroyed, because running requests still use it.
FakeAnafService::~FakeAnafService() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

std::string FakeAnafService::url() const {
    const char* scheme = impl_->transport == FakeTransport::Http ? "http" : "https";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->port) + SERVICE_PATH;
}

int FakeAnafService::port() const {
    return impl_->port;
}

void FakeAnafService::push_reply(FakeReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->script.push_back(std::move(reply));
}

void FakeAnafService::set_handler(std::function<FakeReply(const RecordedRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void FakeAnafService::set_not_found(std::set<std::int64_t> cuis) {
    std::lock_guard lock(impl_->mutex);
    impl_->not_found = std::move(cuis);
}

void FakeAnafService::set_record_edit(std::int64_t cui, RecordEdit edit) {
    std::lock_guard lock(impl_->mutex);
    // An empty function removes the edit for this cui.
    if (edit) {
        impl_->edits[cui] = std::move(edit);
    } else {
        impl_->edits.erase(cui);
    }
}

void FakeAnafService::set_clock(std::function<double()> clock) {
    std::lock_guard lock(impl_->mutex);
    impl_->clock = std::move(clock);
}

// Returns a copy, so the caller can go through it while further requests are being recorded.
std::vector<RecordedRequest> FakeAnafService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t FakeAnafService::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

// Counts connections by their client port, so one that never delivered a request to the service
// path does not appear.
std::size_t FakeAnafService::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->remote_ports.size();
}

nlohmann::json FakeAnafService::default_reply(const std::vector<std::int64_t>& cuis,
                                              const std::string& date) const {
    return default_reply(cuis, std::vector<std::string>(cuis.size(), date));
}

nlohmann::json FakeAnafService::default_reply(const std::vector<std::int64_t>& cuis,
                                              const std::vector<std::string>& dates) const {
    std::set<std::int64_t> not_found;
    std::map<std::int64_t, RecordEdit> edits;
    {
        // Both tables are copied so that the edits, which are the test's code, run without the
        // lock and may call the service.
        std::lock_guard lock(impl_->mutex);
        not_found = impl_->not_found;
        edits = impl_->edits;
    }
    nlohmann::json found = nlohmann::json::array();
    nlohmann::json missing = nlohmann::json::array();
    for (std::size_t i = 0; i < cuis.size(); ++i) {
        const std::int64_t cui = cuis[i];
        // Not found wins over an edit. With cuis {1, 2, 3} and 2 marked not found, found holds the
        // records of 1 and 3 and notFound holds 2; order and duplicates follow the request.
        if (not_found.contains(cui)) {
            missing.push_back(cui);
        } else {
            // A dates list shorter than cuis is allowed: the records beyond it get an empty date.
            found.push_back(company_record(cui, i < dates.size() ? dates[i] : std::string()));
            if (const auto edit = edits.find(cui); edit != edits.end()) {
                edit->second(found.back());
            }
        }
    }
    return {{"cod", 200}, {"message", "SUCCESS"}, {"found", found}, {"notFound", missing}};
}

}  // namespace anaf::test
