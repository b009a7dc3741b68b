/*
 * Both public functions feed one builder, which filters mounts by file-system type, splits them
 * into two groups and then parses the extra-folder text. They differ only in their inputs: the
 * live mount table and environment, or text and a callback from the caller. One set of paths spans
 * both stages, so an extra folder that is already a listed mount point is dropped.
 */
#include "card/operations/Drives.h"

#include <cstdlib>
#include <set>

#include "toolkit/FileSystem.h"

namespace KD {

namespace {

// The match is exact and case-sensitive, so mounts such as proc or tmpfs drop out.
bool IsCardFileSystem(const std::string& type) {
    static const std::set<std::string> kTypes = {"vfat",    "exfat", "msdos",   "ntfs", "ntfs3",
                                                 "fuseblk", "ext2",  "ext3",    "ext4", "btrfs",
                                                 "xfs",     "f2fs",  "hfsplus", "udf",  "iso9660"};
    return kTypes.count(type) != 0;
}

std::vector<CDrive> MakeDrives(const std::vector<GT::CMount>& mounts,
                               const std::string& extraDrives,
                               bool (*isRemovable)(const std::string& device)) {
    std::vector<CDrive> fixed;
    std::vector<CDrive> removable;
    std::set<std::string> seen;
    for (const GT::CMount& mount : mounts) {
        if (!IsCardFileSystem(mount.fileSystem))
            continue;
        CDrive drive;
        drive.path = mount.path;
        drive.fileSystem = mount.fileSystem;
        // Only accepted types reach this set, so a tmpfs entry cannot block a later vfat one at
        // the same path.
        if (!seen.insert(drive.path).second)
            continue;
        // With a null callback every mount counts as fixed.
        drive.removable = isRemovable && isRemovable(mount.device);
        (drive.removable ? removable : fixed).push_back(drive);
    }
    std::vector<CDrive> drives = removable;
    drives.insert(drives.end(), fixed.begin(), fixed.end());
    std::size_t start = 0;
    // For "/a/:/b" (size 6) start goes 0, 4, 7, giving "/a/" and "/b"; empty text gives one empty
    // piece, skipped below.
    while (start <= extraDrives.size()) {
        std::size_t end = extraDrives.find(':', start);
        if (end == std::string::npos)
            end = extraDrives.size();
        std::string folder = extraDrives.substr(start, end - start);
        start = end + 1;
        // Trimming lets "/a/" match a listed "/a"; the size test keeps "/" itself.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.empty() || !seen.insert(folder).second)
            continue;
        CDrive drive;
        drive.path = folder;
        drives.push_back(drive);
    }
    return drives;
}

}  // namespace

std::vector<CDrive> ParseDrives(const std::string& mountTable, const std::string& extraDrives,
                                bool (*isRemovable)(const std::string& device)) {
    return MakeDrives(GT::ParseMountTable(mountTable), extraDrives, isRemovable);
}

std::vector<CDrive> ListDrives() {
    const char* extra = std::getenv("KD_EXTRA_DRIVES");
    return MakeDrives(GT::ListMounts(), extra ? extra : "", &GT::IsRemovableDevice);
}

}  // namespace KD
