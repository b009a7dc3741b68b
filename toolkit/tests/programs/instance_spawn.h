// Starts the single-instance helper program and talks to it over its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace instance_spawn {

// Exit codes of the helper program.
enum { kFirst = 10, kSecond = 11, kError = 12, kPublishFailed = 13 };

struct CChild {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
};

inline CChild Start(const std::string& program, const std::vector<std::string>& args) {
    CChild child;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return child;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return child;
    }
    child.pid = pid;
    child.out = pipeFds[0];
    return child;
}

// One line of the child's output (without its line feed); empty on end of
// output or when nothing came within a generous time.
inline std::string ReadLine(const CChild& child) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c;
        const ssize_t n = read(child.out, &c, 1);
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
    return line;
}

// Waits for the child; its exit code, or -signal when a signal ended it.
inline int Wait(CChild& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
    }
    if (child.out >= 0)
        close(child.out);
    child.out = -1;
    child.pid = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

// Runs the helper to its end; its exit code and first line of output.
inline int Run(const std::string& program, const std::vector<std::string>& args,
               std::string* firstLine = nullptr) {
    CChild child = Start(program, args);
    if (child.pid < 0)
        return -1;
    const std::string line = ReadLine(child);
    if (firstLine)
        *firstLine = line;
    return Wait(child);
}

inline int Kill(CChild& child) {
    kill(child.pid, SIGKILL);
    return Wait(child);
}

}  // namespace instance_spawn
