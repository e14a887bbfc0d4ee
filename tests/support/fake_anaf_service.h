// SPDX-License-Identifier: MIT
// A fake of ANAF's VAT-payer service (v9) on 127.0.0.1, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace anaf::test {

// One scripted reply. By default a 200 with `body`.
struct FakeReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double silence_seconds = 0.0;  // wait this long before sending anything
    double trickle_seconds = 0.0;  // send the body in small pieces spread over this long
    bool reset_mid_body = false;   // send part of the body, then drop the connection
};

struct RecordedRequest {
    std::string body;
    std::vector<std::int64_t> cuis;  // the `cui` members, in order (empty if unparsable)
    std::string date;                // the `data` member of the first object
    std::vector<std::string> dates;  // each item's `data`, beside `cuis`
    std::string content_type;        // the Content-Type header as sent
    double start_seconds = 0.0;      // time the request arrived (steady clock, or set_clock's)
    int remote_port = 0;             // tells connections apart
};

// SelfSignedTls serves HTTPS with a certificate made at start-up, which no client trusts.
enum class FakeTransport { Http, SelfSignedTls };

// The certificate (PEM) of an authority made afresh, which signed no fake's certificate: a
// client that trusts only it must refuse every SelfSignedTls fake.
std::string unrelated_authority_pem();

class FakeAnafService {
  public:
    // Listens on 127.0.0.1, ephemeral port.
    explicit FakeAnafService(FakeTransport transport = FakeTransport::Http);
    ~FakeAnafService();  // stops the server
    FakeAnafService(const FakeAnafService&) = delete;
    FakeAnafService& operator=(const FakeAnafService&) = delete;

    // http://127.0.0.1:<port>/api/PlatitorTvaRest/v9/tva (https:// for SelfSignedTls)
    std::string url() const;
    int port() const;

    // Replies used in order, one per request, before the default behaviour takes over.
    void push_reply(FakeReply reply);
    // Replaces the default behaviour (called for every request once the script is used up).
    void set_handler(std::function<FakeReply(const RecordedRequest&)> handler);
    // Default behaviour: every asked number is found (realistic record), except these.
    void set_not_found(std::set<std::int64_t> cuis);
    // Default behaviour: the record of `cui` passes through `edit` before it is sent, so a
    // test can change a company between two runs. Replaces an earlier edit of the number;
    // an empty edit gives the plain record again.
    using RecordEdit = std::function<void(nlohmann::json& record)>;
    void set_record_edit(std::int64_t cui, RecordEdit edit);
    // The clock that stamps start_seconds, e.g. a test's virtual clock. It is read on the
    // server's threads, so it must be safe to call from there.
    void set_clock(std::function<double()> clock);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Distinct client connections seen so far.
    std::size_t connection_count() const;

    // The default reply to a parsed request: {"cod":200,"message":"SUCCESS","found":[...],
    // "notFound":[...]}.
    nlohmann::json default_reply(const std::vector<std::int64_t>& cuis,
                                 const std::string& date) const;
    // The same with each number's own date, as a ledger run asks.
    nlohmann::json default_reply(const std::vector<std::int64_t>& cuis,
                                 const std::vector<std::string>& dates) const;
    // A realistic v9 company record, perioade_TVA as a list of periods as the service sends.
    static nlohmann::json company_record(std::int64_t cui, const std::string& date);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace anaf::test
