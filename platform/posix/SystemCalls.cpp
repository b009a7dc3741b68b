/*
 * Passes file, lock, user and process requests on to the system, turning strings into C strings on
 * the way. Calls that can be interrupted while they wait or transfer data loop on EINTR. The
 * functions that return names, link targets or paths through a reference build the answer locally
 * and assign it only on success, so a failure leaves the caller's value as it was. As errno is
 * part of the result, it is saved around any cleanup that could overwrite it.
 */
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

int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// May return fewer bytes than asked, and 0 at the end of the file; only EINTR is handled here, so
// a caller that needs the full count must loop.
ssize_t Read(int fd, void* buffer, std::size_t count) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

// A short count is passed back as it is, so the caller has to write the rest.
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

int RenameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
             bool noReplace) {
    if (!noReplace)
        return ::renameat(fromDirFd, from.c_str(), toDirFd, to.c_str());
    // With this flag an existing target makes the call fail with EEXIST instead of being replaced,
    // and check and rename are one atomic step.
    return ::renameat2(fromDirFd, from.c_str(), toDirFd, to.c_str(), RENAME_NOREPLACE);
}

int LinkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) {
    return ::linkat(fromDirFd, from.c_str(), toDirFd, to.c_str(), 0);
}

int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) {
    return ::fstatat(dirFd, name.c_str(), result, flags);
}

int UnlinkAt(int dirFd, const std::string& name, int flags) {
    return ::unlinkat(dirFd, name.c_str(), flags);
}

int MakeDirectoryAt(int dirFd, const std::string& name, mode_t mode) {
    return ::mkdirat(dirFd, name.c_str(), mode);
}

int StatVfsAt(int dirFd, const std::string& name, struct statvfs* result) {
    // O_PATH opens anything without reading it: a FIFO cannot block the open.
    const int fd = OpenAt(dirFd, name, O_PATH, 0);
    if (fd < 0)
        return -1;
    const int status = ::fstatvfs(fd, result);
    // close may change errno, so the value from fstatvfs is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return status;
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

int Fstat(int fd, struct stat* result) {
    return ::fstat(fd, result);
}

int ChmodAt(int dirFd, const std::string& name, mode_t mode) {
    return ::fchmodat(dirFd, name.c_str(), mode, 0);
}

int ListFolderAt(int dirFd, const std::string& name, std::vector<std::string>& names) {
    // O_DIRECTORY makes the open fail with ENOTDIR for anything but a folder.
    const int fd = OpenAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // fdopendir takes over the descriptor only when it succeeds, so after a failure it must
        // still be closed here.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    std::vector<std::string> found;
    // readdir leaves errno alone at the end of the folder, so it must be 0 before the loop for the
    // test below to work.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            found.push_back(entryName);
    }
    // readdir gives null at the end and on an error alike; errno tells them apart.
    const int error = errno;
    ::closedir(dir);  // closes fd too
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Reached only after a complete listing; a partial one is never handed out.
    names.swap(found);
    return 0;
}

int SymlinkAt(const std::string& target, int dirFd, const std::string& linkName) {
    return ::symlinkat(target.c_str(), dirFd, linkName.c_str());
}

int ReadLinkAt(int dirFd, const std::string& name, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return -1;
        // readlinkat cuts a long target without an error and adds no terminating null. A count
        // equal to the buffer size may therefore be a cut: 255 bytes in a buffer of 256 are
        // accepted, 256 lead to another round with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);  // possibly cut: try a larger buffer
    }
}

namespace {

int RealPathOf(const std::string& path, std::string& resolved) {
    // Given a null buffer, realpath allocates the result, which has to be released with free.
    char* text = ::realpath(path.c_str(), nullptr);
    if (!text)
        return -1;
    resolved = text;
    std::free(text);
    return 0;
}

}  // namespace

int RealPathAt(int dirFd, const std::string& name, std::string& resolved) {
    // The working folder and absolute names need no descriptor, so realpath can take the name
    // directly.
    if (dirFd == AT_FDCWD || (!name.empty() && name[0] == '/'))
        return RealPathOf(name, resolved);
    std::string found;
    if (RealPathOf("/proc/self/fd/" + std::to_string(dirFd) + "/" + name, found) != 0)
        return -1;
    struct stat byName {};
    struct stat below {};
    // Device and inode number together identify a file. Both lookups follow links, so they compare
    // the final targets.
    if (::stat(found.c_str(), &byName) != 0 || ::fstatat(dirFd, name.c_str(), &below, 0) != 0 ||
        byName.st_dev != below.st_dev || byName.st_ino != below.st_ino) {
        errno = ENOENT;
        return -1;
    }
    resolved = found;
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
    // sysconf gives -1 when the system suggests no size; 1024 bytes are then the start.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. It doubles until it holds at least 1 MiB: from
        // 1024 that takes ten doublings, after which ERANGE is reported as a failure.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing user is not an error to getpwuid_r: it returns 0 and leaves found null, which
        // becomes ENOENT here.
        if (error != 0 || !found) {
            errno = error != 0 ? error : ENOENT;
            return -1;
        }
        // pw_dir points into the local buffer, so the text is copied before that goes away.
        home = found->pw_dir ? found->pw_dir : "";
        return 0;
    }
}

int Ftruncate(int fd, off_t length) {
    int result;
    do {
        result = ::ftruncate(fd, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

// pread takes its own offset and leaves the descriptor's file position unchanged; the count may
// still be short.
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
    // mkdtemp writes the unique name over the X characters in place, so it needs the string's own
    // writable storage.
    return ::mkdtemp(&pathTemplate[0]) != nullptr ? 0 : -1;
}

}  // namespace platform
