// SPDX-License-Identifier: MIT
// The window, the menu and the command line pointed at an office server: their checks ask
// it instead of ANAF, and build the very rows they would build from ANAF's own answers. A
// server that cannot be reached fails the check; nothing falls back to asking ANAF directly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <anaf/batch_asker.h>

namespace anaf {

struct ServerAddress {
    std::string url;      // http://host:port (or https:// behind a reverse proxy)
    std::string api_key;  // empty: none sent
};

// From VERIFICARE_CIF_SERVER (and VERIFICARE_CIF_API_KEY); nullopt when the first is unset
// or empty.
std::optional<ServerAddress> server_from_environment();
// VERIFICARE_CIF_API_KEY, or "" (for --server URL).
std::string api_key_from_environment();

// Throws InputError (Romanian) for a URL that is not http:// or https:// with a host.
std::shared_ptr<BatchAsker> make_server_asker(const ServerAddress& address);

}  // namespace anaf
