// Internals shared by the file helpers (FileSystem.cpp, FileCopy.cpp,
// Renames.cpp, FolderTree.cpp, Volumes.cpp) and the shell file operations.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/FileSystem.h"

namespace GT {

class IProgress;
class ISystemCalls;

namespace FileSystemDetail {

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

// Writes every byte, adding what reached the file to *written. A write that
// takes nothing would loop for ever; a full disk does this.
[[nodiscard]] bool WriteAll(ISystemCalls& calls, int fd, const char* data, std::size_t count,
                            std::size_t* written = nullptr);

// Gives a complete, synced staging file the name of the file it replaces: a
// rename whose call reported an error may still have taken effect (the names
// decide). Then the file under its new name and its folder are synced, both
// tried even when one fails. The staging file is removed when nothing changed.
[[nodiscard]] ERenamed CommitStaged(const std::string& staging, const std::string& path);

struct CopyOptions {
    IProgress* progress = nullptr;  // null: no progress reports
    bool exclusive = false;         // fail when the destination exists
    bool syncFolder = true;         // sync the destination's folder at the end
};

// Copies one regular file in 1 MiB chunks; see CopyFileWithProgress. On any
// failure or cancellation the destination is removed.
[[nodiscard]] bool CopyRegularFile(const std::string& source, const std::string& destination,
                                   const CopyOptions& options);

// Reads at most `limit` bytes from the start of a regular file (links
// followed; a pipe or device is never waited on), handing each piece read to
// `take`. False when it is not a regular file or a read fails.
[[nodiscard]] bool ReadRegularFile(const std::string& path, std::size_t limit,
                                   const std::function<void(const char*, std::size_t)>& take);

// rename(2) that never replaces an existing entry: renameat2 with
// RENAME_NOREPLACE, and where the file system refuses that (FAT, exFAT), a
// link and unlink, or where links are refused too, a plain rename once the
// target is seen to be absent (a target that is the source under a name that
// differs only in case counts as absent). -1 with errno on failure.
[[nodiscard]] int RenameWithoutReplacing(const std::string& from, const std::string& to);

// True for the root and for every mount point (device change against the
// parent, or a listed mount point such as a bind mount).
[[nodiscard]] bool IsMountPoint(const std::string& path);

// True when some file system is mounted strictly below the path.
[[nodiscard]] bool HoldsMountPoint(const std::string& path);

// The mount points of the process's name space, unescaped.
std::vector<std::string> ReadMountPoints();

// The absolute path with the links of its existing part resolved and without
// a trailing '/'.
std::string ResolvePath(const std::string& path);

// True when `inner` names `outer` itself or something below it.
[[nodiscard]] bool IsSameOrInside(const std::string& inner, const std::string& outer);

}  // namespace FileSystemDetail
}  // namespace GT
