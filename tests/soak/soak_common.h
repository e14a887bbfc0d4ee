// SPDX-License-Identifier: MIT
// Small helpers of the soak programs: memory figures and a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace soak {

// A line "<name>: <kB> kB" of /proc/self/status, in MB (0 where /proc is missing).
inline double status_mb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) / 1024.0;
    }
    return 0.0;
}
inline double rss_mb() {
    return status_mb("VmRSS");
}
inline double peak_rss_mb() {
    return status_mb("VmHWM");
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix) {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace soak
