#include "toolkit/InstanceGuard.h"

#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace GT {

namespace {

const char* const kPrefix = "InstanceManager";

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The name of the program file, standing in for the application's name.
std::string ProgramName() {
    const std::string path = GetModuleFilePath();
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.empty() ? std::string("kd770mx") : base;
}

// The name becomes part of a file name: keep it inside the folder.
std::string FileNamePart(const std::string& name) {
    std::string part = name.empty() ? ProgramName() : name;
    for (char& c : part)
        if (c == '/' || c == '\0')
            c = '_';
    return part;
}

// Opens a folder that must be a real folder (no symlink) of this user,
// creating it first when asked. -1 when refused.
int OpenOwnFolder(const std::string& path, bool create, std::string& error) {
    ISystemCalls& calls = SystemCalls();
    if (create && calls.MakeDirectory(path, 0700) != 0 && errno != EEXIST) {
        error = ErrnoText("cannot create " + path);
        return -1;
    }
    const int fd = calls.Open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) {
        error = ErrnoText("cannot open folder " + path);
        return -1;
    }
    struct stat st {};
    if (calls.Fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != calls.GetEffectiveUserId()) {
        error = path + " is not a folder of this user";
        calls.Close(fd);
        return -1;
    }
    return fd;
}

// The folder for the lock: the private temporary folder, whatever else the
// environment names (XDG_RUNTIME_DIR is set in a desktop session but not under
// su or cron), so that every start of one user with one TMPDIR meets the same
// lock. Returns an open descriptor of it, or -1.
int OpenLockFolder(std::string& folder, std::string& error) {
    ISystemCalls& calls = SystemCalls();
    folder = GetPrivateTemporaryFolderPath();
    const int fd = OpenOwnFolder(folder, true, error);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (calls.Fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && calls.Fchmod(fd, 0700) != 0)) {
        error = ErrnoText("cannot make " + folder + " private");
        calls.Close(fd);
        return -1;
    }
    return fd;
}

bool IsOwnPlainFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == SystemCalls().GetEffectiveUserId();
}

}  // namespace

CSingleInstance::CSingleInstance(const std::string& name, IInstanceActivator* activator) {
    if (!Open(name, activator))
        throw CInstanceGuardError("single-instance guard: " + m_error);
}

CSingleInstance::~CSingleInstance() {
    // The first instance keeps its lock until the process ends, so that later
    // starts find it after start-up has finished with the guard object; the
    // kernel releases it with the process. A second instance lets go now.
    if (m_fd >= 0 && !m_isFirstInstance)
        SystemCalls().Close(m_fd);
}

bool CSingleInstance::Open(const std::string& name, IInstanceActivator* activator) {
    ISystemCalls& calls = SystemCalls();
    std::string folder;
    const int dirFd = OpenLockFolder(folder, m_error);
    if (dirFd < 0)
        return false;

    const std::string base = kPrefix + FileNamePart(name);
    const std::string lockName = base + ".lock";
    m_lockPath = folder + "/" + lockName;
    m_channelPath = folder + "/" + base + ".socket";

    // Someone else's file (or a link, a pipe, a device) is never opened.
    struct stat st {};
    if (calls.FstatAt(dirFd, lockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnPlainFile(st)) {
        m_error = m_lockPath + " is not a plain file of this user";
        calls.Close(dirFd);
        return false;
    }
    const int fd = calls.OpenAt(dirFd, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
    calls.Close(dirFd);
    if (fd < 0) {
        m_error = ErrnoText("cannot open " + m_lockPath);
        return false;
    }
    if (calls.Fstat(fd, &st) != 0 || !IsOwnPlainFile(st)) {
        m_error = m_lockPath + " is not a plain file of this user";
        calls.Close(fd);
        return false;
    }

    int locked;
    do
        locked = calls.Flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK) {
        m_error = ErrnoText("cannot lock " + m_lockPath);
        calls.Close(fd);
        return false;
    }
    m_fd = fd;
    m_isFirstInstance = locked == 0;

    if (m_isFirstInstance) {
        // A token left by an instance that died is no window of ours.
        if (calls.Ftruncate(fd, 0) != 0) {
            m_error = ErrnoText("cannot reset " + m_lockPath);
            calls.Close(fd);
            m_fd = -1;
            return false;
        }
        return true;
    }

    unsigned char bytes[4];
    if (calls.ReadAt(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&m_publishedToken, bytes, sizeof bytes);
    // A first instance still in its start-up has published nothing yet: there
    // is nothing to bring forward, and this start still ends.
    if (activator && m_publishedToken != 0) {
        try {
            activator->RequestActivation(m_channelPath, m_publishedToken);
        } catch (...) {
            // The running instance stays where it is; this start ends anyway.
        }
    }
    return true;
}

bool CSingleInstance::PublishMainWindow(std::uint32_t token) {
    if (!m_isFirstInstance)
        return true;
    if (m_fd < 0)
        return false;
    unsigned char bytes[4];
    std::memcpy(bytes, &token, sizeof bytes);
    return SystemCalls().WriteAt(m_fd, bytes, sizeof bytes, 0) ==
           static_cast<ssize_t>(sizeof bytes);
}

}  // namespace GT
