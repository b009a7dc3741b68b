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

// A call that takes a name looks it up from dirFd, a descriptor of an open
// folder, or from the working folder when dirFd is AT_FDCWD (an absolute name
// ignores dirFd), as openat(2) does.

// openat(2), always with O_CLOEXEC.
int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode);
ssize_t Read(int fd, void* buffer, std::size_t count);
ssize_t Write(int fd, const void* buffer, std::size_t count);
int Fsync(int fd);
// close(2), never retried: Linux releases the descriptor even on EINTR.
int Close(int fd);
// renameat(2), or with noReplace renameat2(RENAME_NOREPLACE).
int RenameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
             bool noReplace);
// linkat(2), the source's links not followed (as link(2) on Linux).
int LinkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to);
// fstatat(2); flags AT_SYMLINK_NOFOLLOW for what lstat(2) gives.
int FstatAt(int dirFd, const std::string& name, struct stat* result, int flags);
// unlinkat(2); flags AT_REMOVEDIR for what rmdir(2) does.
int UnlinkAt(int dirFd, const std::string& name, int flags);
int MakeDirectoryAt(int dirFd, const std::string& name, mode_t mode);
// fstatvfs(2) of the name opened with O_PATH (links followed, as statvfs).
int StatVfsAt(int dirFd, const std::string& name, struct statvfs* result);
// Suspends the calling thread; negative times count as 0.
void Sleep(int milliseconds);
// flock(2), retried when a signal interrupts a wait.
int Flock(int fd, int operation);
int Fstat(int fd, struct stat* result);
// fchmodat(2), links followed (as chmod(2)).
int ChmodAt(int dirFd, const std::string& name, mode_t mode);
// The names in a folder but "." and ".." (openat(2) and fdopendir(3)).
int ListFolderAt(int dirFd, const std::string& name, std::vector<std::string>& names);
// symlinkat(2): a link named linkName (looked up from dirFd) that points to target.
int SymlinkAt(const std::string& target, int dirFd, const std::string& linkName);
int ReadLinkAt(int dirFd, const std::string& name, std::string& target);
// realpath(3) of the name. Below an open folder it resolves
// /proc/self/fd/<dirFd>/<name>; as the name the system keeps for an open
// folder may no longer lead to it (the folder removed, its card pulled), the
// answer counts only when it names, looked up afresh, the same file as the
// name below the folder does: else -1 with ENOENT.
int RealPathAt(int dirFd, const std::string& name, std::string& resolved);
int GetProcessId();
int Fchmod(int fd, mode_t mode);
uid_t GetEffectiveUserId();
// The user's home folder from the user database; -1 when it has no entry.
int GetUserHome(uid_t user, std::string& home);
int Ftruncate(int fd, off_t length);
ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset);
// mkdtemp(3): pathTemplate ends in "XXXXXX", which becomes the new folder's
// unique name (mode 0700).
int MakeTemporaryFolder(std::string& pathTemplate);

}  // namespace platform
