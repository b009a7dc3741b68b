#include "platform/posix/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int Stat(const std::string& path, struct stat* result) {
    return ::stat(path.c_str(), result);
}

int Fstat(int fd, struct stat* result) {
    return ::fstat(fd, result);
}

int Chmod(const std::string& path, mode_t mode) {
    return ::chmod(path.c_str(), mode);
}

int ListFolder(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return -1;
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            found.push_back(name);
    }
    // readdir gives null at the end and on an error alike; errno tells them apart.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return -1;
    }
    names.swap(found);
    return 0;
}

int Symlink(const std::string& target, const std::string& linkPath) {
    return ::symlink(target.c_str(), linkPath.c_str());
}

int ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return -1;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // possibly cut: try a larger buffer
    }
}

int RealPath(const std::string& path, std::string& resolved) {
    char* text = ::realpath(path.c_str(), nullptr);
    if (!text)
        return -1;
    resolved = text;
    std::free(text);
    return 0;
}

int GetProcessId() {
    return static_cast<int>(::getpid());
}

int Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

uid_t GetEffectiveUserId() {
    return ::geteuid();
}

int GetUserHome(uid_t user, std::string& home) {
    // getpwuid_r, as getpwuid's shared result is no good with threads.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            errno = error != 0 ? error : ENOENT;
            return -1;
        }
        home = found->pw_dir ? found->pw_dir : "";
        return 0;
    }
}

int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) {
    return ::fstatat(dirFd, name.c_str(), result, flags);
}

int Ftruncate(int fd, off_t length) {
    int result;
    do {
        result = ::ftruncate(fd, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, buffer, count, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) {
    ssize_t n;
    do {
        n = ::pwrite(fd, buffer, count, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

int MakeTemporaryFolder(std::string& pathTemplate) {
    return ::mkdtemp(&pathTemplate[0]) != nullptr ? 0 : -1;
}

}  // namespace platform
