// SPDX-License-Identifier: MIT
#include "child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>

namespace anaf::test {

namespace {

// Reads up to `size` bytes of the child's output: the count, 0 at its end.
long read_some(const Child& child, char* buffer, unsigned long size);

}  // namespace

// Takes one byte per read so that nothing past the line break is consumed; the rest stays in the
// pipe for the next read_line or read_rest. An empty result stands for a blank line as well as for
// the end of the output.
std::string read_line(const Child& child) {
    std::string line;
    char c = 0;
    while (read_some(child, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    // A child whose output is in Windows text mode ends lines with "\r\n", so "ready\r" becomes
    // "ready" here.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Blocks until read_some returns 0, which on a healthy pipe means that no process holds the write
// end any more. Call it before wait_for, which closes the read end.
std::string read_rest(const Child& child) {
    std::string printed;
    char buffer[4096];
    long n = 0;
    while ((n = read_some(child, buffer, sizeof buffer)) > 0) {
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    return printed;
}

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminator is counted, and an empty string gives size 0 and an empty result.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument quoted as the C runtime splits a command line: backslashes are literal except
// before a quote, where each one and the quote itself are escaped.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For n pending backslashes, a quote gets 2n+1 of them and any other character gets n. So
        // a\"b is written as a\\\"b, while C:\dir keeps its single backslash.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

long read_some(const Child& child, char* buffer, unsigned long size) {
    DWORD n = 0;
    if (child.out == nullptr || !ReadFile(child.out, buffer, size, &n, nullptr)) {
        return 0;  // a closed pipe ends the output
    }
    return static_cast<long>(n);
}

}  // namespace

bool Child::started() const {
    return process != nullptr;
}

Child spawn(const std::string& program, const std::vector<std::string>& args,
            const SpawnOptions& options) {
    const bool capture_output = options.capture_output;
    // CreateProcessW gets no separate application name below, so it takes the program from the
    // first token; the quotes keep a path with spaces in one piece.
    std::wstring command = quoted(widen(program));
    for (const std::string& arg : args) {
        command += L' ' + quoted(widen(arg));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (capture_output) {
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            return {};
        }
        // The pipe was made with both ends inheritable. Only the write end is meant for the child,
        // so the read end is taken out of inheritance.
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE error_file = nullptr;
    if (!options.error_file.empty()) {
        error_file = CreateFileW(options.error_file.wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = capture_output ? write_end : GetStdHandle(STD_OUTPUT_HANDLE);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, while null means that no file was asked
    // for; in both cases the child writes to the test's own standard error.
    startup.hStdError = error_file != nullptr && error_file != INVALID_HANDLE_VALUE
                            ? error_file
                            : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // A stoppable child leads a process group of its own, so that Ctrl+Break reaches it alone.
    const DWORD flags = options.stoppable ? CREATE_NEW_PROCESS_GROUP : 0;
    // Handle inheritance must be on for the standard handles in startup to reach the child. The
    // command line is passed as a writable buffer because CreateProcessW may modify it.
    const BOOL made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags,
                                     nullptr, nullptr, &startup, &info);
    // The child holds its own copies: its exit ends the pipe.
    if (write_end != nullptr) {
        CloseHandle(write_end);
    }
    if (error_file != nullptr && error_file != INVALID_HANDLE_VALUE) {
        CloseHandle(error_file);
    }
    if (!made) {
        if (read_end != nullptr) {
            CloseHandle(read_end);
        }
        return {};
    }
    CloseHandle(info.hThread);
    return {info.hProcess, read_end};
}

void kill(const Child& child) {
    // The exit code given here is what wait_for later reads back, so a killed child yields KILLED.
    TerminateProcess(child.process, KILLED);
}

bool request_stop(const Child& child) {
    // The child leads a process group of its own and shares the test's console, if it has one.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(child.process)) != 0;
}

int system_exit_status(int system_result) {
    return system_result;
}

// Closes both handles, so call it once per child and use the child for nothing afterwards. With
// captured output, read it first: a child blocked on a full pipe would never exit.
int wait_for(const Child& child) {
    WaitForSingleObject(child.process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.process, &status);
    CloseHandle(child.process);
    if (child.out != nullptr) {
        CloseHandle(child.out);
    }
    return static_cast<int>(status);
}

#else

namespace {

// End of output and a failed read both give 0. That includes a child without capture, whose
// descriptor is -1.
long read_some(const Child& child, char* buffer, unsigned long size) {
    const ssize_t n = ::read(child.out, buffer, size);
    return n > 0 ? static_cast<long>(n) : 0;
}

}  // namespace

bool Child::started() const {
    return pid > 0;
}

// A program that cannot be executed still counts as started, because the fork succeeded; the
// failure shows up as status 127 from wait_for.
Child spawn(const std::string& program, const std::vector<std::string>& args,
            const SpawnOptions& options) {
    const bool capture_output = options.capture_output;
    int fds[2] = {-1, -1};
    if (capture_output && ::pipe(fds) != 0) {
        return {};
    }
    // Built before the fork, so the child allocates nothing between fork and exec. The pointers
    // borrow from program and args, and the closing null ends the list for execv.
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
        if (!options.error_file.empty()) {
            const int err = ::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) {
                ::dup2(err, 2);
                ::close(err);
            }
        }
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails. _Exit skips the exit handlers and buffered output copied
        // from the parent, which would otherwise run or be printed twice.
        std::_Exit(127);
    }
    // The parent has to drop its write end, or read_rest would wait for ever on a pipe it holds
    // open itself.
    if (capture_output) {
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return {};
        }
    }
    // Without capture fds[0] is still -1, which tells wait_for that there is nothing to close;
    // after a failed fork pid is -1 and started() is false.
    return {pid, fds[0]};
}

void kill(const Child& child) {
    ::kill(child.pid, SIGKILL);
}

bool request_stop(const Child& child) {
    return ::kill(child.pid, SIGTERM) == 0;
}

int system_exit_status(int system_result) {
    return WIFEXITED(system_result) ? WEXITSTATUS(system_result) : -1;
}

int wait_for(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (child.out >= 0) {
        ::close(child.out);
    }
    // An exit with 3 gives 3, and death by SIGKILL gives -9, which equals KILLED.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

#endif

}  // namespace anaf::test
