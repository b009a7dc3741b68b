#include "card/Drives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace KD {

namespace {

bool IsCardFileSystem(const std::string& type) {
    static const std::set<std::string> kTypes = {"vfat",    "exfat", "msdos",   "ntfs", "ntfs3",
                                                 "fuseblk", "ext2",  "ext3",    "ext4", "btrfs",
                                                 "xfs",     "f2fs",  "hfsplus", "udf",  "iso9660"};
    return kTypes.count(type) != 0;
}

// Mount tables write space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool IsRemovableDevice(const std::string& device) {
    if (device.find('/') != std::string::npos || device.find("..") != std::string::npos)
        return false;
    const std::string base = "/sys/dev/block/" + device;
    // A partition carries no flag of its own; its disk is the parent folder.
    for (const char* flag : {"/removable", "/../removable"}) {
        std::ifstream in(base + flag);
        int value = 0;
        if (in >> value)
            return value == 1;
    }
    return false;
}

std::vector<CDrive> ParseDrives(const std::string& mountTable, const std::string& extraDrives,
                                bool (*isRemovable)(const std::string& device)) {
    std::vector<CDrive> fixed;
    std::vector<CDrive> removable;
    std::set<std::string> seen;
    std::istringstream lines(mountTable);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        const auto separator = std::find(parts.begin(), parts.end(), "-");
        if (parts.size() < 6 || separator == parts.end() || separator - parts.begin() < 6 ||
            parts.end() - separator < 2) {
            continue;
        }
        const std::string type = *(separator + 1);
        if (!IsCardFileSystem(type))
            continue;
        CDrive drive;
        drive.path = Unescape(parts[4]);
        drive.fileSystem = type;
        if (!seen.insert(drive.path).second)
            continue;
        drive.removable = isRemovable && isRemovable(parts[2]);
        (drive.removable ? removable : fixed).push_back(drive);
    }
    std::vector<CDrive> drives = removable;
    drives.insert(drives.end(), fixed.begin(), fixed.end());
    std::size_t start = 0;
    while (start <= extraDrives.size()) {
        std::size_t end = extraDrives.find(':', start);
        if (end == std::string::npos)
            end = extraDrives.size();
        std::string folder = extraDrives.substr(start, end - start);
        start = end + 1;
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

std::vector<CDrive> ListDrives() {
    const char* extra = std::getenv("KD_EXTRA_DRIVES");
    return ParseDrives(ReadFile("/proc/self/mountinfo"), extra ? extra : "", &IsRemovableDevice);
}

}  // namespace KD
