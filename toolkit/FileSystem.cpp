#include "toolkit/FileSystem.h"

#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace GT {

namespace {

constexpr std::size_t kCopyChunk = 1u << 20;

// Writes every byte, adding what reached the file to *written. A write that
// takes nothing would loop for ever; a full disk does this.
bool WriteAll(ISystemCalls& calls, int fd, const char* data, std::size_t count,
              std::size_t* written = nullptr) {
    while (count > 0) {
        const ssize_t n = calls.Write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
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

std::string BaseName(const std::string& path) {
    const std::string trimmed = RemoveTrailingBackslash(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Syncs the folder of `to`, and that of `from` when it is another one.
bool SyncFoldersOf(const std::string& from, const std::string& to) {
    const std::string target = ParentFolder(to);
    const std::string source = ParentFolder(from);
    bool ok = SyncDirectory(target);
    if (source != target)
        ok = SyncDirectory(source) && ok;
    return ok;
}

// After a rename that took effect: the entry under its new name, then the
// folders. `called` is false when the rename call itself reported an error.
ERenamed SyncRenamed(const std::string& from, const std::string& to, bool called) {
    const bool synced = SyncFile(to) && SyncFoldersOf(from, to);
    return called && synced ? ERenamed::YES : ERenamed::UNSYNCED;
}

// Keeps errno across clean-up calls that may change it.
class CErrnoKeeper {
public:
    CErrnoKeeper() : m_error(errno) {}
    ~CErrnoKeeper() { errno = m_error; }
    CErrnoKeeper(const CErrnoKeeper&) = delete;
    CErrnoKeeper& operator=(const CErrnoKeeper&) = delete;

private:
    int m_error;
};

// Gives a complete, synced staging file the name of the file it replaces: a
// rename whose call reported an error may still have taken effect (the names
// decide). Then the file under its new name and its folder are synced, both
// tried even when one fails. The staging file is removed when nothing changed.
ERenamed CommitStaged(const std::string& staging, const std::string& path) {
    ISystemCalls& calls = SystemCalls();
    const bool called = calls.Rename(staging, path, false) == 0;
    if (!called && !RenameTookEffect(staging, path)) {
        CErrnoKeeper keep;
        calls.Unlink(staging);
        return ERenamed::NO;
    }
    bool synced = SyncFile(path);
    synced = SyncDirectory(ParentFolder(path)) && synced;
    return called && synced ? ERenamed::YES : ERenamed::UNSYNCED;
}

}  // namespace

namespace FileSystemDetail {

bool CopyRegularFile(const std::string& source, const std::string& destination,
                     const CopyOptions& options) {
    // Refusals set errno too, so that callers never take one for a passing error.
    if (!IsWellFormedPath(source) || !IsWellFormedPath(destination)) {
        errno = EINVAL;
        return false;
    }
    ISystemCalls& calls = SystemCalls();
    // Non-blocking so that a pipe given as the source cannot hang the open.
    const int in = calls.Open(source, O_RDONLY | O_NONBLOCK, 0);
    if (in < 0)
        return false;
    struct stat st {};
    if (calls.Fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        calls.Close(in);
        errno = EINVAL;
        return false;
    }
    // Copying a file onto itself would truncate it before the first read.
    struct stat existing {};
    if (calls.Stat(destination, &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino) {
        calls.Close(in);
        errno = EINVAL;
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | (options.exclusive ? O_EXCL : O_TRUNC);
    const int out = calls.Open(destination, flags, st.st_mode & 0777);
    if (out < 0) {
        calls.Close(in);
        return false;
    }

    IProgress* progress = options.progress;
    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    bool ok = true;
    int reported = 0;
    if (progress) {
        progress->SetRange(1000);
        progress->SetPos(0);
        ok = !progress->IsCancelled();
    }
    if (!ok)
        errno = ECANCELED;
    // Not cleared: every byte written was read first.
    const std::unique_ptr<char[]> buffer(ok ? new char[kCopyChunk] : nullptr);
    std::uint64_t copied = 0;
    while (ok) {
        const ssize_t got = calls.Read(in, buffer.get(), kCopyChunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(calls, out, buffer.get(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
        copied += static_cast<std::uint64_t>(got);
        if (progress) {
            // A file that grows while it is copied must not push the bar past its end.
            const double fraction = total == 0 ? 1.0 : static_cast<double>(copied) / total;
            const int position =
                std::max(reported, static_cast<int>(std::min(1.0, fraction) * 1000.0));
            progress->SetPos(position);
            reported = position;
            ok = !progress->IsCancelled();
            if (!ok)
                errno = ECANCELED;
        }
    }
    // An empty (or shrunken) file has no last chunk to report the end with.
    if (ok && progress && reported != 1000) {
        progress->SetPos(1000);
        ok = !progress->IsCancelled();
        if (!ok)
            errno = ECANCELED;
    }
    const bool sync = !IsScratchPath(destination);
    if (ok && sync)
        ok = calls.Fsync(out) == 0;
    int error = errno;
    if (calls.Close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    calls.Close(in);
    if (ok && options.syncFolder && sync) {
        ok = SyncDirectory(ParentFolder(destination));
        error = errno;
    }
    if (!ok) {
        calls.Unlink(destination);
        errno = error;
    }
    return ok;
}

namespace {

// A name that differs from the source's only in case, in the source's own
// folder, where no entry has exactly that name: a case-insensitive file
// system found the source itself (exFAT through FUSE gives each spelling an
// inode number of its own).
bool IsCaseOnlyRename(const std::string& from, const std::string& to) {
    const std::string folder = ParentFolder(from);
    if (ParentFolder(to) != folder)
        return false;
    const std::string source = BaseName(from);
    const std::string target = BaseName(to);
    if (source.size() != target.size() || source == target)
        return false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(source[i])) !=
            std::tolower(static_cast<unsigned char>(target[i])))
            return false;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (!ListDirectory(folder, &folders, &files))
        return false;
    bool sourceListed = false;
    for (const std::vector<std::string>* list : {&files, &folders}) {
        for (const std::string& entry : *list) {
            const std::string name = BaseName(entry);
            if (name == target)
                return false;
            sourceListed = sourceListed || name == source;
        }
    }
    return sourceListed;
}

}  // namespace

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    ISystemCalls& calls = SystemCalls();
    if (calls.Rename(from, to, true) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
    struct stat source {};
    if (calls.Lstat(from, &source) != 0)
        return -1;
    if (!S_ISDIR(source.st_mode)) {
        // A link fails on an existing name, so link + unlink never replaces.
        if (calls.Link(from, to) == 0) {
            if (calls.Unlink(from) == 0)
                return 0;
            const int error = errno;
            calls.Unlink(to);
            errno = error;
            return -1;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS &&
            errno != EMLINK) {
            return -1;
        }
    }
    // No links either (FAT, exFAT, folders): a plain rename once the target is
    // seen to be free. On a case-insensitive card a name that differs only in
    // case is found here too, and is refused unless it is the source itself.
    struct stat target {};
    if (calls.Lstat(to, &target) == 0) {
        if ((target.st_dev != source.st_dev || target.st_ino != source.st_ino) &&
            !IsCaseOnlyRename(from, to)) {
            errno = EEXIST;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    return calls.Rename(from, to, false);
}

}  // namespace FileSystemDetail

bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return IsWellFormedPath(path) && !path.empty() && SystemCalls().Lstat(path, &st) == 0 &&
           S_ISREG(st.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) {
    ISystemCalls& calls = SystemCalls();
    struct stat first {};
    struct stat second {};
    return calls.Lstat(a, &first) == 0 && calls.Lstat(b, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool RenameTookEffect(const std::string& from, const std::string& to) {
    CErrnoKeeper keep;
    ISystemCalls& calls = SystemCalls();
    struct stat st {};
    if (calls.Lstat(from, &st) == 0 || errno != ENOENT)
        return false;
    return calls.Lstat(to, &st) == 0;
}

namespace FileSystemDetail {

bool ReadRegularFile(const std::string& path, std::size_t limit,
                     const std::function<void(const char*, std::size_t)>& take) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    // Non-blocking so that a pipe at the path cannot hang the open.
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Pieces of up to 64 KiB (a larger one falls out of the cache before the
    // caller has taken it), no larger than the file (one more byte tells
    // its end) or the limit.
    constexpr std::uint64_t kPiece = 64 * 1024;
    const std::size_t pieceSize = static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({kPiece, limit, static_cast<std::uint64_t>(st.st_size) + 1})));
    const std::unique_ptr<char[]> piece(ok ? new char[pieceSize] : nullptr);
    std::size_t read = 0;
    while (ok && read < limit) {
        const ssize_t n = calls.Read(fd, piece.get(), std::min(pieceSize, limit - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        take(piece.get(), static_cast<std::size_t>(n));
        read += static_cast<std::size_t>(n);
    }
    calls.Close(fd);
    return ok;
}

}  // namespace FileSystemDetail

namespace {

bool ReadFilePrefix(const std::string& path, std::size_t limit, std::string& contents) {
    std::string text;
    if (!FileSystemDetail::ReadRegularFile(
            path, limit, [&text](const char* bytes, std::size_t n) { text.append(bytes, n); }))
        return false;
    contents.swap(text);
    return true;
}

}  // namespace

bool ReadFileContents(const std::string& path, std::string& contents) {
    return ReadFilePrefix(path, static_cast<std::size_t>(-1), contents);
}

bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents) {
    return ReadFilePrefix(path, limit, contents);
}

const char* const kStagingSuffix = ".kd-save-";

std::string StagingPath(const std::string& path) {
    return path + kStagingSuffix + std::to_string(SystemCalls().GetProcessId());
}

ERenamed WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
    if (!IsWellFormedPath(path) || path.empty() || path.back() == '/') {
        errno = EINVAL;
        return ERenamed::NO;
    }
    ISystemCalls& calls = SystemCalls();
    struct stat st {};
    if (calls.Lstat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return ERenamed::NO;
        }
        mode = st.st_mode & 07777;
    }
    const std::string staging = StagingPath(path);
    calls.Unlink(staging);  // a leftover of an interrupted run
    const int fd =
        calls.Open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0)
        return ERenamed::NO;
    bool ok = WriteAll(calls, fd, bytes.data(), bytes.size());
    ok = ok && (IsScratchPath(staging) || calls.Fsync(fd) == 0);
    if (ok) {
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
    ok = calls.Close(fd) == 0 && ok;
    if (ok)
        return ERenamed::YES;
    return written == 0 ? ERenamed::NO : ERenamed::UNSYNCED;
}

bool RemoveFile(const std::string& path) {
    return IsWellFormedPath(path) && SystemCalls().Unlink(path) == 0;
}

ERenamed RenameFileTracked(const std::string& from, const std::string& to) {
    if (!IsWellFormedPath(from) || !IsWellFormedPath(to) || from.empty() || to.empty()) {
        errno = EINVAL;
        return ERenamed::NO;
    }
    ISystemCalls& calls = SystemCalls();
    if (FileSystemDetail::RenameWithoutReplacing(from, to) == 0)
        return SyncRenamed(from, to, true);
    const int error = errno;
    // A call that reports an error may still have renamed (a card pulled at
    // the wrong moment, a file system that fails after the change): the names
    // decide.
    if (error != EXDEV && RenameTookEffect(from, to))
        return SyncRenamed(from, to, false);
    if (error != EXDEV) {
        errno = error;
        return ERenamed::NO;
    }
    struct stat st {};
    if (calls.Lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return ERenamed::NO;
    }
    FileSystemDetail::CopyOptions options;
    options.exclusive = true;
    if (!FileSystemDetail::CopyRegularFile(from, to, options))
        return ERenamed::NO;
    if (calls.Unlink(from) != 0) {
        // Leave one file, not two: the move did not happen.
        CErrnoKeeper keep;
        calls.Unlink(to);
        return ERenamed::NO;
    }
    return SyncDirectory(ParentFolder(from)) ? ERenamed::YES : ERenamed::UNSYNCED;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return RenameFileTracked(from, to) == ERenamed::YES;
}

bool CopyFileTo(const std::string& source, const std::string& destination, bool makeWritable) {
    return CopyFileTo(source, destination, makeWritable, true);
}

bool CopyFileTo(const std::string& source, const std::string& destination, bool makeWritable,
                bool syncFolder) {
    FileSystemDetail::CopyOptions options;
    options.syncFolder = syncFolder;
    if (!FileSystemDetail::CopyRegularFile(source, destination, options))
        return false;
    // The copy is made: a mode left as it was is no failure.
    if (makeWritable)
        static_cast<void>(MakeWritable(destination));
    return true;
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          IProgress* progress) {
    FileSystemDetail::CopyOptions options;
    options.progress = progress;
    return FileSystemDetail::CopyRegularFile(source, destination, options);
}

ERenamed ReplaceExistingFileTracked(const std::string& replacement, const std::string& target) {
    if (!FileExists(target))
        return RenameFileTracked(replacement, target);
    if (!IsWellFormedPath(replacement) || replacement.empty()) {
        errno = EINVAL;
        return ERenamed::NO;
    }
    ISystemCalls& calls = SystemCalls();
    // The replacement's data must be on the disk before its name takes the
    // target's place, or a crash could leave an empty target behind.
    const int fd = calls.Open(replacement, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return ERenamed::NO;
    struct stat st {};
    bool synced = calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!synced)
        errno = EINVAL;
    else if (!IsScratchPath(replacement))
        synced = calls.Fsync(fd) == 0;
    {
        CErrnoKeeper keep;
        calls.Close(fd);
    }
    if (!synced)
        return ERenamed::NO;
    if (calls.Rename(replacement, target, false) == 0)
        return SyncRenamed(replacement, target, true);
    const int error = errno;
    if (error != EXDEV) {
        // The target existed before, so a replacement whose own name is gone
        // has taken its place.
        if (RenameTookEffect(replacement, target))
            return SyncRenamed(replacement, target, false);
        errno = error;
        return ERenamed::NO;
    }
    // Across file systems: copy next to the target, then swap it in by rename.
    const std::string staging = StagingPath(target);
    calls.Unlink(staging);
    FileSystemDetail::CopyOptions options;
    options.exclusive = true;
    options.syncFolder = false;
    if (!FileSystemDetail::CopyRegularFile(replacement, staging, options))
        return ERenamed::NO;
    const ERenamed committed = CommitStaged(staging, target);
    if (committed == ERenamed::NO)
        return ERenamed::NO;
    // The target has the new contents: the replacement's name goes.
    const bool removed = calls.Unlink(replacement) == 0 && SyncDirectory(ParentFolder(replacement));
    return committed == ERenamed::YES && removed ? ERenamed::YES : ERenamed::UNSYNCED;
}

bool ReplaceExistingFile(const std::string& replacement, const std::string& target) {
    return ReplaceExistingFileTracked(replacement, target) == ERenamed::YES;
}

namespace {

bool SyncEntry(const std::string& path, int flags) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    if (IsScratchPath(path))
        return true;
    ISystemCalls& calls = SystemCalls();
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK | flags, 0);
    if (fd < 0)
        return false;
    const int result = calls.Fsync(fd);
    const int error = errno;
    calls.Close(fd);
    errno = error;
    return result == 0 || error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

}  // namespace

bool SyncDirectory(const std::string& folder) {
    return SyncEntry(folder, O_DIRECTORY);
}

bool SyncFile(const std::string& path) {
    return SyncEntry(path, 0);
}

bool IsScratchPath(const std::string& path) {
    const std::string folder = GetPrivateTemporaryFolderPath();
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace GT
