// SPDX-License-Identifier: MIT
// Process and clock helpers shared by the benchmarks (Linux: posix_spawn, wait4, getrusage).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace anaf::bench {

// Wall-clock seconds since construction.
class Stopwatch {
  public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// This process's resident set now, and its high-water mark, in KiB.
long current_rss_kib();
long peak_rss_kib();
// Lowers the high-water mark to the current resident set (Linux clear_refs), so that the
// peak read after a step belongs to that step. False where the system does not allow it.
bool reset_peak_rss();
// CPU time (user + system) of the calling thread only, in seconds.
double thread_cpu_seconds();

// Time and memory of one step: the resident set when it starts, and the peak while it ran.
class StepMeter {
  public:
    StepMeter() : rss_before_kib_(current_rss_kib()), peak_reset_(reset_peak_rss()) {}
    double seconds() const { return clock_.seconds(); }
    long rss_before_kib() const { return rss_before_kib_; }
    long peak_kib() const { return peak_rss_kib(); }
    bool peak_reset() const { return peak_reset_; }

  private:
    long rss_before_kib_;
    bool peak_reset_;
    Stopwatch clock_;
};

// A finished child process: its exit status, wall time, peak RSS and standard output.
struct ChildRun {
    int exit_code = -1;
    double wall_seconds = 0.0;
    long peak_rss_kib = 0;
    std::string out;
};

// Starts argv[0] (a path, or a name looked up in PATH) with the given arguments, its standard
// output captured and its standard error inherited, and waits for it. The peak RSS is the child's
// own (wait4).
ChildRun run_child(const std::vector<std::string>& argv);

// The path of the running executable.
std::string self_path();

// "16 x AMD EPYC, 23 GiB RAM, Linux 6.1, load average 0.52 at the start": the machine the
// figures come from, and how busy it was.
std::string machine_summary();

// What each option of a benchmark's command line sets from its value.
using OptionSetters = std::map<std::string, std::function<void(const std::string&)>>;

// Hands each "--option value" pair of argv, from argv[1] on, to its option's setter, in order
// (a last word without a value is passed over). Throws std::invalid_argument
// "unknown option --x" at an option without a setter.
void set_options(int argc, char** argv, const OptionSetters& setters);

double median(std::vector<double> values);
long median(std::vector<long> values);

// Seconds with three decimals, and KiB as MiB with one decimal.
std::string fmt_seconds(double s);
std::string fmt_mib(long kib);

}  // namespace anaf::bench
