// Queries of single entries, listing, folder trees and permissions.
#include "toolkit/FileSystem.h"

#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace GT {

namespace {

// Adds a slash only where the folder lacks one: "/" and "a" give "/a", "b" and "a" give "b/a".
std::string ChildPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    // Stat follows links, so a link to a file counts and a dangling one does not. Whatever is not
    // a folder passes, pipes and devices included.
    return IsWellFormedPath(path) && SystemCalls().Stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return IsWellFormedPath(path) && SystemCalls().Stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::string& path) {
    struct stat st {};
    // Lstat does not follow links, so a link to a regular file is refused here though FileExists
    // accepts it.
    return IsWellFormedPath(path) && !path.empty() && SystemCalls().Lstat(path, &st) == 0 &&
           S_ISREG(st.st_mode);
}

bool IsOverwritableFile(const std::string& path) {
    if (!IsWellFormedPath(path))
        return false;
    struct stat st {};
    // Nothing at the path means nothing stands in the way. ENOENT also covers a missing parent
    // folder, so true does not promise that the file can be created.
    if (SystemCalls().Stat(path, &st) != 0)
        return errno == ENOENT;
    return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

bool IsReadOnlyFolder(const std::string& path) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    struct statvfs volume {};
    // A read-only mount settles the answer whatever the mode bits say; if StatVfs fails, the
    // folder's own mode decides.
    if (calls.StatVfs(path, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return true;
    struct stat st {};
    return calls.Stat(path, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool GetFileSize(const std::string& path, std::int64_t* size) {
    if (!IsWellFormedPath(path))
        return false;
    ISystemCalls& calls = SystemCalls();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, which the
    // S_ISREG test then rejects. Type and size come from the open descriptor, so both describe the
    // same file.
    const int fd = calls.Open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    calls.Close(fd);
    // A null size is allowed, and on failure the caller's value stays as it was.
    if (ok && size)
        *size = static_cast<std::int64_t>(st.st_size);
    return ok;
}
// Appends to both lists without clearing them, and either may be null. Lstat sorts the entries, so
// a link to a folder lands among the files.
bool ListDirectory(const std::string& path, std::vector<std::string>* directories,
                   std::vector<std::string>* files) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    std::vector<std::string> names;
    if (calls.ListFolder(path, names) != 0)
        return false;
    // Hidden entries are left out.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string child = ChildPath(path, name);
        struct stat st {};
        // An entry that cannot be examined is taken for a folder: listing it
        // later fails and adds nothing, while as a file it would be sized or removed.
        const bool isFolder = calls.Lstat(child, &st) != 0 || S_ISDIR(st.st_mode);
        std::vector<std::string>* list = isFolder ? directories : files;
        if (list)
            list->push_back(child);
    }
    return true;
}

// Makes each missing folder from the top down. For "/a//b" the prefix grows from "/" to "/a" and
// then "/a/b"; the empty parts before "a" and between the two slashes are skipped.
bool CreateDirectories(const std::string& path, bool makeWritable) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    std::string prefix = path[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        prefix += part;
        // Creating first and examining only on failure accepts a folder that already exists, even
        // one another process has just made. Stat follows links, so a link to a folder serves as
        // well.
        if (calls.MakeDirectory(prefix, 0777) == 0) {
            // A failed sync ends the call, but the folders made so far stay.
            if (!SyncDirectory(ParentFolder(prefix)))
                return false;
            continue;
        }
        struct stat st {};
        if (calls.Stat(prefix, &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    // The folders exist: a mode left as it was is no failure.
    if (makeWritable)
        static_cast<void>(MakeWritable(path));
    return true;
}

bool MakeWritable(const std::string& path) {
    // Both steps run before the results are combined, so a failure of the first does not skip the
    // second.
    const bool cleared = ClearReadOnlyRecursive(path);
    const bool granted = GrantEveryoneFullAccess(path);
    return cleared && granted;
}

bool ClearReadOnlyRecursive(const std::string& path) {
    if (!IsWellFormedPath(path) || path.empty())
        return false;
    ISystemCalls& calls = SystemCalls();
    struct stat st {};
    if (calls.Lstat(path, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;  // changing a link would change its target
    bool ok = true;
    // Only the owner's write bit is added, and the mask keeps the set-id and sticky bits: 0555
    // becomes 0755. A failed chmod is remembered while the walk goes on.
    if ((st.st_mode & S_IWUSR) == 0)
        ok = calls.Chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
    if (!S_ISDIR(st.st_mode))
        return ok;
    std::vector<std::string> names;
    if (calls.ListFolder(path, names) != 0)
        return false;
    std::vector<std::string> children;
    for (const std::string& name : names)
        children.push_back(ChildPath(path, name));
    // The recursive call stands left of && so that one failed child does not stop the rest from
    // being handled.
    for (const std::string& child : children)
        ok = ClearReadOnlyRecursive(child) && ok;
    return ok;
}

bool GrantEveryoneFullAccess(const std::string& /*path*/) {
    return true;
}
}  // namespace GT
