// SPDX-License-Identifier: MIT
// Memory figures of this process (Linux /proc), for tests and soak runs that check memory stays
// bounded.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace anaf::test {

// A line "<name>: <kB> kB" of /proc/self/status, in MB (0 where /proc is missing).
inline double status_mb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') {
            return std::stod(line.substr(n + 1)) / 1024.0;
        }
    }
    return 0.0;
}

inline double rss_mb() {
    return status_mb("VmRSS");
}
inline double peak_rss_mb() {
    return status_mb("VmHWM");
}

// Starts a fresh peak-memory count: the kernel resets VmHWM to the current RSS.
inline bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

}  // namespace anaf::test
