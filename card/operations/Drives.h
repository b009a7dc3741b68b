// The folders the user can pick a card from: the mounted volumes of real
// file systems, removable media first, then the folders named by the
// environment variable KD_EXTRA_DRIVES (separated by ':'), which lets a card
// be tried from any folder.
#pragma once

#include <string>
#include <vector>

namespace KD {

struct CDrive {
    std::string path;        // the mount point; the card's volume name
    std::string fileSystem;  // the file-system type, empty for an extra folder
    bool removable = false;
};

// Mounted volumes from the process's mount table and the extra folders.
std::vector<CDrive> ListDrives();

// The same from a mount table's text and the variable's value: only real
// file systems (vfat, exfat, msdos, ntfs, ntfs3, fuseblk, ext2/3/4, btrfs,
// xfs, f2fs, hfsplus, udf, iso9660), each mount point once, removable ones
// first and otherwise in table order; then each non-empty extra folder not
// listed yet. isRemovable answers for a "major:minor" device number.
std::vector<CDrive> ParseDrives(const std::string& mountTable, const std::string& extraDrives,
                                bool (*isRemovable)(const std::string& device));

}  // namespace KD
