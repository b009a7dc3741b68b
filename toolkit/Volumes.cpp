// Volumes: mount points, the path resolution that compares them, free space,
// allocation units, and a volume that has gone.
#include "toolkit/FileSystem.h"

#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace GT {

namespace {

// The path itself or its deepest ancestor that exists.
std::string DeepestExistingAncestor(const std::string& path) {
    // An empty path stands for the current folder.
    std::string candidate = path.empty() ? "." : path;
    for (;;) {
        struct stat st {};
        if (SystemCalls().Stat(candidate, &st) == 0)
            return candidate;
        // Only a missing name, or a file where a folder should be, is a reason to go up. With
        // another error, such as denied access, the path is kept, so the query is not answered for
        // some other volume higher up.
        if (errno != ENOENT && errno != ENOTDIR)
            return candidate;
        const std::string parent = ParentFolder(candidate);
        // A parent equal to the path means that the top is reached; without this check the loop
        // would not end.
        if (parent == candidate)
            return candidate;
        candidate = parent;
    }
}

// Works for folders yet to be created: with /mnt/a present and /mnt/a/b/c absent, the volume of
// /mnt/a is queried.
bool QueryVolume(const std::string& path, struct statvfs* vfs) {
    if (!IsWellFormedPath(path))
        return false;
    return SystemCalls().StatVfs(DeepestExistingAncestor(path), vfs) == 0;
}

}  // namespace

namespace FileSystemDetail {

std::vector<std::string> ReadMountPoints() {
    std::vector<std::string> mounts;
    for (const CMount& mount : ListMounts())
        mounts.push_back(mount.path);
    return mounts;
}

std::string ResolvePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    // Links are resolved in the part that exists and the rest is tidied as text, so a path not yet
    // created can be compared too. If that fails, the absolute path is tidied by its text alone.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    std::string text = (error ? absolute.lexically_normal() : resolved).string();
    // Without this, /a/ and /a would compare as different. The size check keeps the root as "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

// Both paths resolved already: a plain comparison of the texts.
bool IsSameOrInsideResolved(const std::string& a, const std::string& b) {
    // The root needs its own test: it already ends in the slash that the test below looks for
    // after the prefix.
    if (a == b || b == "/")
        return true;
    // The slash after the prefix keeps /data2 out of /data, while /data/x is inside. The size
    // comparison comes first and keeps the index in range.
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

}  // namespace

bool IsSameOrInside(const std::string& inner, const std::string& outer) {
    return IsSameOrInsideResolved(ResolvePath(inner), ResolvePath(outer));
}

bool IsMountPoint(const std::string& path) {
    if (path.empty())
        return false;
    if (IsRootPath(path))
        return true;
    ISystemCalls& calls = SystemCalls();
    struct stat self {};
    struct stat parent {};
    const std::string trimmed = RemoveTrailingBackslash(path);
    // Lstat reports a link as a link, so a link that leads to a mount point is not taken for one.
    if (calls.Lstat(trimmed, &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (calls.Stat(trimmed + "/..", &parent) != 0)
        return false;
    // From the top folder of a mounted file system, ".." leads into the file system it is mounted
    // on, which has another device number.
    if (self.st_dev != parent.st_dev)
        return true;
    if (self.st_ino == parent.st_ino)
        return true;  // the root of the name space
    // A bind mount of a folder of the same file system keeps the device:
    // look it up in the mount table.
    const std::string real = ResolvePath(trimmed);
    for (const std::string& mount : ReadMountPoints()) {
        if (mount == real)
            return true;
    }
    return false;
}

bool HoldsMountPoint(const std::string& path) {
    const std::string real = ResolvePath(path);
    // The table lists resolved paths already; resolving them again could
    // wake automounted file systems.
    for (const std::string& mount : ReadMountPoints()) {
        // A mount on the folder itself does not count: with /mnt/usb mounted, /mnt holds a mount
        // point and /mnt/usb does not.
        if (mount != real && IsSameOrInsideResolved(mount, real))
            return true;
    }
    return false;
}

}  // namespace FileSystemDetail

bool IsGoneFolder(const std::string& path) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    struct stat st {};
    if (SystemCalls().Stat(path, &st) == 0)
        return false;
    // Beyond a missing path, these are errors of a lost connection, a vanished device or failing
    // input and output. Denied access does not count as gone.
    return errno == ENOENT || errno == ENOTCONN || errno == ENODEV || errno == EIO;
}

bool GetFreeDiskSpace(const std::string& path, std::uint64_t& free) {
    struct statvfs vfs {};
    if (!QueryVolume(path, &vfs))
        return false;
    // f_bavail is what unprivileged users may still fill, and it counts units of f_frsize, not
    // f_bsize. The cast makes the product 64 bits wide.
    free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

bool GetAllocationUnit(const std::string& path, std::uint64_t& unit) {
    struct statvfs vfs {};
    if (!QueryVolume(path, &vfs))
        return false;
    // The unit is at least 1, even when the file system reports both sizes as 0.
    unit = vfs.f_bsize != 0 ? vfs.f_bsize : vfs.f_frsize != 0 ? vfs.f_frsize : 1;
    return true;
}

std::uint64_t RoundUpToAllocationUnit(std::uint64_t bytes, std::uint64_t unit) {
    // Also keeps a unit of 0 away from the modulo below.
    if (unit <= 1)
        return bytes;
    const std::uint64_t rest = bytes % unit;
    // 5000 bytes in units of 4096 leave a rest of 904, so 3192 are added to reach 8192.
    return rest == 0 ? bytes : bytes + (unit - rest);
}

bool GetDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* free) {
    struct statvfs vfs {};
    if (!QueryVolume(path, &vfs))
        return false;
    // Either pointer may be null when that value is not wanted. The total includes blocks reserved
    // for the superuser and the free value does not, so their difference can exceed the space in
    // use.
    if (total)
        *total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    if (free)
        *free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

std::vector<CMount> ListMounts() {
    return platform::ReadMountTable();
}

std::vector<CMount> ParseMountTable(const std::string& text) {
    return platform::ParseMountTable(text);
}

bool IsRemovableDevice(const std::string& device) {
    return platform::IsRemovableBlockDevice(device);
}
}  // namespace GT
