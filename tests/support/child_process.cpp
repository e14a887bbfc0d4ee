// SPDX-License-Identifier: MIT
#include "child_process.h"

#ifdef _WIN32
#include <windows.h>
#else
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

std::string read_line(const Child& child) {
    std::string line;
    char c = 0;
    while (read_some(child, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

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

Child spawn(const std::string& program, const std::vector<std::string>& args, bool capture_output) {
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
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = capture_output ? write_end : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &info);
    if (write_end != nullptr) {
        CloseHandle(write_end);  // the child holds its own copy: its exit ends the pipe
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
    TerminateProcess(child.process, KILLED);
}

int system_exit_status(int system_result) {
    return system_result;
}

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

long read_some(const Child& child, char* buffer, unsigned long size) {
    const ssize_t n = ::read(child.out, buffer, size);
    return n > 0 ? static_cast<long>(n) : 0;
}

}  // namespace

bool Child::started() const {
    return pid > 0;
}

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

void kill(const Child& child) {
    ::kill(child.pid, SIGKILL);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

#endif

}  // namespace anaf::test
