// Durable writes: files written whole or in place, the staging file that a
// replacement is written to, and the syncs every change ends with.
#include "toolkit/FileSystem.h"

#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace GT {

namespace FileSystemDetail {

// Adds to `written` and never resets it, so the caller starts it at zero. With 10 bytes where one
// write takes 6 and the next fails, the result is false and `written` has grown by 6.
bool WriteAll(ISystemCalls& calls, int fd, const char* data, std::size_t count,
              std::size_t* written) {
    while (count > 0) {
        const ssize_t n = calls.Write(fd, data, count);
        if (n < 0) {
            // An interrupted write has taken nothing, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that returns 0 sets no errno, so one is supplied for callers that report the
        // reason.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
        if (written)
            *written += static_cast<std::size_t>(n);
    }
    return true;
}

ERenamed CommitStaged(const std::string& staging, const std::string& path) {
    ISystemCalls& calls = SystemCalls();
    const bool called = calls.Rename(staging, path, false) == 0;
    if (!called && !RenameTookEffect(staging, path)) {
        // The caller needs the errno of the failed rename, which the removal could overwrite.
        CErrnoKeeper keep;
        calls.Unlink(staging);
        return ERenamed::NO;
    }
    bool synced = SyncFile(path);
    // The call stands left of && so that the folder is synced even when syncing the file failed.
    synced = SyncDirectory(ParentFolder(path)) && synced;
    // A rename that reported an error yet took effect gives UNSYNCED even when both syncs succeed.
    return called && synced ? ERenamed::YES : ERenamed::UNSYNCED;
}

}  // namespace FileSystemDetail

using FileSystemDetail::CErrnoKeeper;
using FileSystemDetail::CommitStaged;
using FileSystemDetail::WriteAll;

const char* const kStagingSuffix = ".kd-save-";

// In process 412, "/a/b.txt" gives "/a/b.txt.kd-save-412". Other processes get other names, but
// two writes of one path within a process share this one and must not overlap.
std::string StagingPath(const std::string& path) {
    return path + kStagingSuffix + std::to_string(SystemCalls().GetProcessId());
}

ERenamed WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    // A path ending in '/' would put the staging file inside the folder: "dir/" would give
    // "dir/.kd-save-412".
    if (!IsWellFormedPath(path) || path.empty() || path.back() == '/') {
        errno = EINVAL;
        return ERenamed::NO;
    }
    ISystemCalls& calls = SystemCalls();
    struct stat st {};
    // Lstat sees a link itself, which is then refused; the rename would replace the link, not the
    // file it leads to.
    if (calls.Lstat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return ERenamed::NO;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        // Not known to be missing: whatever is there may be no file to replace.
        return ERenamed::NO;
    }
    const std::string staging = StagingPath(path);
    calls.Unlink(staging);  // a leftover of an interrupted run
    // O_EXCL makes the open fail if the name is still taken, so the bytes only ever go into a
    // fresh file.
    const int fd =
        calls.Open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0)
        return ERenamed::NO;
    bool ok = WriteAll(calls, fd, bytes.data(), bytes.size());
    // Synced before the rename, or a crash could leave the final name on a file whose data never
    // reached the disk.
    ok = ok && (IsScratchPath(staging) || calls.Fsync(fd) == 0);
    if (ok) {
        // Some file systems report a failed write only at close, so this result counts too.
        ok = calls.Close(fd) == 0;
    } else {
        CErrnoKeeper keep;
        calls.Close(fd);
    }
    if (!ok) {
        CErrnoKeeper keep;
        calls.Unlink(staging);
        return ERenamed::NO;
    }
    return CommitStaged(staging, path);
}

bool WriteNewFile(const std::string& path, const std::string& bytes) {
    if (!IsWellFormedPath(path) || path.empty() || path.back() == '/') {
        errno = EINVAL;
        return false;
    }
    ISystemCalls& calls = SystemCalls();
    // O_EXCL also guards the clean-up below: past this open the file is one this call created, so
    // removing it cannot destroy an older one.
    const int fd = calls.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(calls, fd, bytes.data(), bytes.size());
    ok = ok && (IsScratchPath(path) || calls.Fsync(fd) == 0);
    if (ok) {
        ok = calls.Close(fd) == 0;
    } else {
        CErrnoKeeper keep;
        calls.Close(fd);
    }
    ok = ok && SyncDirectory(ParentFolder(path));
    if (!ok) {
        CErrnoKeeper keep;
        calls.Unlink(path);
    }
    return ok;
}

// Opened without O_CREAT or O_TRUNC: a missing file gives NO, and old bytes stay until written
// over. Writing 4 bytes over a 10-byte file leaves 10 bytes, or 4 with `endAfter`.
ERenamed OverwriteFileInPlace(const std::string& path, const std::string& bytes, bool endAfter) {
    if (!IsWellFormedPath(path) || path.empty()) {
        errno = EINVAL;
        return ERenamed::NO;
    }
    ISystemCalls& calls = SystemCalls();
    const int fd = calls.Open(path, O_WRONLY | O_NOFOLLOW, 0);
    if (fd < 0)
        return ERenamed::NO;
    // Once a byte is written the file has changed, whatever fails after.
    std::size_t written = 0;
    bool ok = WriteAll(calls, fd, bytes.data(), bytes.size(), &written);
    // Cutting the file short frees room, never needs any.
    ok = ok && (!endAfter || calls.Ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
    ok = ok && (IsScratchPath(path) || calls.Fsync(fd) == 0);
    // Close comes first in the expression so that the descriptor is released after a failure as
    // well.
    ok = calls.Close(fd) == 0 && ok;
    if (ok)
        return ERenamed::YES;
    return written == 0 ? ERenamed::NO : ERenamed::UNSYNCED;
}

namespace {

bool SyncEntry(const std::string& path, int flags) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    if (IsScratchPath(path))
        return true;
    ISystemCalls& calls = SystemCalls();
    // Non-blocking so that a pipe under this name cannot hang the open.
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK | flags, 0);
    if (fd < 0)
        return false;
    const int result = calls.Fsync(fd);
    const int error = errno;
    calls.Close(fd);
    errno = error;
    // These three errors mean that the file system cannot sync such an entry, which counts as
    // done; others, such as EIO, are failures.
    return result == 0 || error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

}  // namespace

bool SyncDirectory(const std::string& folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    return SyncEntry(folder, O_DIRECTORY);
}

bool SyncFile(const std::string& path) {
    return SyncEntry(path, 0);
}

// The character after the prefix must be '/', or the path must end there: for a folder "/tmp/x",
// both "/tmp/x" and "/tmp/x/a" match, but "/tmp/xy" does not.
bool IsScratchPath(const std::string& path) {
    const std::string folder = GetPrivateTemporaryFolderPath();
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace GT
