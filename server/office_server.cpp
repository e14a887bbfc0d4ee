// SPDX-License-Identifier: MIT
#include "office_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <unordered_set>

#include <anaf/batch_asker.h>
#include <anaf/cif.h>
#include <anaf/errors.h>
#include <anaf/table_output.h>
#include <anaf/version.h>

#include "code_request.h"
#include "http_problem.h"
#include "job_registry.h"
#include "job_runner.h"
#include "openapi_document.h"

namespace anaf {

namespace {

// Serves the office's HTTP API on top of one shared BatchMerger and one JobRegistry. A request
// passes the pre-routing step (CORS, then key), its body is parsed, and admit() compares its codes
// with the queue limit. Checks and answers then run on the handler's own thread inside counted(),
// while bulk work goes to the registry and is polled by id. Handlers report trouble by throwing,
// and the exception handler turns that into a problem answer. The calls go in the order bind(),
// run(), stop(), and stop() may come from another thread, with the atomics of Impl settling the
// race between the last two.
constexpr const char* JSON_TYPE = "application/json";
// httplib keeps a connection on one pool thread until it closes, and a check holds that thread
// until its answers are in, so this is how many connections are served at once; further ones wait
// for a free thread.
constexpr int HANDLER_THREADS = 64;

// Widens the table to the full set of result columns before writing, so a row has the same fields
// whichever answers came back.
std::string table_json(const ResultTable& table) {
    std::ostringstream out;
    write_json(with_every_result_column(table), out);
    return out.str();
}

// A code request's numbers, or a 400 naming the first code without one.
std::vector<std::int64_t> numbers_of(const CodeRequest& request) {
    // The list keeps the order and the duplicates of the request: either every code has a number
    // and both lists are equally long, or the whole request is refused.
    std::vector<std::int64_t> numbers;
    numbers.reserve(request.codes.size());
    for (const CellValue& code : request.codes) {
        const auto number = clean_cif(code);
        if (!number) {
            throw RequestProblem{400, "„" + text_form(code) + "” nu este un cod fiscal"};
        }
        numbers.push_back(*number);
    }
    return numbers;
}

// The record goes in as a JSON string, not as a nested object: the client decodes the string and
// has the text as it was stored in the answer, with its own key order and spacing. An answer
// without a record has no "record" key at all.
std::string answers_json(const std::vector<NumberAnswer>& answers) {
    nlohmann::json list = nlohmann::json::array();
    for (const NumberAnswer& a : answers) {
        nlohmann::json item = {{"cui", a.number}, {"status", a.status}};
        if (!a.record.empty()) {
            item["record"] = a.record;
        }
        list.push_back(std::move(item));
    }
    return nlohmann::json{{"answers", std::move(list)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Builds the answer as text because nlohmann::json sorts object keys, and putting the rows through
// it would lose their column order. For 3 of 10 numbers done the head is
// {"done":3,"state":"running","total":10}; its last brace is taken off, ",\"rows\":" and
// ",\"detail\":" are added when present, and the brace is put back.
std::string job_json(const JobView& job) {
    std::string out = nlohmann::json{
        {"state", job_state_name(job.state)},
        {"done", job.done},
        {"total",
         job.total}}.dump();
    out.pop_back();  // the closing brace: rows follow as the command line writes them
    if (job.rows) {
        out += ",\"rows\":" + table_json(*job.rows);
    }
    if (!job.failure.empty()) {
        out += ",\"detail\":" + nlohmann::json(job.failure)
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return out + "}";
}

// What is left to the generic handler: the method of a known path is wrong, or the path is
// unknown (httplib gives both a 404 without a body; a 405 only when asked).
std::string default_detail(int status) {
    // The 413 sentence spells out MAX_BODY_BYTES (8 << 20 bytes, which is 8 MiB) as fixed text, so
    // the two must change together.
    switch (status) {
        case 404:
            return "adresa nu există";
        case 413:
            return "corpul cererii depășește 8 MiB";
        case 400:
            return "cererea HTTP nu poate fi citită";
        default:
            return "cererea nu a putut fi servită";
    }
}

// httplib 0.11 listens with a backlog of 5: of fifty clients connecting at once some would
// be reset. Listening again on the bound socket widens it (Linux; Windows keeps the first
// backlog, and the call does no harm).
void widen_backlog(socket_t sock) {
    // The socket is still INVALID_SOCKET if httplib never reached the socket options callback.
    if (sock != INVALID_SOCKET) {
        ::listen(sock, SOMAXCONN);
    }
}

}  // namespace

// The order of the members matters. settings comes first because merger is built from it, and jobs
// comes after merger because its callback reads both through engine_options(). Destruction runs
// the other way: the HTTP server goes first, then the jobs, then the merger they ask.
struct OfficeServer::Impl {
    ServerSettings settings;
    std::shared_ptr<BatchMerger> merger;
    JobRegistry jobs;
    httplib::Server http;
    std::atomic<std::size_t> checking{0};  // codes of /v1/check and /v1/answers in progress
    std::atomic<bool> stopped{false};
    std::atomic<bool> run_called{false};
    std::atomic<bool> run_returned{false};
    // Filled in by the socket options callback during bind() and read by bind() right after. When
    // httplib tries several addresses for a host, the last socket tried stays here, which is the
    // one it bound.
    socket_t listening = INVALID_SOCKET;

    // The initialisers read the member settings and not the parameter, which has been moved from
    // by then.
    explicit Impl(ServerSettings s)
        : settings(std::move(s)),
          merger(std::make_shared<BatchMerger>(
              make_service_asker(settings.engine.api_url, settings.engine.hooks,
                                 settings.engine.timeouts),
              settings.pace)),
          jobs([this](const CodeRequest& r, const JobProgress& p) {
              return run_bulk_job(r, p, engine_options());
          }) {
        configure();
        route();
    }

    // Gives each request or job its own copy, so a handler can set the date or the reuse policy
    // without touching what other threads read. Putting the merger in as the asker is what sends
    // the questions of all clients through the same batches and the same pace.
    EngineOptions engine_options() const {
        EngineOptions o = settings.engine;
        o.asker = merger;
        o.observer = nullptr;
        o.list_changes = false;
        return o;
    }

    // Called from several handler threads at once, so the function in settings.log must do its own
    // locking. The test is needed because calling an empty std::function throws.
    void log(const std::string& line) const {
        if (settings.log) {
            settings.log(line);
        }
    }

    // Adds three counters read one after the other, so under load the sum is a close estimate and
    // not a snapshot of one moment.
    std::size_t queued() const { return merger->waiting() + jobs.pending_codes() + checking; }

    // False (and a 429 with Retry-After sent) when `codes` more would overfill the queue.
    bool admit(std::size_t codes, httplib::Response& res) const {
        // Read once, so that the decision, the wait and the number named in the message agree.
        const std::size_t now = queued();
        if (now + codes <= settings.queue_limit) {
            return true;
        }
        // The queue drains at one batch of 100 a second.
        const std::size_t excess = now + codes - settings.queue_limit;
        // Rounds up to whole batches, with at least one second. With a limit of 1,000,000, a queue
        // of 999,900 and 350 new codes, the excess is 250 and (250 + 99) / 100 gives 3 seconds. A
        // request that fills the queue exactly to the limit is still admitted.
        const std::size_t seconds = std::max<std::size_t>(1, (excess + 99) / 100);
        send_problem(res, 429,
                     "coada are deja " + std::to_string(now) + " coduri; reîncercați după " +
                         std::to_string(seconds) + " s");
        res.set_header("Retry-After", std::to_string(seconds));
        return false;
    }

    // Must run before the server listens, since the handlers and limits set here are read by its
    // threads.
    void configure() {
        http.new_task_queue = [] { return new httplib::ThreadPool(HANDLER_THREADS); };
        // httplib gets whole seconds here, so a fraction is rounded up: 0.5 becomes 1, where plain
        // truncation would give a time-out of 0. The same value limits writing the answer.
        const auto read_seconds = static_cast<time_t>(std::ceil(settings.read_timeout_seconds));
        http.set_read_timeout(read_seconds, 0);
        http.set_write_timeout(read_seconds, 0);
        http.set_keep_alive_timeout(5);
        // Small answers on kept-alive connections: without it each waits for a delayed ACK.
        http.set_tcp_nodelay(true);
        http.set_payload_max_length(MAX_BODY_BYTES);
        // Setting a callback replaces httplib's own, so its default options are applied by hand
        // before the socket is noted for widen_backlog().
        http.set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            listening = sock;
        });
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Comes before the key check so that a 401 carries the CORS headers too; without them
            // a browser hides the answer from the page.
            add_cors(res);
            // A browser's preflight carries no Authorization header, so it has to be answered
            // before the key is asked for. With no CORS origin set, OPTIONS gets no special
            // treatment and goes on like other methods.
            if (req.method == "OPTIONS" && !settings.cors_origin.empty()) {
                res.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
            // Only paths under /v1/ ask for a key; /health and /openapi.json answer without one.
            // When settings.keys is empty nothing is asked anywhere.
            if (settings.keys && req.path.starts_with("/v1/") &&
                !settings.keys->accepts_header(req.get_header_value("Authorization"))) {
                res.set_header("WWW-Authenticate", "Bearer");
                send_problem(res, 401,
                             "trimiteți Authorization: Bearer <cheie> cu o cheie "
                             "din fișierul de chei al serverului");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        const httplib::Server::HandlerWithResponse problem_for_bare_errors =
            [](const httplib::Request&, httplib::Response& res) {
                // httplib calls this for error statuses that handlers set themselves as well, so a
                // body already written, such as the 429 of admit() with its wait, must be left
                // alone.
                if (res.body.empty()) {
                    send_problem(res, res.status, default_detail(res.status));
                }
                return httplib::Server::HandlerResponse::Handled;
            };
        http.set_error_handler(problem_for_bare_errors);
        http.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
                // The exception arrives as a pointer and has to be thrown again to learn its type.
                // The clause for std::exception stands after the one for ServerStopping, so a stop
                // is reported as 503 and not as a 500.
                try {
                    std::rethrow_exception(failure);
                } catch (const ServerStopping& e) {
                    send_problem(res, 503, e.what());
                } catch (const RequestProblem& p) {
                    send_problem(res, p.status, p.detail);
                } catch (const std::exception& e) {
                    send_problem(res, 500, e.what());
                } catch (...) {
                    send_problem(res, 500, "eroare necunoscută");
                }
            });
        http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            // req.path holds no query string, and no header is written, so keys sent in
            // Authorization stay out of the log.
            log(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    // The headers go on the response before any handler runs and therefore on errors as well.
    // Expose-Headers is what lets a page's script read Location after a bulk request and
    // Retry-After after a 429.
    void add_cors(httplib::Response& res) const {
        if (settings.cors_origin.empty()) {
            return;
        }
        res.set_header("Access-Control-Allow-Origin", settings.cors_origin);
        res.set_header("Vary", "Origin");
        res.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
        res.set_header("Access-Control-Expose-Headers", "Location, Retry-After");
    }

    // Runs `body` with `codes` counted in the queue meanwhile.
    template <typename Body>
    void counted(std::size_t codes, Body&& body) {
        // The codes count from here until the body ends, by return or by exception. Both ways must
        // subtract the same number: 300 codes left behind by a failed check would shrink the queue
        // for as long as the server runs.
        checking += codes;
        try {
            body();
        } catch (...) {
            checking -= codes;
            throw;
        }
        checking -= codes;
    }

    // Each handler that takes codes parses before it calls admit(), so a malformed body gets its
    // own error whatever the state of the queue, and admit() has already written the 429 when it
    // returns false.
    void route() {
        http.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
            const nlohmann::json body = {
                {"status", "ok"}, {"version", kVersion}, {"queue", queued()}};
            res.set_content(body.dump(), JSON_TYPE);
        });
        http.Get("/openapi.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(openapi_document(), JSON_TYPE);
        });
        http.Post("/v1/check", [this](const httplib::Request& req, httplib::Response& res) {
            const CodeRequest r =
                parse_code_request(req.body, MAX_CHECK_CODES, false, today_date());
            if (!admit(r.codes.size(), res)) {
                return;
            }
            counted(r.codes.size(), [&] {
                EngineOptions o = engine_options();
                // One date serves the whole request, taken from the front of the list, so the
                // parsed request must hold at least one date.
                o.date = r.dates.front();
                // Stored answers are passed over here. /v1/answers leaves the policy as the engine
                // settings have it.
                o.store.reuse = ReusePolicy::never;
                res.set_content(table_json(check_codes(r.codes, {}, o)), JSON_TYPE);
            });
        });
        http.Post("/v1/answers", [this](const httplib::Request& req, httplib::Response& res) {
            const CodeRequest r =
                parse_code_request(req.body, MAX_CHECK_CODES, false, today_date());
            // Done before admission, so a code without a number ends in a 400 before anything is
            // counted or asked.
            const std::vector<std::int64_t> numbers = numbers_of(r);
            if (!admit(numbers.size(), res)) {
                return;
            }
            counted(numbers.size(), [&] {
                EngineOptions o = engine_options();
                o.date = r.dates.front();
                res.set_content(answers_json(ask_numbers(numbers, o)), JSON_TYPE);
            });
        });
        http.Post("/v1/bulk", [this](const httplib::Request& req, httplib::Response& res) {
            CodeRequest r = parse_code_request(req.body, MAX_BULK_CODES, true, today_date());
            if (!admit(r.codes.size(), res)) {
                return;
            }
            // Must be computed before the request is moved into the registry. It is the total that
            // progress is measured against, while admit() above was given the full number of
            // codes, repeats included.
            const std::size_t total = distinct_numbers(r);
            const std::string id = jobs.add(std::move(r), total);
            // The job is only accepted at this point; the client follows Location to see its state
            // and rows. counted() is not used because queued() already includes the registry's
            // pending codes.
            res.status = 202;
            res.set_header("Location", "/v1/jobs/" + id);
            res.set_content(nlohmann::json{{"id", id}}.dump(), JSON_TYPE);
        });
        // The pattern takes lower-case hex only. An id with other characters matches no route and
        // gets the general 404 sentence instead of the one naming the job.
        http.Get(R"(/v1/jobs/([0-9a-f]+))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     const auto job = jobs.find(req.matches[1]);
                     if (!job) {
                         send_problem(res, 404, "nu există lucrarea " + req.matches[1].str());
                         return;
                     }
                     res.set_content(job_json(*job), JSON_TYPE);
                 });
        http.Delete(R"(/v1/jobs/([0-9a-f]+))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        if (!jobs.cancel(req.matches[1])) {
                            send_problem(res, 404, "nu există lucrarea " + req.matches[1].str());
                            return;
                        }
                        // Success has no body, and the error handler does not add one because 204
                        // is not an error status.
                        res.status = 204;
                    });
    }
};

OfficeServer::OfficeServer(ServerSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Lets an owner drop the server without calling stop() first. run() must have returned by then,
// because it uses impl_ to its last line.
OfficeServer::~OfficeServer() {
    stop();
}

int OfficeServer::bind() {
    const ListenAddress& at = impl_->settings.listen;
    // httplib reports the two cases differently: the chosen port or -1 for any port, true or false
    // for a given one. Both are brought to one form, so asking for 8780 gives 8780 or -1.
    const int port = at.port == 0 ? impl_->http.bind_to_any_port(at.host)
                                  : (impl_->http.bind_to_port(at.host, at.port) ? at.port : -1);
    if (port >= 0) {
        widen_backlog(impl_->listening);
    }
    if (port < 0) {
        throw ConnectionError(
            "nu pot asculta pe " + at.host + ":" + std::to_string(at.port) +
            " (adresa este folosită de alt program sau nu aparține acestui calculator)");
    }
    return port;
}

// run_called is set before stopped is read, and stop() does the two in the opposite order. So
// either run() sees the stop and never listens, or stop() sees the run and waits for it; swapping
// the lines here would let a stop slip between them and run() would listen on.
void OfficeServer::run() {
    impl_->run_called = true;
    if (!impl_->stopped) {
        impl_->http.listen_after_bind();
    }
    // Also set when listening was skipped or ended at once, which releases a stop() that is
    // waiting for is_running().
    impl_->run_returned = true;
}

void OfficeServer::stop() {
    // Only the first caller does the work. A second call returns at once, even while the first is
    // still finishing the batch.
    if (impl_->stopped.exchange(true)) {
        return;
    }
    // httplib hears a stop only once it listens: a run() that is about to must get there.
    while (impl_->run_called && !impl_->run_returned && !impl_->http.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No new connection first; then the batch in flight is finished and everybody still
    // waiting is told, so that every handler returns and run() can end.
    impl_->http.stop();
    impl_->merger->stop();
    impl_->jobs.stop();
}

std::size_t OfficeServer::queued() const {
    return impl_->queued();
}

std::size_t OfficeServer::batches_sent() const {
    return impl_->merger->batches_sent();
}

}  // namespace anaf
