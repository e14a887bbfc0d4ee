// SPDX-License-Identifier: MIT
// Small helpers of the soak programs: memory figures and a scratch folder.
#pragma once

#include <unistd.h>

#include "process_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace soak {

using anaf::test::peak_rss_mb;
using anaf::test::rss_mb;

// Sets an environment variable for this process and the children it starts.
inline void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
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
