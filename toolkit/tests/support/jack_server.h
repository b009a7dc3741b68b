// A private JACK server with the dummy backend, so that playback through
// the paced ALSA configuration runs in real time. Started by the test under
// the name CTest gives it (JACK_DEFAULT_SERVER) and stopped by its process
// id; it also dies with the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "toolkit/tests/support/test_support.h"

namespace kdtest {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Full path of an executable found on PATH; empty when there is none.
inline std::string FindProgram(const std::string& name) {
    std::istringstream path(Env("PATH"));
    std::string dir;
    while (std::getline(path, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Whether paced playback still moves: the capture file grows as the server
// takes frames. A busy machine may pace a second of sound over many seconds;
// only a minute in which nothing reached the output is a hang.
class CCaptureProgress {
public:
    explicit CCaptureProgress(std::string capture)
        : m_capture(std::move(capture)), m_size(Size()), m_since(Clock::now()) {}

    bool Stalled() {
        const long long size = Size();
        const Clock::time_point now = Clock::now();
        if (size != m_size) {
            m_size = size;
            m_since = now;
        }
        return now - m_since > kHangGuard;
    }

private:
    using Clock = std::chrono::steady_clock;

    long long Size() const {
        struct stat st {};
        return stat(m_capture.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    std::string m_capture;
    long long m_size;
    Clock::time_point m_since;
};

class CJackServer {
public:
    CJackServer(const std::string& jackd, const std::string& name, const std::string& log)
        : m_name(name) {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::vector<std::string> args = {
            jackd, "--no-realtime", "-n", name, "-d", "dummy", "-r", "44100",
            "-p",  "256",           "-C", "0",  "-P", "2"};
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        m_pid = pid > 0 ? pid : -1;
    }

    ~CJackServer() { Stop(); }
    CJackServer(const CJackServer&) = delete;
    CJackServer& operator=(const CJackServer&) = delete;

    // Polls until the server lists the playback ports the capture device
    // connects to; false when it exited or never came up (a busy machine may
    // take long to start it).
    bool WaitUntilRunning() {
        const std::string check =
            "jack_lsp -s '" + m_name + "' 2>/dev/null | grep -qx system:playback_2";
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!IsAlive())
                return false;
            if (std::system(check.c_str()) == 0)
                return IsAlive();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Asks the server to quit, and kills it when it does not in time.
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }

private:
    bool IsAlive() {
        if (m_pid <= 0)
            return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == 0)
            return true;
        m_pid = -1;
        return false;
    }

    std::string m_name;
    pid_t m_pid = -1;
};

}  // namespace kdtest
