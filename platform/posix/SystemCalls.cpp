#include "platform/posix/SystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace platform {

int Open(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int Fsync(int fd) {
    return ::fsync(fd);
}

int Close(int fd) {
    return ::close(fd);
}

int Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (!noReplace)
        return ::rename(from.c_str(), to.c_str());
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int Link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str());
}

int Lstat(const std::string& path, struct stat* result) {
    return ::lstat(path.c_str(), result);
}

int Unlink(const std::string& path) {
    return ::unlink(path.c_str());
}

int MakeDirectory(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode);
}

int RemoveDirectory(const std::string& path) {
    return ::rmdir(path.c_str());
}

int StatVfs(const std::string& path, struct statvfs* result) {
    return ::statvfs(path.c_str(), result);
}

void Sleep(int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int Flock(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace platform
