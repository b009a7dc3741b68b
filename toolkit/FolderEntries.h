// A folder's entries with what each one is, read in one pass: the name, the
// kind of entry as the folder holds it (a symbolic link is a link, never what
// it leads to), its length and its identity on the disk. For code that
// decides from a folder's state what it may change there, so that what it
// decides on and what it changes are the same entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GT {

struct CFolderEntry {
    enum EKind : unsigned char { FILE, FOLDER, LINK, OTHER };
    std::string name;
    EKind kind = OTHER;
    std::uint64_t size = 0;  // of the entry itself (a link's is its target's text)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Every entry of the folder, hidden ones (names starting with '.') included,
// in byte order of their names. An entry that cannot be examined counts as
// OTHER. False when the folder cannot be listed.
[[nodiscard]] bool ListFolderEntries(const std::string& folder, std::vector<CFolderEntry>* entries);

// The entry at a path as the folder holds it (a link is not followed); false
// when there is none or it cannot be examined.
[[nodiscard]] bool ExamineEntry(const std::string& path, CFolderEntry* entry);

}  // namespace GT
