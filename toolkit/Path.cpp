/*
 * Cuts path text into parts and finds the program's own folders. The splitters share SplitAt and
 * SplitAtLastDot and work on text alone, without asking the file system whether an entry exists.
 * The folder functions reach the system through SystemCalls() and build on each other: the program
 * file gives its directory, which is then cached for the process.
 */
#include "toolkit/Path.h"

#include "toolkit/Seams.h"

#include <cstdlib>
#include <vector>

namespace GT {

namespace {

// Splits at every delimiter. With merge, a run of delimiters counts as one;
// a leading or trailing delimiter still gives an empty first or last part.
// Quotes are not special: a '"' is an ordinary character of a POSIX name.
std::vector<std::string> SplitAt(const std::string& text, char delimiter, bool merge) {
    // Starting with one empty part means that even an empty text gives one part, so callers may
    // use the last part unchecked.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != delimiter) {
            parts.back() += text[i];
            continue;
        }
        if (merge) {
            while (i + 1 < text.size() && text[i + 1] == delimiter)
                ++i;
        }
        parts.emplace_back();
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t begin, std::size_t end) {
    std::string joined;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin)
            joined += '/';
        joined += parts[i];
    }
    return joined;
}

// A dot in first place leaves the name empty: ".hidden" becomes "" and ".hidden". Null outputs are
// skipped.
void SplitAtLastDot(const std::string& part, std::string* name, std::string* extension) {
    const std::size_t dot = part.rfind('.');
    if (name)
        *name = dot == std::string::npos ? part : part.substr(0, dot);
    if (extension)
        *extension = dot == std::string::npos ? std::string() : part.substr(dot);
}

}  // namespace

std::string ConvertSeparators(const std::string& path, bool /*toSlash*/) {
    return path;
}

bool IsWellFormedPath(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

void SplitSlashPath(const std::string& path, std::string* root, std::string* directory,
                    std::string* name, std::string* extension) {
    const std::vector<std::string> parts = SplitAt(path, '/', false);
    const std::size_t k = parts.size();
    std::size_t first = 0;
    if (!path.empty() && path[0] == '/') {
        // Skips the empty parts that leading slashes produce but leaves the last part for the
        // name. "//a/b" splits into "", "", "a", "b", so first stops at 2 and the directory is
        // "a".
        while (first < k && parts[first].empty() && first + 1 < k)
            ++first;
        if (root)
            *root = "/";
    } else if (root) {
        root->clear();
    }
    const bool onlyRoot = !path.empty() && path.find_first_not_of('/') == std::string::npos;
    if (onlyRoot) {
        if (directory)
            directory->clear();
        if (name)
            name->clear();
        if (extension)
            extension->clear();
        return;
    }
    if (directory)
        *directory = Join(parts, first, k - 1);
    SplitAtLastDot(parts[k - 1], name, extension);
}

void SplitPath(const std::string& path, std::string* drive, std::string* directory,
               std::string* name, std::string* extension) {
    if (drive)
        drive->clear();
    // Everything up to the last '/' is kept as written, repeated slashes included. Without a
    // slash, nameStart is 0 and the directory is empty.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (directory)
        *directory = path.substr(0, nameStart);
    SplitAtLastDot(path.substr(nameStart), name, extension);
}

bool IsRootPath(const std::string& path) {
    return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

std::string ParentFolder(const std::string& path) {
    if (IsRootPath(path))
        return "/";
    std::string trimmed = path;
    // Trailing slashes go first, otherwise "/a/b/" would give "/a/b" as its own parent.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    std::string parent = trimmed.substr(0, slash);
    // Repeated slashes before the name are dropped too: "/a//b" is cut to "/a/", then to "/a". For
    // "/a" the cut leaves nothing, which stands for the root.
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    return parent.empty() ? "/" : parent;
}

std::string NormalizeTrailingBackslash(const std::string& path, bool force) {
    // The empty text is handled first because back() needs at least one character.
    if (path.empty())
        return force ? "/" : "";
    const bool hasTrailing = path.back() == '/';
    // An unforced root such as "//" comes back unchanged. Other paths lose a single '/', so "/a//"
    // becomes "/a/".
    if (force || IsRootPath(path))
        return hasTrailing ? path : path + '/';
    return hasTrailing ? path.substr(0, path.size() - 1) : path;
}

std::string RemoveTrailingBackslash(const std::string& path) {
    // A root of several slashes shrinks to one here.
    if (IsRootPath(path))
        return "/";
    if (!path.empty() && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

CPathParts::CPathParts(const std::string& path, char separator) : separator(separator) {
    const std::vector<std::string> parts = SplitAt(path, separator, false);
    // Each part but the last gets its separator back, so repeated separators survive in the
    // directory.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        directory += parts[i] + separator;
    // Runs of dots count as one, so "a..b" gives the pieces "a" and "b", and GetFileName() then
    // returns "a.b".
    const std::vector<std::string> pieces = SplitAt(parts.back(), '.', true);
    if (pieces.size() == 1) {
        name = pieces[0];
        return;
    }
    // All pieces but the last form the name: "x", "tar", "gz" give "x.tar" and ".gz".
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0)
            name += '.';
        name += pieces[i];
    }
    extension = "." + pieces.back();
}

std::string CPathParts::GetFileName() const {
    return name + extension;
}

std::string GetModuleFilePath() {
    std::string path;
    if (SystemCalls().ReadLink("/proc/self/exe", path) != 0)
        return std::string();
    return path;
}

std::string GetModuleDirectory() {
    const std::string file = GetModuleFilePath();
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // A program directly in the root would otherwise give an empty text, which here means failure.
    if (slash == 0)
        return "/";
    return file.substr(0, slash);
}

const std::string& GetApplicationDirectory() {
    // Initialised on the first call, also when threads race for it. An empty result from a failed
    // read is kept as well.
    static const std::string directory = GetModuleDirectory();
    return directory;
}

std::string GetPrivateTemporaryFolderPath() {
    // A relative TMPDIR would put the folder, and the single-instance lock in
    // it, wherever the program was started.
    const char* variable = std::getenv("TMPDIR");
    std::string base = variable && variable[0] == '/' ? variable : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // Clearing a bare root avoids a double slash: TMPDIR "/" and user 1000 give "/kd770mx-1000".
    if (base == "/")
        base.clear();
    return base + "/kd770mx-" + std::to_string(SystemCalls().GetEffectiveUserId());
}

// May create folders, as GetTemporaryDirectory() does.
std::string GetLongTemporaryDirectory() {
    return GetTemporaryDirectory();
}

}  // namespace GT
