/*
 * Turns the text of the mount table into entries and reads the removable flag of a block device.
 * ReadMountTable collects the whole text first and hands it to ParseMountTable, which splits each
 * line at white space and only then decodes the escapes in the path. The device text of an entry
 * is in the form that IsRemovableBlockDevice takes.
 */
#include "platform/posix/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// Mount tables write space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash; a shorter tail is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                // For example \040 is octal for 32, a space, so "My\040Card" becomes "My Card".
                text += static_cast<char>(std::stoi(octal, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

}  // namespace

std::vector<CMountEntry> ParseMountTable(const std::string& text) {
    std::vector<CMountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        const std::vector<std::string> parts{std::istream_iterator<std::string>(fields),
                                             std::istream_iterator<std::string>()};
        if (parts.size() < 5)
            continue;
        CMountEntry entry;
        entry.device = parts[2];
        entry.path = Unescape(parts[4]);
        // The optional fields end at "-"; the type follows it.
        for (std::size_t i = 6; i + 1 < parts.size(); ++i) {
            // Index 5 holds the mount options, so the search starts at 6. In "36 35 8:1 / /mnt rw
            // - vfat /dev/sdb1 rw" the dash is at 6 and the type at 7.
            if (parts[i] == "-") {
                entry.fileSystem = parts[i + 1];
                break;
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

std::vector<CMountEntry> ReadMountTable() {
    std::string table;
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        table.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return ParseMountTable(table);
}

bool IsRemovableBlockDevice(const std::string& device) {
    // The text becomes part of a path, so anything that could lead out of the folder is refused.
    if (device.empty() || device.find('/') != std::string::npos ||
        device.find("..") != std::string::npos)
        return false;
    const std::string base = "/sys/dev/block/" + device;
    // A partition carries no flag of its own; its disk is the parent folder.
    for (const char* flag : {"/removable", "/../removable"}) {
        std::ifstream in(base + flag);
        int value = 0;
        // The first flag file that yields a number decides; a missing one leaves the stream failed
        // and the next is tried.
        if (in >> value)
            return value == 1;
    }
    return false;
}

}  // namespace platform
