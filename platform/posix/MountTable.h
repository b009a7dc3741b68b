// The mount table of this process (/proc/self/mountinfo) and the removable
// flag of block devices (/sys), read in one place for the file helpers and
// the drive list.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CMountEntry {
    std::string device;      // "major:minor"
    std::string path;        // the mount point, unescaped
    std::string fileSystem;  // the file-system type; empty when the line names none
};

// The entries of a mount table's text (the mountinfo layout: id parent
// major:minor root mount-point options [optional fields] - type source
// super-options), in table order; lines of fewer than five fields are left
// out.
std::vector<CMountEntry> ParseMountTable(const std::string& text);

// The mount table of this process; empty when it cannot be read.
std::vector<CMountEntry> ReadMountTable();

// Whether the block device ("major:minor"), or the disk that holds the
// partition, is marked removable.
bool IsRemovableBlockDevice(const std::string& device);

}  // namespace platform
