// Renames, replacements and removals of single files, and what a rename
// whose call failed left on the disk.
#include "toolkit/FileSystem.h"

#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace GT {

using FileSystemDetail::CErrnoKeeper;
using FileSystemDetail::CommitStaged;

namespace {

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

}  // namespace

namespace FileSystemDetail {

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

}  // namespace GT
