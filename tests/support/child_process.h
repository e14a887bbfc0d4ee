// SPDX-License-Identifier: MIT
// A helper program started in a child process, for the tests that kill a run or a write
// part-way (POSIX only).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace anaf::test {

struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output, or -1 when not captured
};

// Starts `program` with `args`; with `capture_output` its standard output goes into a pipe.
// pid is -1 when the child could not be made.
Child spawn(const std::string& program, const std::vector<std::string>& args,
            bool capture_output = true);

// Waits for the child and closes its pipe: its exit status, or minus the signal that ended it.
int wait_for(const Child& child);

// One line of the child's standard output, without its line break ("" at its end).
std::string read_line(const Child& child);

// Everything the child still writes to its standard output, until it closes it.
std::string read_rest(const Child& child);

}  // namespace anaf::test
