/*
 * Describes folder entries by an lstat on each path, so a symbolic link is reported as itself.
 * ListFolderEntries sorts the names, joins each to the folder and passes the path to ExamineEntry,
 * which fills in kind, size and identity. No state is kept between calls.
 */
#include "toolkit/FolderEntries.h"

#include <sys/stat.h>

#include <algorithm>

#include "toolkit/Path.h"
#include "toolkit/Seams.h"

namespace GT {

namespace {

CFolderEntry::EKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return CFolderEntry::FILE;
    if (S_ISDIR(mode))
        return CFolderEntry::FOLDER;
    if (S_ISLNK(mode))
        return CFolderEntry::LINK;
    return CFolderEntry::OTHER;
}

}  // namespace

bool ExamineEntry(const std::string& path, CFolderEntry* entry) {
    struct stat st {};
    if (!IsWellFormedPath(path) || path.empty() || SystemCalls().Lstat(path, &st) != 0)
        return false;
    // Fields are written only after lstat has succeeded; on failure the caller's entry is
    // untouched.
    entry->kind = KindOf(st.st_mode);
    entry->size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry->device = static_cast<std::uint64_t>(st.st_dev);
    entry->inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

bool ListFolderEntries(const std::string& folder, std::vector<CFolderEntry>* entries) {
    entries->clear();
    if (!IsWellFormedPath(folder) || folder.empty())
        return false;
    std::vector<std::string> names;
    if (SystemCalls().ListFolder(folder, names) != 0)
        return false;
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    entries->reserve(names.size());
    for (std::string& name : names) {
        CFolderEntry entry;
        // An entry can vanish between listing and lstat. It keeps its place and name, with size,
        // device and inode 0.
        if (!ExamineEntry(prefix + name, &entry))
            entry.kind = CFolderEntry::OTHER;
        entry.name = std::move(name);
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace GT
