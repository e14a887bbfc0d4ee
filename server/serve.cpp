// SPDX-License-Identifier: MIT
#include "serve.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <anaf/errors.h>

#include "office_server.h"
#include "stop_signal.h"

namespace anaf {

namespace {

// Runs the office server from start to stop for the command line. The request is turned into
// settings or refused with 2, the address is bound or the program ends with 1, and then run()
// keeps the calling thread while a second thread watches for a stop request. Whichever side ends
// first, the watcher calls stop() and is joined before the server is destroyed, so neither thread
// touches a server that is gone.
constexpr int EXIT_REFUSED = 2;

// Going through u8string tells the library that the bytes are UTF-8. A path made from a plain
// std::string on Windows is read in the system's code page, and a name with ș or ă would point to
// another file.
std::filesystem::path path_from_utf8(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The settings, or the reason (one Romanian sentence) to refuse them.
ServerSettings settings_of(const ServeRequest& request, const EngineOptions& engine) {
    const auto listen = parse_listen_address(request.listen);
    if (!listen) {
        throw InputError("adresa „" + request.listen +
                         "” nu are forma GAZDĂ:PORT (de exemplu 127.0.0.1:8780)");
    }
    // What is not set below keeps its default from ServerSettings, such as the queue limit of
    // 1,000,000 codes and the read time-out of 10 seconds.
    ServerSettings settings;
    settings.listen = *listen;
    settings.engine = engine;
    settings.cors_origin = request.cors_origin;
    if (!request.api_key_file.empty()) {
        settings.keys = ApiKeys::load(path_from_utf8(request.api_key_file));
    } else if (!is_loopback_host(listen->host)) {
        throw InputError("serverul ar asculta pe " + listen->host +
                         ", unde îl pot contacta și alte calculatoare: dați --api-key-file "
                         "FIȘIER cu cheile clienților");
    }
    return settings;
}

}  // namespace

int serve(const ServeRequest& request, std::ostream& out, std::ostream& err,
          const EngineOptions& engine) {
    ServerSettings settings;
    try {
        settings = settings_of(request, engine);
    } catch (const Error& e) {
        err << "Eroare: " << e.what() << "\n" << std::flush;
        return EXIT_REFUSED;
    }
    // Declared before the server, and so destroyed after it: the log function keeps a reference to
    // this mutex and the server may call it until it is gone.
    std::mutex log_mutex;
    settings.log = [&](const std::string& line) {
        // Requests are logged from several handler threads; the lock keeps their lines whole.
        std::lock_guard lock(log_mutex);
        err << line << "\n" << std::flush;
    };
    // Copied now because settings is moved into the server on the next line and the host is still
    // needed for the address printed below.
    const std::string host = settings.listen.host;
    std::optional<OfficeServer> server(std::in_place, std::move(settings));
    int port = 0;
    try {
        port = server->bind();
    } catch (const Error& e) {
        err << "Eroare: " << e.what() << "\n" << std::flush;
        return 1;
    }
    // Comes after a successful bind and before the address is printed, so whoever reads that line
    // can already ask for a stop.
    catch_stop_signals();
    const bool v6 = host.find(':') != std::string::npos;
    out << "Ascult pe http://" << (v6 ? "[" + host + "]" : host) << ":" << port << "\n"
        << std::flush;
    std::atomic<bool> ended = false;
    // Polls every 50 ms and calls stop() from an ordinary thread, since stop() sleeps and waits,
    // which a signal handler must not do.
    std::thread watcher([&] {
        while (!ended && !stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        server->stop();
    });
    server->run();
    // Releases the watcher when run() ended without a stop request; without it join() would wait
    // for a signal. The watcher's stop() then still shuts down the merger and the jobs.
    ended = true;
    watcher.join();
    server.reset();  // the store is closed and the port freed before the stop counts as done
    err << "Serverul s-a oprit; răspunsurile primite sunt în istoric.\n" << std::flush;
    stop_finished();
    return 0;
}

}  // namespace anaf
