#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace GT {

namespace {

std::atomic<ISystemCalls*> g_installed{nullptr};

CPosixSystemCalls& RealCalls() {
    static CPosixSystemCalls calls;
    return calls;
}

}  // namespace

int CPosixSystemCalls::Open(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t CPosixSystemCalls::Read(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t CPosixSystemCalls::Write(int fd, const void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int CPosixSystemCalls::Fsync(int fd) {
    return ::fsync(fd);
}

int CPosixSystemCalls::Close(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return ::close(fd);
}

int CPosixSystemCalls::Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (!noReplace)
        return ::rename(from.c_str(), to.c_str());
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int CPosixSystemCalls::Link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str());
}

int CPosixSystemCalls::Lstat(const std::string& path, struct stat* result) {
    return ::lstat(path.c_str(), result);
}

int CPosixSystemCalls::Unlink(const std::string& path) {
    return ::unlink(path.c_str());
}

int CPosixSystemCalls::MakeDirectory(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode);
}

int CPosixSystemCalls::RemoveDirectory(const std::string& path) {
    return ::rmdir(path.c_str());
}

int CPosixSystemCalls::StatVfs(const std::string& path, struct statvfs* result) {
    return ::statvfs(path.c_str(), result);
}

void CPosixSystemCalls::Sleep(int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ISystemCalls& SystemCalls() {
    ISystemCalls* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : RealCalls();
}

CScopedSystemCalls::CScopedSystemCalls(ISystemCalls& replacement)
    : m_previous(g_installed.exchange(&replacement, std::memory_order_acq_rel)) {}

CScopedSystemCalls::~CScopedSystemCalls() {
    g_installed.store(m_previous, std::memory_order_release);
}

void Sleep(int milliseconds) {
    SystemCalls().Sleep(milliseconds);
}

}  // namespace GT
