// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace anaf::test {

Child spawn(const std::string& program, const std::vector<std::string>& args, bool capture_output) {
    int fds[2] = {-1, -1};
    if (capture_output && ::pipe(fds) != 0) {
        return {};
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (capture_output) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    if (capture_output) {
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return {};
        }
    }
    return {pid, fds[0]};
}

int wait_for(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (child.out >= 0) {
        ::close(child.out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string read_line(const Child& child) {
    std::string line;
    char c = 0;
    while (::read(child.out, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

std::string read_rest(const Child& child) {
    std::string printed;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(child.out, buffer, sizeof buffer)) > 0) {
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    return printed;
}

}  // namespace anaf::test
