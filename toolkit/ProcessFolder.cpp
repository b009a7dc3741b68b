#include "toolkit/ProcessFolder.h"

#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace GT {

const char* const kProcessFolderPrefix = "proc-";

namespace {

// mkdtemp's unique part: six letters or digits.
bool IsProcessFolderName(const std::string& name) {
    const std::size_t prefix = std::strlen(kProcessFolderPrefix);
    if (name.size() != prefix + 6 || name.compare(0, prefix, kProcessFolderPrefix) != 0)
        return false;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// An open descriptor of the private temporary folder, made first when asked.
// The final component is opened without following a link, so a planted
// symbolic link is refused, and so is a folder that belongs to someone else;
// loose permissions are tightened. -1 when refused.
int OpenPrivateFolder(const std::string& folder, bool create) {
    ISystemCalls& calls = SystemCalls();
    if (create && calls.MakeDirectory(folder, 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = calls.Open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    bool ok =
        calls.Fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == calls.GetEffectiveUserId();
    if (ok && (st.st_mode & 077) != 0)
        ok = calls.Fchmod(fd, 0700) == 0;
    if (!ok) {
        calls.Close(fd);
        return -1;
    }
    return fd;
}

// The private folder is locked shared while a process makes and locks its
// folder, and exclusively while a start looks for ended ones: a folder that
// mkdtemp has just made but whose lock is not yet taken is never taken for
// an ended process's.
class CPrivateFolderLock {
public:
    CPrivateFolderLock(int fd, int operation) : m_fd(fd) {
        m_held = SystemCalls().Flock(fd, operation) == 0;
    }
    ~CPrivateFolderLock() {
        if (m_held)
            SystemCalls().Flock(m_fd, LOCK_UN);
    }
    CPrivateFolderLock(const CPrivateFolderLock&) = delete;
    CPrivateFolderLock& operator=(const CPrivateFolderLock&) = delete;
    bool IsHeld() const { return m_held; }

private:
    int m_fd;
    bool m_held;
};

struct CProcessFolder {
    std::string path;
    int fd = -1;  // holds the folder's lock
    dev_t device = 0;
    ino_t inode = 0;
    int owner = 0;  // the process that made it (a forked child inherits the entry)
};

// True while the path still names the folder that was made.
bool IsStillThere(const CProcessFolder& folder) {
    struct stat st {};
    return SystemCalls().Lstat(folder.path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == folder.device && st.st_ino == folder.inode;
}

// This process's folders, one for each private folder, removed when the
// process ends normally.
class CProcessFolders {
public:
    CProcessFolders() = default;
    CProcessFolders(const CProcessFolders&) = delete;
    CProcessFolders& operator=(const CProcessFolders&) = delete;

    ~CProcessFolders() {
        const int self = SystemCalls().GetProcessId();
        for (auto& entry : m_folders)
            Forget(entry.second, self);
    }

    // The process's folder inside the private folder (open as privateFd);
    // empty when none can be made.
    std::string Get(const std::string& privateFolder, int privateFd) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const int self = SystemCalls().GetProcessId();
        const auto found = m_folders.find(privateFolder);
        if (found != m_folders.end() && found->second.owner == self && IsStillThere(found->second))
            return found->second.path;
        // A new folder is rare: drop those that are gone (a test removed its
        // TMPDIR), so that their descriptors do not pile up.
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (it == found || it->second.owner != self || !IsStillThere(it->second)) {
                Forget(it->second, self);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
        CProcessFolder made;
        if (!Make(privateFolder, privateFd, self, made))
            return std::string();
        m_folders[privateFolder] = made;
        return made.path;
    }

private:
    static bool Make(const std::string& privateFolder, int privateFd, int self,
                     CProcessFolder& made) {
        ISystemCalls& calls = SystemCalls();
        const CPrivateFolderLock shared(privateFd, LOCK_SH);
        if (!shared.IsHeld())
            return false;
        std::string path = privateFolder + "/" + kProcessFolderPrefix + "XXXXXX";
        if (calls.MakeTemporaryFolder(path) != 0)
            return false;
        const int fd = calls.Open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        struct stat st {};
        if (fd < 0 || calls.Flock(fd, LOCK_EX | LOCK_NB) != 0 || calls.Fstat(fd, &st) != 0) {
            if (fd >= 0)
                calls.Close(fd);
            calls.RemoveDirectory(path);
            return false;
        }
        made.path = path;
        made.fd = fd;
        made.device = st.st_dev;
        made.inode = st.st_ino;
        made.owner = self;
        return true;
    }

    // Removes the folder when this process made it and it is still there;
    // a forked child only lets go of its copy of the descriptor.
    static void Forget(const CProcessFolder& folder, int self) {
        if (folder.owner == self && IsStillThere(folder))
            static_cast<void>(DeleteTree(folder.path));
        SystemCalls().Close(folder.fd);
    }

    std::mutex m_mutex;
    std::map<std::string, CProcessFolder> m_folders;  // by private folder
};

CProcessFolders& Folders() {
    static CProcessFolders folders;
    return folders;
}

}  // namespace

std::string GetTemporaryDirectory() {
    const std::string folder = GetPrivateTemporaryFolderPath();
    const int fd = OpenPrivateFolder(folder, true);
    if (fd < 0)
        return GetApplicationDirectory();
    const std::string own = Folders().Get(folder, fd);
    SystemCalls().Close(fd);
    return own.empty() ? GetApplicationDirectory() : own;
}

void RemoveEndedProcessFolders() {
    ISystemCalls& calls = SystemCalls();
    const std::string folder = GetPrivateTemporaryFolderPath();
    const int fd = OpenPrivateFolder(folder, false);
    if (fd < 0)
        return;
    // The ended folders stay locked by this process until they are gone, so
    // that another start at the same time leaves them alone.
    std::vector<std::pair<std::string, int>> ended;
    {
        const CPrivateFolderLock exclusive(fd, LOCK_EX);
        std::vector<std::string> names;
        if (exclusive.IsHeld() && calls.ListFolder(folder, names) == 0) {
            for (const std::string& name : names) {
                struct stat st {};
                if (!IsProcessFolderName(name) ||
                    calls.FstatAt(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(st.st_mode) || st.st_uid != calls.GetEffectiveUserId())
                    continue;
                const int folderFd = calls.OpenAt(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
                if (folderFd < 0)
                    continue;
                if (calls.Flock(folderFd, LOCK_EX | LOCK_NB) == 0)
                    ended.emplace_back(folder + "/" + name, folderFd);
                else
                    calls.Close(folderFd);  // its process runs (this one's too)
            }
        }
    }
    calls.Close(fd);
    for (const auto& entry : ended) {
        static_cast<void>(DeleteTree(entry.first));
        calls.Close(entry.second);
    }
}

}  // namespace GT
