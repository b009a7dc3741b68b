#include "toolkit/Profile.h"

#include "toolkit/Diagnostics.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Numbers.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace GT {

namespace {

// Read, change and write back happen under one lock, so two threads writing
// different entries do not lose one of them.
std::mutex& ProfileLock() {
    static std::mutex lock;
    return lock;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

bool IsStorable(const std::string& section, const std::string& entry, const std::string& value) {
    return !HasLineBreak(section) && !HasLineBreak(entry) && !HasLineBreak(value) &&
           entry.find('=') == std::string::npos && (entry.empty() || entry[0] != '[');
}

// A line without the CR that a file edited elsewhere may carry; the line
// itself is kept as it was.
std::string Content(const std::string& line) {
    if (!line.empty() && line.back() == '\r')
        return line.substr(0, line.size() - 1);
    return line;
}

bool IsSectionLine(const std::string& rawLine, std::string* name) {
    const std::string line = Content(rawLine);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return false;
    if (name)
        *name = line.substr(1, line.size() - 2);
    return true;
}

// What reading a profile file found. Only a missing file or one read whole
// and writable may be written: replacing anything else would lose settings
// the program never saw, or override the user's choice to keep them fixed.
enum class EFileState { MISSING, WHOLE, READ_ONLY, UNREADABLE };

// The UTF-8 byte-order mark that some editors put at the start of a file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct CProfileText {
    EFileState state = EFileState::MISSING;
    std::string cause;               // why an UNREADABLE file could not be read
    std::string mark;                // the byte-order mark it starts with, kept
    std::vector<std::string> lines;  // without their line ends
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ErrorText(int error) {
    return error != 0 ? std::generic_category().message(error) : "the read failed";
}

// Read-only is the owner's write bit, as elsewhere in the toolkit: the mode
// says so whoever runs the program, root included, where access(2) would not.
CProfileText ReadProfileText(const std::string& path) {
    CProfileText file;
    struct stat st {};
    if (SystemCalls().Stat(path, &st) != 0) {
        if (errno != ENOENT) {
            file.state = EFileState::UNREADABLE;
            file.cause = ErrorText(errno);
        }
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.state = EFileState::UNREADABLE;
        file.cause = "it is not a regular file";
        return file;
    }
    std::string text;
    errno = 0;
    if (!ReadFileContents(path, text)) {
        file.state = EFileState::UNREADABLE;
        file.cause = ErrorText(errno);
        return file;
    }
    file.state = (st.st_mode & S_IWUSR) != 0 ? EFileState::WHOLE : EFileState::READ_ONLY;
    // Left in front of the first line, the mark would hide its section.
    if (text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0) {
        file.mark = kByteOrderMark;
        text.erase(0, file.mark.size());
    }
    file.lines = SplitLines(text);
    return file;
}

// Says once, until the file's state changes, why the file is left as it is.
// A read-only file is worth a line only when a write is refused.
void TellState(const std::string& path, const CProfileText& file, bool writing) {
    static std::map<std::string, EFileState> told;
    const bool worthTelling =
        file.state == EFileState::UNREADABLE || (writing && file.state == EFileState::READ_ONLY);
    const auto found = told.find(path);
    if (!worthTelling) {
        if (found != told.end() && file.state != EFileState::READ_ONLY)
            told.erase(found);
        return;
    }
    if (found != told.end() && found->second == file.state)
        return;
    told[path] = file.state;
    const std::string line =
        file.state == EFileState::READ_ONLY
            ? "the settings file " + path +
                  " is read-only: it is left as it is, and changed settings are not saved"
            : "the settings file " + path + " cannot be read (" + file.cause +
                  "): it is left as it is, the default settings are used, and changed "
                  "settings are not saved";
    ReportDiagnostic(line);
}

// Index of the entry's line, or -1.
long FindEntry(const std::vector<std::string>& lines, const std::string& section,
               const std::string& entry) {
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (IsSectionLine(lines[i], &name)) {
            inSection = name == section;
            continue;
        }
        if (!inSection)
            continue;
        const std::size_t equals = lines[i].find('=');
        if (equals != std::string::npos && lines[i].compare(0, equals, entry) == 0 &&
            equals == entry.size())
            return static_cast<long>(i);
    }
    return -1;
}

void SetEntry(std::vector<std::string>& lines, const std::string& section, const std::string& entry,
              const std::string& value) {
    const std::string line = entry + "=" + value;
    const long found = FindEntry(lines, section, entry);
    if (found >= 0) {
        lines[static_cast<std::size_t>(found)] = line;
        return;
    }
    // A new entry goes after the last line of the section's first block.
    long header = -1;
    for (std::size_t i = 0; i < lines.size() && header < 0; ++i) {
        std::string name;
        if (IsSectionLine(lines[i], &name) && name == section)
            header = static_cast<long>(i);
    }
    if (header < 0) {
        lines.push_back("[" + section + "]");
        lines.push_back(line);
        return;
    }
    std::size_t last = static_cast<std::size_t>(header);
    for (std::size_t i = last + 1; i < lines.size() && !IsSectionLine(lines[i], nullptr); ++i) {
        if (!Content(lines[i]).empty())
            last = i;
    }
    lines.insert(lines.begin() + static_cast<long>(last) + 1, line);
}

// A link followed further than this is taken for a loop, as the system does.
constexpr int kMaxLinks = 40;

// Where a write of the settings file goes. A profile kept behind a symbolic
// link (a shared set of dotfiles) is written where the link points, link by
// link, whether or not the file there exists yet, so that the links survive
// the rename. `linked` tells whether a link was followed. False, with errno
// set, when a link cannot be read or the links go round in a loop.
bool WritablePath(const std::string& path, std::string& target, bool& linked) {
    ISystemCalls& calls = SystemCalls();
    std::string current = path;
    linked = false;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        const bool exists = calls.Lstat(current, &st) == 0;
        if (!exists && errno != ENOENT)
            return false;
        if (!exists || !S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        std::string next;
        if (calls.ReadLink(current, next) != 0)
            return false;
        if (next.empty()) {
            errno = ENOENT;
            return false;
        }
        current = next[0] == '/' ? next : ParentFolder(current) + "/" + next;
        linked = true;
    }
    errno = ELOOP;
    return false;
}

// Says once, until the folder is there, why settings behind a link into a
// missing folder are not saved.
void TellMissingLinkedFolder(const std::string& path, const std::string& folder, bool missing) {
    static std::set<std::string> told;
    if (!missing) {
        told.erase(path);
        return;
    }
    if (!told.insert(path).second)
        return;
    ReportDiagnostic("the settings file " + path + " is a link into " + folder +
                     ", which does not exist: changed settings are not saved");
}

bool WriteLines(const std::string& requestedPath, const CProfileText& file) {
    std::string path;
    bool linked = false;
    if (!WritablePath(requestedPath, path, linked))
        return false;
    const std::string folder = ParentFolder(path);
    // The settings' own folder is made; a folder a link leads into is the
    // user's to make (it may lie on a drive that is not mounted).
    const bool folderExists = DirectoryExists(folder);
    if (linked)
        TellMissingLinkedFolder(requestedPath, folder, !folderExists);
    if (!folderExists && (linked || !CreateDirectories(folder, false)))
        return false;
    // The file a link leads to by its own folder's name, without the ".."
    // and links of the way there.
    std::string resolved;
    if (linked && SystemCalls().RealPath(folder, resolved) == 0)
        path = (resolved == "/" ? "" : resolved) + "/" + path.substr(path.rfind('/') + 1);
    std::string text = file.mark;
    for (const std::string& line : file.lines)
        text += line + '\n';
    // Settings are the user's own: nobody else may read a new file.
    return WriteFileAtomically(path, text, 0600) == ERenamed::YES;
}

bool ReadEntry(const std::string& path, const std::string& section, const std::string& entry,
               std::string& value) {
    const CProfileText file = ReadProfileText(path);
    TellState(path, file, false);
    const std::vector<std::string>& lines = file.lines;
    const long found = FindEntry(lines, section, entry);
    if (found < 0)
        return false;
    const std::string line = Content(lines[static_cast<std::size_t>(found)]);
    value = line.substr(line.find('=') + 1);
    return true;
}

}  // namespace

std::string GetProfileFilePath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeText = home && *home ? home : "";
        if (homeText.empty()) {
            ISystemCalls& calls = SystemCalls();
            if (calls.GetUserHome(calls.GetEffectiveUserId(), homeText) != 0)
                homeText.clear();
        }
        base = homeText + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Tarvik/KD-770MX Quorvix.ini";
}

std::string GetIniString(const std::string& filePath, const std::string& section,
                         const std::string& entry, const std::string& defaultValue) {
    std::lock_guard<std::mutex> hold(ProfileLock());
    std::string value;
    return ReadEntry(filePath, section, entry, value) ? value : defaultValue;
}

bool WriteIniString(const std::string& filePath, const std::string& section,
                    const std::string& entry, const std::string& value) {
    if (!IsStorable(section, entry, value))
        return false;
    std::lock_guard<std::mutex> hold(ProfileLock());
    CProfileText file = ReadProfileText(filePath);
    TellState(filePath, file, true);
    if (file.state != EFileState::MISSING && file.state != EFileState::WHOLE)
        return false;
    SetEntry(file.lines, section, entry, value);
    return WriteLines(filePath, file);
}

std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue) {
    return GetIniString(GetProfileFilePath(), section, entry, defaultValue);
}

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
    return ToInteger(GetProfileString(section, entry, FormatInteger(defaultValue, 0)));
}

bool WriteProfileString(const std::string& section, const std::string& entry,
                        const std::string& value) {
    return WriteIniString(GetProfileFilePath(), section, entry, value);
}

bool WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    return WriteProfileString(section, entry, FormatInteger(value, 0));
}

CIniProfile::CIniProfile() : m_separator('/') {}

CIniProfile::CIniProfile(const std::string& filePath) : m_separator('/'), m_filePath(filePath) {}

std::string CIniProfile::FilePath() const {
    return m_filePath.empty() ? GetProfileFilePath() : m_filePath;
}

void CIniProfile::SplitKey(const std::string& key, std::string& section, std::string& entry) const {
    const std::size_t at = key.find(m_separator);
    if (at == std::string::npos) {
        section = key;
        entry = key;
        return;
    }
    section = key.substr(0, at);
    entry = key.substr(at + 1);
}

int CIniProfile::GetInt(const std::string& key, int defaultValue) {
    return ToInteger(GetString(key, FormatInteger(defaultValue, 0)));
}

std::string CIniProfile::GetString(const std::string& key, const std::string& defaultValue) {
    std::string section, entry;
    SplitKey(key, section, entry);
    return GetIniString(FilePath(), section, entry, defaultValue);
}

void CIniProfile::WriteInt(const std::string& key, int value) {
    WriteString(key, FormatInteger(value, 0));
}

void CIniProfile::WriteString(const std::string& key, const std::string& value) {
    std::string section, entry;
    SplitKey(key, section, entry);
    // Writes through this interface report nothing: a setting that could not
    // be stored is read back as its default.
    static_cast<void>(WriteIniString(FilePath(), section, entry, value));
}

}  // namespace GT
