// SPDX-License-Identifier: MIT
// A helper program started in a child process, for the tests that kill a run or a write
// part-way or stop it as its user would: fork/exec on POSIX, CreateProcess on Windows.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace anaf::test {

struct Child {
#ifdef _WIN32
    void* process = nullptr;  // the process handle
    void* out = nullptr;      // the read end of its standard output, or null when not captured
#else
    pid_t pid = -1;
    int out = -1;                  // the read end of its standard output, or -1 when not captured
#endif
    bool started() const;
};

struct SpawnOptions {
    bool capture_output = true;        // its standard output into a pipe
    std::filesystem::path error_file;  // its standard error into this file; empty: the test's
    bool stoppable = false;            // Windows: a process group of its own, for request_stop
};

// Starts `program` with `args`; started() is false when the child could not be made.
Child spawn(const std::string& program, const std::vector<std::string>& args,
            const SpawnOptions& options);
inline Child spawn(const std::string& program, const std::vector<std::string>& args,
                   bool capture_output = true) {
    return spawn(program, args, SpawnOptions{capture_output, {}, false});
}

// Asks a child started `stoppable` to stop, as its user would: SIGTERM on POSIX, Ctrl+Break
// on Windows (a console program's only stop that reaches a single process group). False when
// the request could not be sent.
bool request_stop(const Child& child);

// Ends the child at once, as a crash or a killed process would (SIGKILL, TerminateProcess).
void kill(const Child& child);

// What wait_for returns for a child that kill() ended.
#ifdef _WIN32
inline constexpr int KILLED = 137;
#else
inline constexpr int KILLED = -9;  // minus SIGKILL
#endif

// Waits for the child and closes its pipe: its exit status, or minus the signal that ended it.
int wait_for(const Child& child);

// The exit status of a command std::system ran, or -1 when a signal ended it.
int system_exit_status(int system_result);

// One line of the child's standard output, without its line break ("" at its end).
std::string read_line(const Child& child);

// Everything the child still writes to its standard output, until it closes it.
std::string read_rest(const Child& child);

}  // namespace anaf::test
