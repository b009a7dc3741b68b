#include "toolkit/ShellFile.h"

#include "toolkit/FileSystem.h"
#include "toolkit/FileSystemDetail.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace GT {

namespace {

namespace fs = std::filesystem;
using FileSystemDetail::IsSameOrInside;

// Never a target of a delete, or of a copy or move that replaces what is there.
bool IsProtected(const std::string& path) {
    return path.empty() || IsRootPath(path) || FileSystemDetail::IsMountPoint(path);
}

bool Exists(const std::string& path, struct stat* st) {
    return SystemCalls().Lstat(path, st) == 0;
}

bool ListChildren(const std::string& folder, std::vector<std::string>& children) {
    std::vector<std::string> names;
    if (SystemCalls().ListFolder(folder, names) != 0)
        return false;
    for (const std::string& name : names)
        children.push_back(folder + '/' + name);
    return true;
}

std::string Child(const std::string& folder, const std::string& childPath) {
    return folder + '/' + fs::path(childPath).filename().string();
}

// Removes a file, a link or a folder tree on the one file system `device`.
// Carries on past failures so that as much as possible goes.
bool RemoveEntry(const std::string& path, dev_t device) {
    struct stat st {};
    if (!Exists(path, &st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return SystemCalls().Unlink(path) == 0;
    if (st.st_dev != device)
        return false;  // another file system is mounted here
    // A folder its owner cannot write keeps its entries: give the owner (and
    // nobody else) the right to remove them first.
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        SystemCalls().Chmod(path, (st.st_mode & 07777) | S_IWUSR | S_IXUSR);
    std::vector<std::string> children;
    bool ok = ListChildren(path, children);
    for (const std::string& child : children)
        ok = RemoveEntry(child, device) && ok;
    return ok && SystemCalls().RemoveDirectory(path) == 0;
}

bool RemoveTree(const std::string& path) {
    struct stat st {};
    return Exists(path, &st) && RemoveEntry(path, st.st_dev);
}

// Copies a file, a link or a folder tree onto target, merging into an
// existing folder and replacing existing files and links.
bool CopyEntry(const std::string& source, const std::string& target) {
    struct stat st {};
    if (!Exists(source, &st))
        return false;
    struct stat existing {};
    const bool targetExists = Exists(target, &existing);
    if (S_ISDIR(st.st_mode)) {
        if (targetExists) {
            if (!S_ISDIR(existing.st_mode))
                return false;
        } else if (SystemCalls().MakeDirectory(target, (st.st_mode | S_IRWXU) & 0777) != 0) {
            return false;
        }
        std::vector<std::string> children;
        if (!ListChildren(source, children))
            return false;
        for (const std::string& child : children) {
            if (!CopyEntry(child, Child(target, child)))
                return false;
        }
        return SyncDirectory(target);
    }
    // A link in the target would be written through: replace it instead.
    if (targetExists && S_ISLNK(existing.st_mode) && SystemCalls().Unlink(target) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string link;
        if (SystemCalls().ReadLink(source, link) != 0)
            return false;
        if (targetExists && !S_ISLNK(existing.st_mode)) {
            if (S_ISDIR(existing.st_mode) || SystemCalls().Unlink(target) != 0)
                return false;
        }
        return SystemCalls().Symlink(link, target) == 0;
    }
    if (S_ISREG(st.st_mode)) {
        FileSystemDetail::CopyOptions options;
        options.syncFolder = false;  // the folder is synced once its children are in
        return FileSystemDetail::CopyRegularFile(source, target, options);
    }
    errno = ENOTSUP;  // devices, pipes and sockets are not copied
    return false;
}

bool Copy(const std::string& source, const std::string& target) {
    struct stat st {};
    const bool existed = Exists(target, &st);
    if (CopyEntry(source, target) && SyncDirectory(ParentFolder(target)))
        return true;
    if (!existed)
        RemoveTree(target);
    return false;
}

bool Move(const std::string& source, const std::string& target) {
    if (FileSystemDetail::RenameWithoutReplacing(source, target) == 0) {
        const std::string from = ParentFolder(source);
        const std::string to = ParentFolder(target);
        return SyncFile(target) && SyncDirectory(to) && (from == to || SyncDirectory(from));
    }
    if (errno != EXDEV)
        return false;
    struct stat st {};
    if (Exists(target, &st))
        return false;
    return Copy(source, target) && RemoveTree(source) && SyncDirectory(ParentFolder(source));
}

}  // namespace

CFileOperation::CFileOperation(const std::vector<std::string>& sources,
                               const std::vector<std::string>& targets, const std::string& title)
    : m_sources(sources), m_targets(targets), m_title(title) {}

CFileOperation::~CFileOperation() = default;

bool CFileOperation::Execute(unsigned function) {
    if (m_sources.empty())
        return false;
    for (const std::string& source : m_sources) {
        if (!IsWellFormedPath(source) || source.empty())
            return false;
    }
    if (function == FO_DELETE) {
        for (const std::string& source : m_sources) {
            if (IsProtected(source) || FileSystemDetail::HoldsMountPoint(source))
                return false;
        }
        bool ok = true;
        for (const std::string& source : m_sources) {
            ok = RemoveTree(source) && SyncDirectory(ParentFolder(source)) && ok;
        }
        return ok;
    }
    if (function != FO_COPY && function != FO_MOVE)
        return false;
    if (m_targets.size() != m_sources.size())
        return false;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const std::string& source = m_sources[i];
        const std::string& target = m_targets[i];
        if (!IsWellFormedPath(target) || IsProtected(target))
            return false;
        if (IsSameOrInside(target, source) || IsSameOrInside(source, target))
            return false;
        if (function == FO_MOVE && IsProtected(source))
            return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const bool done = function == FO_COPY ? Copy(m_sources[i], m_targets[i])
                                              : Move(m_sources[i], m_targets[i]);
        ok = done && ok;
    }
    return ok;
}

bool DeleteTree(const std::string& path) {
    const std::string target = RemoveTrailingBackslash(path);
    return CFileOperation({target}, {}, std::string()).Execute(CFileOperation::FO_DELETE);
}

bool CopyTree(const std::string& source, const std::string& destination, bool makeWritable) {
    const std::string from = RemoveTrailingBackslash(source);
    const std::string to = RemoveTrailingBackslash(destination);
    // Everything that would refuse the copy is checked before the destination
    // goes: a copy that cannot start must not cost the old tree.
    struct stat st {};
    if (!IsWellFormedPath(from) || !IsWellFormedPath(to) || from.empty() || !Exists(from, &st))
        return false;
    if (IsProtected(to) || IsSameOrInside(to, from) || IsSameOrInside(from, to))
        return false;
    if (DirectoryExists(to) && !DeleteTree(to))
        return false;
    if (!CFileOperation({from}, {to}, std::string()).Execute(CFileOperation::FO_COPY))
        return false;
    // The copy is made: a mode left as it was is no failure.
    if (makeWritable)
        static_cast<void>(MakeWritable(to));
    return true;
}

}  // namespace GT
