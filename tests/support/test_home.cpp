// SPDX-License-Identifier: MIT
// Compiled into every test, soak and bench program: before main runs, VERIFICARE_CIF_HOME
// points at a fresh temporary folder (unless the caller set it), so no check a test runs
// writes an answer store into the real home. Programs the test starts inherit it. The
// folder goes when the process ends normally.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

class TestHome {
  public:
    TestHome() {
        if (const char* set = std::getenv("VERIFICARE_CIF_HOME"); set && *set) {
            return;
        }
        std::error_code ec;
        std::random_device rd;
#ifdef _WIN32
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(::getpid());
#endif
        folder_ = std::filesystem::temp_directory_path(ec) /
                  ("verificare-cif-test-home-" + std::to_string(pid) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(folder_, ec);
#ifdef _WIN32
        _putenv_s("VERIFICARE_CIF_HOME", folder_.string().c_str());
#else
        ::setenv("VERIFICARE_CIF_HOME", folder_.c_str(), 1);
#endif
    }
    ~TestHome() {
        if (folder_.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

  private:
    std::filesystem::path folder_;
};

const TestHome test_home;

}  // namespace
