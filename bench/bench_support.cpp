// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// Measures the current process through /proc and getrusage, and a child process through a pipe and
// wait4; the rest describes the machine, reads option pairs and formats figures. To get the peak
// of a single step, call reset_peak_rss before it and peak_rss_kib after it, as both work on the
// same high-water mark.
extern char** environ;

namespace anaf::bench {

namespace {

// A "Vm...:  1234 kB" line of /proc/self/status.
long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon makes the whole key match, not just the start of a longer one. std::stol skips
        // the padding and stops before "kB".
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

}  // namespace

long current_rss_kib() {
    return status_kib("VmRSS");
}

long peak_rss_kib() {
    const long hwm = status_kib("VmHWM");
    if (hwm >= 0) {
        return hwm;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool reset_peak_rss() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    // The stream buffers the write, so a refusal by the kernel shows in the returned state only
    // after this flush.
    refs.flush();
    return static_cast<bool>(refs);
}

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto secs = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// argv must not be empty: its first element is the program to start, and its strings must outlive
// the spawn call, which gets pointers into them.
ChildRun run_child(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    ChildRun run;
    Stopwatch clock;
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    char buf[4096];
    // Reads to the end before waiting: a child that fills the pipe would block, and waiting first
    // would then never finish.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // The usage is for this pid alone, so children run earlier do not affect the peak.
    wait4(pid, &status, 0, &usage);
    run.wall_seconds = clock.seconds();
    run.peak_rss_kib = usage.ru_maxrss;
    // A child ended by signal 9 gives 137, as in a shell.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string self_path() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string machine_summary() {
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    utsname uts{};
    uname(&uts);
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    // The shift by 30 turns bytes into whole GiB, rounded down.
    return std::to_string(std::thread::hardware_concurrency()) + " x " + model + ", " +
           std::to_string((pages * page_size) >> 30) + " GiB RAM, " + uts.sysname + " " +
           uts.release + ", load average " + (load.empty() ? "?" : load) + " at the start";
}

// Setters run as their pairs are read, so options before an unknown one have already been applied
// when it throws.
void set_options(int argc, char** argv, const OptionSetters& setters) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        const auto setter = setters.find(flag);
        if (setter == setters.end()) {
            throw std::invalid_argument("unknown option " + flag);
        }
        setter->second(value);
    }
}

// Sorts its own copy. An even count gives the upper middle value, not an average: 1, 2, 3, 4 gives
// 3.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long median(std::vector<long> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string fmt_seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

std::string fmt_mib(long kib) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", kib / 1024.0);
    return buf;
}

}  // namespace anaf::bench
