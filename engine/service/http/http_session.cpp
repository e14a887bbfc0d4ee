// SPDX-License-Identifier: MIT
// The libcurl session behind AnafVatClient: one easy handle, kept for the client's life so
// that libcurl keeps the connection open between requests.
#include "service/http/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include <anaf/errors.h>

#include "util/text_line.h"

namespace anaf {
namespace {

CURL* handle(void* p) {
    return static_cast<CURL*>(p);
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw RequestError("libcurl could not be initialised");
        }
    });
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What one transfer collects, and the state of its silence time-out.
struct Transfer {
    CURL* curl = nullptr;
    double read_seconds = 0.0;
    const std::function<void()>* before_send = nullptr;
    HttpResponse response;
    double last_activity = 0.0;
    curl_off_t last_bytes = -1;
    bool silence_expired = false;
    int sends = 0;
    bool too_large = false;
};

// libcurl hands over the body decoded, so the cap counts what a compressed reply inflates to.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > MAX_REPLY_BYTES - t.response.body.size()) {
        t.too_large = true;
        return 0;  // libcurl stops the transfer
    }
    t.response.body.append(data, n);
    return n;
}

// Called once per send on the wire, after connecting. A second call within one transfer is
// libcurl re-sending on a fresh connection after a reused one broke: refused, see post_json.
int on_before_send(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    if (++t.sends > 1) {
        return CURL_PREREQFUNC_ABORT;
    }
    if (t.before_send != nullptr && *t.before_send) {
        (*t.before_send)();
    }
    // The wait above is no silence of the service's: start the read clock now.
    t.last_activity = steady_seconds();
    return CURL_PREREQFUNC_OK;
}

// Keeps the headers of the last response only (a 100 Continue comes before the real one).
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& response = static_cast<Transfer*>(user)->response;
    const std::string_view line = trim_ascii(std::string_view(data, size * count));
    if (line.starts_with("HTTP/")) {
        response.headers.clear();
        // "HTTP/1.1 404 Not Found": the reason is what follows the code.
        const auto code_at = line.find(' ');
        const auto reason_at = code_at == line.npos ? line.npos : line.find(' ', code_at + 1);
        response.reason = reason_at == line.npos ? std::string()
                                                 : std::string(trim_ascii(line.substr(reason_at)));
    } else if (const auto colon = line.find(':'); colon != line.npos) {
        response.headers.emplace_back(std::string(trim_ascii(line.substr(0, colon))),
                                      std::string(trim_ascii(line.substr(colon + 1))));
    }
    return size * count;
}

// The read time-out limits each silence, not the whole reply: any byte moved either way
// restarts the clock, which starts once the connection is made and the request goes out.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    const double now = steady_seconds();
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const curl_off_t bytes = dlnow + ulnow;
    if (pretransfer == 0 || bytes != t.last_bytes) {
        t.last_bytes = bytes;
        t.last_activity = now;
        return 0;
    }
    if (now - t.last_activity > t.read_seconds) {
        t.silence_expired = true;
        return 1;
    }
    return 0;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

UrlParts parse_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    // Any scheme parses, whether or not this libcurl was built with it: the refusal of a
    // scheme is check_transport's, the same on every build.
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        throw InvalidUrlError("invalid URL: " + one_line(url));
    }
    UrlParts parts;
    for (auto [part, out] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* text = nullptr;
        if (curl_url_get(u.get(), part, &text, 0) == CURLUE_OK && text != nullptr) {
            *out = text;
        }
        curl_free(text);
    }
    return parts;
}

bool is_loopback(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || iequals(host, "localhost");
}

// Plain http:// would send the request in the clear; only the local fake service may get it.
void check_transport(const std::string& url) {
    const UrlParts parts = parse_url(url);
    if (iequals(parts.scheme, "https")) {
        return;
    }
    if (iequals(parts.scheme, "http") && is_loopback(parts.host)) {
        return;
    }
    throw InvalidSchemaError("refusing to send a request without TLS to " + parts.host);
}

bool is_certificate_failure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

bool is_connection_failure(CURLcode code) {
    if (is_certificate_failure(code)) {
        return true;
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

// Our own short words for the failures a user meets; libcurl's English text stays behind as
// a detail only for the rare kinds that have none of their own.
const char* connection_words(CURLcode code) {
    if (is_certificate_failure(code)) {
        return "certificatul serverului nu a putut fi verificat";
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return "adresa serverului nu a putut fi găsită (DNS)";
        case CURLE_COULDNT_CONNECT:
            return "conectarea la server a eșuat";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return "conexiunea securizată (TLS) cu serverul a eșuat";
        case CURLE_WEIRD_SERVER_REPLY:
            return "serverul a trimis un răspuns HTTP de neînțeles";
        default:
            return "conexiunea cu serverul s-a întrerupt";
    }
}

// The causes both TLS libraries name, worded once for OpenSSL's verdicts and Schannel's texts.
constexpr const char* UNKNOWN_AUTHORITY =
    "certificatul nu este emis de o autoritate cunoscută de acest calculator";
constexpr const char* EXPIRED_OR_WRONG_CLOCK =
    "certificatul a expirat sau data calculatorului este greșită";

// Why the certificate failed: OpenSSL's verdict in our words for the causes a user can act
// on (the machine's clock, a program between this machine and ANAF), else libcurl's text.
std::string certificate_detail(CURL* curl, CURLcode code, const char* error_text) {
    long verdict = 0;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verdict);
    switch (verdict) {
        case 9:  // X509_V_ERR_CERT_NOT_YET_VALID
            return "certificatul nu este încă valabil: verificați data și ora calculatorului";
        case 10:  // X509_V_ERR_CERT_HAS_EXPIRED
            return EXPIRED_OR_WRONG_CLOCK;
        case 18:  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        case 19:  // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
        case 20:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
        case 21:  // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
            return UNKNOWN_AUTHORITY;
        default:
            break;
    }
    // Schannel (Windows) gives no OpenSSL verdict; its text names the chain's trouble.
    const std::string_view text(error_text);
    if (text.find("CERT_TRUST_IS_UNTRUSTED_ROOT") != std::string_view::npos ||
        text.find("CERT_TRUST_IS_PARTIAL_CHAIN") != std::string_view::npos ||
        text.find("SEC_E_UNTRUSTED_ROOT") != std::string_view::npos) {
        return UNKNOWN_AUTHORITY;
    }
    if (text.find("CERT_TRUST_IS_NOT_TIME_VALID") != std::string_view::npos ||
        text.find("SEC_E_CERT_EXPIRED") != std::string_view::npos) {
        return EXPIRED_OR_WRONG_CLOCK;
    }
    return shortened(one_line(*error_text != '\0' ? error_text : curl_easy_strerror(code)), 120);
}

std::string seconds_text(double seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", seconds);
    return text.data();
}

[[noreturn]] void throw_failure(CURLcode code, const Transfer& t, const char* error_text) {
    if (code == CURLE_WRITE_ERROR && t.too_large) {
        throw ReplyTooLargeError("răspunsul serviciului depășește " +
                                 std::to_string(MAX_REPLY_BYTES >> 20) +
                                 " MiB și nu a fost citit mai departe");
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && t.sends > 1) {
        throw ConnectionError("conexiunea cu serverul s-a întrerupt înainte de răspuns");
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && t.silence_expired) {
        throw TimeoutError(ErrorKind::read_timeout, "serverul nu a trimis nimic timp de " +
                                                        seconds_text(t.read_seconds) + " s");
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0) {
            throw TimeoutError(ErrorKind::connect_timeout,
                               "serverul nu a acceptat conexiunea la timp");
        }
        throw TimeoutError(ErrorKind::read_timeout, "serverul nu a răspuns la timp");
    }
    if (is_certificate_failure(code)) {
        throw CertificateError(connection_words(code),
                               certificate_detail(t.curl, code, error_text));
    }
    if (is_connection_failure(code)) {
        throw ConnectionError(connection_words(code));
    }
    const std::string detail =
        one_line(*error_text != '\0' ? error_text : curl_easy_strerror(code));
    throw RequestError("cererea nu a putut fi trimisă: " + shortened(detail, 80));
}

long to_millis(double seconds) {
    return static_cast<long>(std::ceil(seconds * 1000.0));
}

void set_fixed_options(CURL* curl, const SessionTimeouts& timeouts) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, to_millis(timeouts.connect_seconds));
    // The local fake service must never be reached through a proxy from the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &on_before_send);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

HttpSession::HttpSession(SessionTimeouts timeouts) : timeouts_(timeouts) {
    init_curl_once();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        throw RequestError("libcurl could not make a session");
    }
    set_fixed_options(handle(curl_), timeouts_);
}

void HttpSession::trust_only(const std::string& pem_file) {
    curl_easy_setopt(handle(curl_), CURLOPT_CAINFO, pem_file.c_str());
}

HttpSession::~HttpSession() {
    if (curl_ != nullptr) {
        curl_easy_cleanup(handle(curl_));
    }
}

HttpSession::HttpSession(HttpSession&& other) noexcept
    : curl_(std::exchange(other.curl_, nullptr)), timeouts_(other.timeouts_) {}

HttpSession& HttpSession::operator=(HttpSession&& other) noexcept {
    if (this != &other) {
        if (curl_ != nullptr) {
            curl_easy_cleanup(handle(curl_));
        }
        curl_ = std::exchange(other.curl_, nullptr);
        timeouts_ = other.timeouts_;
    }
    return *this;
}

HttpResponse HttpSession::post_json(const std::string& url, const std::string& body,
                                    const std::function<void()>& before_send) {
    if (curl_ == nullptr) {
        throw RequestError("the HTTP session has been moved from");
    }
    check_transport(url);
    CURL* curl = handle(curl_);
    Transfer t;
    t.curl = curl;
    t.read_seconds = timeouts_.read_seconds;
    t.before_send = &before_send;
    t.last_activity = steady_seconds();
    std::array<char, CURL_ERROR_SIZE> error_text{};

    // No "Expect: 100-continue": it would hold back larger bodies for a second.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:"),
        &curl_slist_free_all);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);

    const CURLcode code = curl_easy_perform(curl);

    // The handle outlives these locals: leave it pointing at nothing of ours.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);

    if (code != CURLE_OK) {
        throw_failure(code, t, error_text.data());
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
}

}  // namespace anaf
