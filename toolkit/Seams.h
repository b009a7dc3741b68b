// The system calls through which the toolkit's file helpers, the settings store,
// the picture loader, the single-instance guard and GT::Sleep reach the
// operating system; no toolkit file calls one directly.
//
// Tests replace them to inject what a real disk rarely does on demand: a full
// card (ENOSPC on the n-th write), a failing rename or fsync, a given amount of
// free space, sleeps that return at once, or a thread the system refuses. Tests run as root, so permission
// tricks cannot make a call fail; a replaced call can.
//
// Conventions are those of POSIX: a call that fails returns -1 and sets errno.
// A replacement usually derives from CPosixSystemCalls and overrides one or two
// operations, forwarding the rest:
//
//     struct CFullDisk : GT::CPosixSystemCalls {
//         ssize_t Write(int fd, const void* b, std::size_t n) override {
//             errno = ENOSPC; return -1;
//         }
//     } full;
//     GT::CScopedSystemCalls use(full);   // restored when `use` goes away
//
// The installed object is read on every call, so install it before the code
// under test starts and keep it alive until it has finished (including threads).
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace GT {

class ISystemCalls {
public:
    virtual ~ISystemCalls() = default;

    // open(2); the descriptor is released with Close.
    virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
    virtual int Fsync(int fd) = 0;
    virtual int Close(int fd) = 0;
    // rename(2); with noReplace renameat2(RENAME_NOREPLACE), which fails with
    // EEXIST when `to` exists and with EINVAL where the file system has no such
    // rename (FAT and exFAT cards): the file helpers then fall back to a
    // checked plain rename.
    virtual int Rename(const std::string& from, const std::string& to, bool noReplace) = 0;
    // link(2): a second name for a file (refused on FAT and exFAT cards).
    virtual int Link(const std::string& from, const std::string& to) = 0;
    // lstat(2), as the helpers that decide by what a name holds see it.
    virtual int Lstat(const std::string& path, struct stat* result) = 0;
    // unlink(2): removes a file or a symbolic link, never a folder.
    virtual int Unlink(const std::string& path) = 0;
    virtual int MakeDirectory(const std::string& path, mode_t mode) = 0;
    // rmdir(2): removes an empty folder.
    virtual int RemoveDirectory(const std::string& path) = 0;
    virtual int StatVfs(const std::string& path, struct statvfs* result) = 0;
    // Suspends the calling thread; negative times count as 0.
    virtual void Sleep(int milliseconds) = 0;
    // flock(2) on an open descriptor (LOCK_EX, LOCK_NB, LOCK_UN).
    virtual int Flock(int fd, int operation) = 0;
    // A new thread running the body. A system that cannot make one throws
    // std::system_error, as std::thread does.
    virtual std::thread StartThread(std::function<void()> body) = 0;
    // stat(2) and fstat(2): what a name or a descriptor holds, links followed.
    virtual int Stat(const std::string& path, struct stat* result) = 0;
    virtual int Fstat(int fd, struct stat* result) = 0;
    virtual int Chmod(const std::string& path, mode_t mode) = 0;
    // The names in a folder, "." and ".." left out, in the order the file
    // system gives them (opendir(3), readdir(3)).
    virtual int ListFolder(const std::string& path, std::vector<std::string>& names) = 0;
    // symlink(2): a link at linkPath that points to target.
    virtual int Symlink(const std::string& target, const std::string& linkPath) = 0;
    // readlink(2): where a link points.
    virtual int ReadLink(const std::string& path, std::string& target) = 0;
    // realpath(3): the absolute path with every link resolved.
    virtual int RealPath(const std::string& path, std::string& resolved) = 0;
    virtual int GetProcessId() = 0;
    // fchmod(2) on an open descriptor.
    virtual int Fchmod(int fd, mode_t mode) = 0;
    // geteuid(2): the user whose files the program may call its own.
    virtual uid_t GetEffectiveUserId() = 0;
    // The home folder the user database gives that user (getpwuid_r(3)); -1
    // when the user has no entry.
    virtual int GetUserHome(uid_t user, std::string& home) = 0;
    // openat(2) and fstatat(2): a name inside a folder already open, so that
    // the folder cannot be swapped between the check and the use.
    virtual int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) = 0;
    virtual int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) = 0;
    virtual int Ftruncate(int fd, off_t length) = 0;
    // pread(2) and pwrite(2): at an offset, the descriptor's position kept.
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) = 0;
    virtual ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
    // mkdtemp(3): the template's trailing "XXXXXX" becomes the unique name of
    // a new folder of mode 0700.
    virtual int MakeTemporaryFolder(std::string& pathTemplate) = 0;
};

// The real system calls (platform/posix/SystemCalls.h). A call whose path is
// that of a folder a CFolderLock holds, or lies below it, is made relative to
// the held folder's descriptor (CardLock.h), so it reaches the locked folder
// wherever that has gone; calls on a descriptor are made as they are. A
// replacement that forwards here sees the paths as they were given.
class CPosixSystemCalls : public ISystemCalls {
public:
    int Open(const std::string& path, int flags, mode_t mode) override;
    ssize_t Read(int fd, void* buffer, std::size_t count) override;
    ssize_t Write(int fd, const void* buffer, std::size_t count) override;
    int Fsync(int fd) override;
    int Close(int fd) override;
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;
    int Link(const std::string& from, const std::string& to) override;
    int Lstat(const std::string& path, struct stat* result) override;
    int Unlink(const std::string& path) override;
    int MakeDirectory(const std::string& path, mode_t mode) override;
    int RemoveDirectory(const std::string& path) override;
    int StatVfs(const std::string& path, struct statvfs* result) override;
    void Sleep(int milliseconds) override;
    int Flock(int fd, int operation) override;
    std::thread StartThread(std::function<void()> body) override;
    int Stat(const std::string& path, struct stat* result) override;
    int Fstat(int fd, struct stat* result) override;
    int Chmod(const std::string& path, mode_t mode) override;
    int ListFolder(const std::string& path, std::vector<std::string>& names) override;
    int Symlink(const std::string& target, const std::string& linkPath) override;
    int ReadLink(const std::string& path, std::string& target) override;
    int RealPath(const std::string& path, std::string& resolved) override;
    int GetProcessId() override;
    int Fchmod(int fd, mode_t mode) override;
    uid_t GetEffectiveUserId() override;
    int GetUserHome(uid_t user, std::string& home) override;
    int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) override;
    int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) override;
    int Ftruncate(int fd, off_t length) override;
    ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) override;
    ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) override;
    int MakeTemporaryFolder(std::string& pathTemplate) override;
};

// The calls in use: the innermost installed replacement, else the real ones.
ISystemCalls& SystemCalls();

// Installs a replacement for its lifetime and then restores the previous one.
// Scopes nest; they are meant to be created and destroyed in LIFO order.
class CScopedSystemCalls {
public:
    explicit CScopedSystemCalls(ISystemCalls& replacement);
    ~CScopedSystemCalls();
    CScopedSystemCalls(const CScopedSystemCalls&) = delete;
    CScopedSystemCalls& operator=(const CScopedSystemCalls&) = delete;

private:
    ISystemCalls* m_previous;
};

// Suspends the calling thread for that many milliseconds (through SystemCalls()).
void Sleep(int milliseconds);

}  // namespace GT
