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

// Exclusive rename for file systems without RENAME_NOREPLACE: a hard link
// fails on an existing name, so link + unlink never replaces anything. A
// folder cannot be linked; there the test-then-rename is the best available.
int RenameWithoutReplacingFallback(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return 0;
            const int error = errno;
            ::unlink(to.c_str());
            errno = error;
            return -1;
        }
        // Links are not supported everywhere (vfat): fall through to the test.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return -1;
    }
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    return RenameWithoutReplacingFallback(from, to);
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
