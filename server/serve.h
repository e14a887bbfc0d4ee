// SPDX-License-Identifier: MIT
// `verificare-cif-console serve`: the office server until it is asked to stop (SIGTERM or
// SIGINT on POSIX; Ctrl+C, Ctrl+Break or the console window closing on Windows).
#pragma once

#include <ostream>
#include <string>

#include <anaf/checks.h>

#include "listen_address.h"

namespace anaf {

struct ServeRequest {
    std::string listen = DEFAULT_LISTEN;
    std::string api_key_file;  // UTF-8; empty: no keys
    std::string cors_origin;
};

// Prints "Ascult pe http://HOST:PORT" on `out` once it listens, one line per request on
// `err`, and returns 0 once a stop signal came and the batch in flight is stored; 2 with one
// line on `err` for a listen address or key file it refuses, 1 when it cannot listen.
// `engine` names ANAF's address, hooks and time-outs (tests aim it at the fake service).
int serve(const ServeRequest& request, std::ostream& out, std::ostream& err,
          const EngineOptions& engine = {});

}  // namespace anaf
