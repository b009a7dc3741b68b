// The operating system's file calls, each retried where POSIX lets a signal
// interrupt it. The toolkit reaches them through its seam (toolkit/Seams.h),
// so that tests can make any of them fail; nothing else calls them.
//
// Conventions are those of POSIX: a call that fails returns -1 and sets errno.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// open(2), always with O_CLOEXEC.
int Open(const std::string& path, int flags, mode_t mode);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t Write(int fd, const void* buffer, std::size_t count);
int Fsync(int fd);
// close(2), never retried: Linux releases the descriptor even on EINTR.
int Close(int fd);
// rename(2), or with noReplace renameat2(RENAME_NOREPLACE).
int Rename(const std::string& from, const std::string& to, bool noReplace);
int Link(const std::string& from, const std::string& to);
int Lstat(const std::string& path, struct stat* result);
int Unlink(const std::string& path);
int MakeDirectory(const std::string& path, mode_t mode);
int RemoveDirectory(const std::string& path);
int StatVfs(const std::string& path, struct statvfs* result);
// Suspends the calling thread; negative times count as 0.
void Sleep(int milliseconds);
// flock(2), retried when a signal interrupts a wait.
int Flock(int fd, int operation);
int Stat(const std::string& path, struct stat* result);
int Fstat(int fd, struct stat* result);
int Chmod(const std::string& path, mode_t mode);
// The names in a folder but "." and "..".
int ListFolder(const std::string& path, std::vector<std::string>& names);
int Symlink(const std::string& target, const std::string& linkPath);
int ReadLink(const std::string& path, std::string& target);
int RealPath(const std::string& path, std::string& resolved);
int GetProcessId();
int Fchmod(int fd, mode_t mode);
uid_t GetEffectiveUserId();
// The user's home folder from the user database; -1 when it has no entry.
int GetUserHome(uid_t user, std::string& home);
// openat(2), always with O_CLOEXEC.
int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode);
int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags);
int Ftruncate(int fd, off_t length);
ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset);
// mkdtemp(3): pathTemplate ends in "XXXXXX", which becomes the new folder's
// unique name (mode 0700).
int MakeTemporaryFolder(std::string& pathTemplate);

}  // namespace platform
