// Path text and the program's own folders.
//
// Paths are POSIX paths: '/' is the only separator and the root, ':' and '\'
// are ordinary characters of a name, and a leading "//" is the root. The
// "backslash form" that the rest of the program asks for before a system call
// is therefore the path itself, and the helpers named after the trailing
// backslash work on the trailing '/'. Folders are written without a trailing
// separator.
#pragma once

#include <string>

namespace GT {

// The path in the form the system takes. With '/' as the only separator
// both directions give the path unchanged: a '\' is part of a name here and
// must not become a separator, nor a separator a '\'.
std::string ConvertSeparators(const std::string& path, bool toSlash);

// False when the system could not take the path at all (an embedded NUL
// byte); every other text is a valid POSIX path.
bool IsWellFormedPath(const std::string& path);

// Splits a '/' path: root "/" for an absolute path (any run of leading '/'),
// empty for a relative one; directory = the parts between root and last part
// joined with '/' (no leading or trailing '/'); the last part is split at its
// last '.' into name and extension ('.' included). Every output is optional.
void SplitSlashPath(const std::string& path, std::string* root, std::string* directory,
                    std::string* name, std::string* extension);

// The C run-time style split: drive (always empty here), directory with its
// trailing '/', name, extension with its '.'. Every output is optional.
void SplitPath(const std::string& path, std::string* drive, std::string* directory,
               std::string* name, std::string* extension);

// True when the path names only the root: one or more '/' and nothing else.
bool IsRootPath(const std::string& path);

// The folder that holds the entry at the path, without a trailing '/':
// "/a/b/c" and "/a/b/c/" give "/a/b", "/a" and the root give "/", and a
// bare name "c" gives "." (the current folder), so that folder + "/" + name
// always names a sibling.
std::string ParentFolder(const std::string& path);

// The path with its trailing '/' added (force, or a root) or removed.
// "" gives "/" when forced, else "". The root keeps its '/'.
std::string NormalizeTrailingBackslash(const std::string& path, bool force);

// The path without one trailing '/'; the root stays "/" (an empty text
// would name no folder at all).
std::string RemoveTrailingBackslash(const std::string& path);

// A path split into folder, name and extension at the separator.
//   "/a/b.wav" -> "/a/", "b", ".wav";  "x.tar.gz" -> "", "x.tar", ".gz";
//   "file." -> "file", ".";  ".hidden" -> "", ".hidden";  "a..b" -> "a", ".b".
class CPathParts {
public:
    CPathParts(const std::string& path, char separator);

    // name + extension
    std::string GetFileName() const;

    std::string directory;  // ends with the separator unless empty
    std::string name;
    std::string extension;  // starts with '.' unless empty
    char separator;
};

// The program file (from /proc/self/exe); empty when it cannot be read.
std::string GetModuleFilePath();
// The folder of the program file, without a trailing '/'.
std::string GetModuleDirectory();
// GetModuleDirectory(), computed once and kept for the life of the process.
const std::string& GetApplicationDirectory();

// This process's own working folder (toolkit/ProcessFolder.h): a folder
// "proc-XXXXXX" inside the user's private temporary folder, made on first
// use and removed when the process ends normally; one for each private folder
// that TMPDIR has named. The private folder, $TMPDIR (default /tmp, also when
// TMPDIR is not an absolute path) + "/kd770mx-" + the user id, is created with
// mode 0700. A folder of that name that is a symbolic link, not a folder, or
// owned by another user is refused, and so is a folder that cannot be made;
// then, and when the process's own folder cannot be made, the program folder
// is returned instead. Not to be confused with KD::GetTemporaryDirectory(),
// Convert All's working folder, which lies inside this one.
std::string GetTemporaryDirectory();
// Where the private folder lies, without creating or checking it; the
// single-instance lock lies there too.
std::string GetPrivateTemporaryFolderPath();
// GetTemporaryDirectory() (POSIX paths have no short forms to expand).
std::string GetLongTemporaryDirectory();

}  // namespace GT
