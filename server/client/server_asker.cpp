// SPDX-License-Identifier: MIT
#include "server_asker.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>

#include <anaf/errors.h>

namespace anaf {

namespace {

// Sends a batch of numbers to an office server over HTTP and turns the JSON reply into
// NumberAnswers. make_server_asker() checks the address and builds a ServerAsker, whose ask()
// posts one request at a time and sorts the outcome: no response, a refused key, another refusal,
// or a reply that answers_of() checks before use. Address and key can come from the environment
// through server_from_environment().
constexpr time_t CONNECT_SECONDS = 10;
// The server answers once a shared batch has carried the numbers: behind a long queue that
// can take minutes.
constexpr time_t READ_SECONDS = 900;

// getenv gives null for an unset variable, which must not reach std::string; unset and empty
// therefore look the same to callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string trimmed_url(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// The problem's detail when the body is one, else the status.
std::string refusal(const httplib::Result& result) {
    // The false argument makes a body that is not JSON a discarded value instead of an exception;
    // it is no object, so the status text is used.
    const auto body = nlohmann::json::parse(result->body, nullptr, false);
    if (body.is_object() && body.contains("detail") && body["detail"].is_string()) {
        return body["detail"].get<std::string>();
    }
    return "HTTP " + std::to_string(result->status);
}

// Its failures are InputErrors: sentences for the user, which the window shows as they are.
class ServerAsker final : public BatchAsker {
  public:
    // client_ is built from url_, which works because url_ is declared before it; members are
    // initialised in declaration order, not in the order written here.
    explicit ServerAsker(const ServerAddress& address)
        : url_(trimmed_url(address.url)), client_(url_) {
        client_.set_connection_timeout(CONNECT_SECONDS, 0);
        client_.set_read_timeout(READ_SECONDS, 0);
        client_.set_write_timeout(CONNECT_SECONDS, 0);
        // Without a key no Authorization header is set, rather than one with an empty token.
        if (!address.api_key.empty()) {
            client_.set_bearer_token_auth(address.api_key);
        }
    }

    std::vector<NumberAnswer> ask(const std::vector<std::int64_t>& numbers,
                                  const std::string& date) override {
        const std::string body = nlohmann::json{{"cui", numbers}, {"date", date}}.dump();
        // One client is shared by all threads that use this asker, so their requests take turns; a
        // caller may wait here for another's whole exchange.
        std::lock_guard lock(mutex_);
        const httplib::Result result = client_.Post("/v1/answers", body, "application/json");
        // Here there is no HTTP response, only an error code, so this test must come before
        // anything reads result->status.
        if (!result) {
            throw InputError("Serverul verificare-cif de la " + url_ + " nu poate fi contactat (" +
                             httplib::to_string(result.error()) +
                             "). Verificați că rulează și adresa dată în VERIFICARE_CIF_SERVER "
                             "sau --server; codurile nu au fost trimise la ANAF.");
        }
        // Handled apart from the other refusals so that the message can name the variable to set.
        if (result->status == 401) {
            throw InputError("Serverul verificare-cif de la " + url_ +
                             " cere o cheie validă: setați VERIFICARE_CIF_API_KEY.");
        }
        if (result->status != 200) {
            throw InputError("Serverul verificare-cif de la " + url_ +
                             " a refuzat cererea: " + refusal(result) + ".");
        }
        return answers_of(result->body, numbers.size());
    }

  private:
    // Accepts the reply whole or not at all: one malformed entry throws ReplyShapeError and no
    // partial list is returned.
    std::vector<NumberAnswer> answers_of(const std::string& text, std::size_t expected) const {
        const auto reply = nlohmann::json::parse(text, nullptr, false);
        const auto bad = [&] {
            return ReplyShapeError("Serverul verificare-cif de la " + url_ +
                                   " a trimis un răspuns de altă formă decât se aștepta.");
        };
        // A body that is not JSON fails the first test. The order matters: operator[] on a const
        // json needs the key to exist, so contains() comes first.
        if (!reply.is_object() || !reply.contains("answers") || !reply["answers"].is_array() ||
            reply["answers"].size() != expected) {
            throw bad();
        }
        std::vector<NumberAnswer> out;
        out.reserve(expected);
        for (const auto& a : reply["answers"]) {
            if (!a.is_object() || !a.contains("cui") || !a["cui"].is_number_integer() ||
                !a.contains("status") || !a["status"].is_string()) {
                throw bad();
            }
            NumberAnswer answer{a["cui"].get<std::int64_t>(), a["status"].get<std::string>(), {}};
            // The record is optional: when it is missing, null or not a string, the answer keeps
            // the empty initial value.
            if (const auto record = a.find("record"); record != a.end() && record->is_string()) {
                answer.record = record->get<std::string>();
            }
            out.push_back(std::move(answer));
        }
        return out;
    }

    std::string url_;
    std::mutex mutex_;
    httplib::Client client_;
};

}  // namespace

// The key is looked up only once an address is set; a key alone does not select a server.
std::optional<ServerAddress> server_from_environment() {
    const std::string url = environment("VERIFICARE_CIF_SERVER");
    if (url.empty()) {
        return std::nullopt;
    }
    return ServerAddress{url, api_key_from_environment()};
}

std::string api_key_from_environment() {
    return environment("VERIFICARE_CIF_API_KEY");
}

std::shared_ptr<BatchAsker> make_server_asker(const ServerAddress& address) {
    const std::string& url = address.url;
    const bool http = url.starts_with("http://") && url.size() > 7;
    const bool https = url.starts_with("https://") && url.size() > 8;
    if (!http && !https) {
        throw InputError("Adresa serverului „" + url +
                         "” trebuie să fie de forma http://GAZDĂ:PORT (de exemplu "
                         "http://192.168.1.10:8780).");
    }
    return std::make_shared<ServerAsker>(address);
}

}  // namespace anaf
