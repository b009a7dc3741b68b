#include "toolkit/InstanceGuard.h"

#include "toolkit/Path.h"
#include "toolkit/Seams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace GT {

namespace {

const char* const kPrefix = "InstanceManager";

// What went wrong, for the guard's error.
struct CFailure {
    CInstanceGuardError::EReason reason = CInstanceGuardError::REASON_SYSTEM;
    std::string path;
    std::string text;
    int systemError = 0;
};

// A system call on the path failed with errno.
void SystemFailure(CFailure& failure, const std::string& path, const std::string& what) {
    failure.reason = CInstanceGuardError::REASON_SYSTEM;
    failure.systemError = errno;
    failure.path = path;
    failure.text = what + ": " + std::strerror(failure.systemError);
}

// What the entry at the path is instead of a folder (or a plain file) of this
// user; REASON_SYSTEM when it is one after all.
CInstanceGuardError::EReason Refusal(const struct stat& st, bool folder) {
    if (S_ISLNK(st.st_mode))
        return CInstanceGuardError::REASON_LINK;
    if (st.st_uid != SystemCalls().GetEffectiveUserId())
        return CInstanceGuardError::REASON_OTHER_USER;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return folder ? CInstanceGuardError::REASON_NOT_FOLDER
                      : CInstanceGuardError::REASON_NOT_PLAIN_FILE;
    return CInstanceGuardError::REASON_SYSTEM;
}

void Refused(CFailure& failure, const std::string& path, const struct stat& st, bool folder,
             const std::string& text) {
    failure.reason = Refusal(st, folder);
    failure.systemError = 0;
    failure.path = path;
    failure.text = text;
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
int OpenOwnFolder(const std::string& path, bool create, CFailure& failure) {
    ISystemCalls& calls = SystemCalls();
    if (create && calls.MakeDirectory(path, 0700) != 0 && errno != EEXIST) {
        SystemFailure(failure, path, "cannot create " + path);
        return -1;
    }
    const int fd = calls.Open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) {
        SystemFailure(failure, path, "cannot open folder " + path);
        // A link, a file or another user's folder says more than the error.
        struct stat st {};
        if (calls.Lstat(path, &st) == 0 && Refusal(st, true) != CInstanceGuardError::REASON_SYSTEM)
            failure.reason = Refusal(st, true);
        return -1;
    }
    struct stat st {};
    if (calls.Fstat(fd, &st) != 0) {
        SystemFailure(failure, path, "cannot read " + path);
        calls.Close(fd);
        return -1;
    }
    if (Refusal(st, true) != CInstanceGuardError::REASON_SYSTEM) {
        Refused(failure, path, st, true, path + " is not a folder of this user");
        calls.Close(fd);
        return -1;
    }
    return fd;
}

// The folder for the lock: the private temporary folder, whatever else the
// environment names (XDG_RUNTIME_DIR is set in a desktop session but not under
// su or cron), so that every start of one user with one TMPDIR meets the same
// lock. Returns an open descriptor of it, or -1.
int OpenLockFolder(std::string& folder, CFailure& failure) {
    ISystemCalls& calls = SystemCalls();
    folder = GetPrivateTemporaryFolderPath();
    const int fd = OpenOwnFolder(folder, true, failure);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (calls.Fstat(fd, &st) != 0 || ((st.st_mode & 077) != 0 && calls.Fchmod(fd, 0700) != 0)) {
        SystemFailure(failure, folder, "cannot make " + folder + " private");
        calls.Close(fd);
        return -1;
    }
    return fd;
}

bool IsOwnPlainFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == SystemCalls().GetEffectiveUserId();
}

}  // namespace

CInstanceGuardError::CInstanceGuardError(const std::string& what, EReason reason, std::string path,
                                         int systemError)
    : std::runtime_error(what),
      m_reason(reason),
      m_path(std::move(path)),
      m_systemError(reason == REASON_SYSTEM ? systemError : 0) {}

CSingleInstance::CSingleInstance(const std::string& name, IInstanceActivator* activator) {
    if (!Open(name, activator))
        throw CInstanceGuardError("single-instance guard: " + m_error, m_reason, m_errorPath,
                                  m_systemError);
}

CSingleInstance::~CSingleInstance() {
    // The first instance keeps its lock until the process ends, so that later
    // starts find it after start-up has finished with the guard object; the
    // kernel releases it with the process. A second instance lets go now.
    if (m_fd >= 0 && !m_isFirstInstance)
        SystemCalls().Close(m_fd);
    if (m_folderFd >= 0)
        SystemCalls().Close(m_folderFd);
}

bool CSingleInstance::Fail(CInstanceGuardError::EReason reason, const std::string& path,
                           const std::string& text, int systemError) {
    m_reason = reason;
    m_errorPath = path;
    m_error = text;
    m_systemError = systemError;
    // The constructor throws: no destructor closes what is open.
    ISystemCalls& calls = SystemCalls();
    if (m_fd >= 0)
        calls.Close(m_fd);
    if (m_folderFd >= 0)
        calls.Close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
    return false;
}

bool CSingleInstance::Open(const std::string& name, IInstanceActivator* activator) {
    ISystemCalls& calls = SystemCalls();
    std::string folder;
    CFailure failure;
    const auto fail = [&] {
        return Fail(failure.reason, failure.path, failure.text, failure.systemError);
    };
    m_folderFd = OpenLockFolder(folder, failure);
    if (m_folderFd < 0)
        return fail();

    const std::string base = kPrefix + FileNamePart(name);
    const std::string lockName = base + ".lock";
    m_lockPath = folder + "/" + lockName;
    m_channelName = base + ".socket";
    m_channelPath = folder + "/" + m_channelName;
    const std::string notPlain = m_lockPath + " is not a plain file of this user";

    // Someone else's file (or a link, a pipe, a device) is never opened.
    struct stat st {};
    if (calls.FstatAt(m_folderFd, lockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnPlainFile(st)) {
        Refused(failure, m_lockPath, st, false, notPlain);
        return fail();
    }
    m_fd = calls.OpenAt(m_folderFd, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (m_fd < 0) {
        SystemFailure(failure, m_lockPath, "cannot open " + m_lockPath);
        return fail();
    }
    if (calls.Fstat(m_fd, &st) != 0) {
        SystemFailure(failure, m_lockPath, "cannot read " + m_lockPath);
        return fail();
    }
    if (!IsOwnPlainFile(st)) {
        Refused(failure, m_lockPath, st, false, notPlain);
        return fail();
    }

    int locked;
    do
        locked = calls.Flock(m_fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != EWOULDBLOCK) {
        SystemFailure(failure, m_lockPath, "cannot lock " + m_lockPath);
        return fail();
    }
    m_isFirstInstance = locked == 0;

    if (m_isFirstInstance) {
        // A token left by an instance that died is no window of ours.
        if (calls.Ftruncate(m_fd, 0) != 0) {
            SystemFailure(failure, m_lockPath, "cannot reset " + m_lockPath);
            return fail();
        }
        return true;
    }

    unsigned char bytes[4];
    if (calls.ReadAt(m_fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&m_publishedToken, bytes, sizeof bytes);
    // A first instance still in its start-up has published nothing yet: there
    // is nothing to bring forward, and this start still ends.
    if (activator && m_publishedToken != 0) {
        try {
            activator->RequestActivation(m_folderFd, m_channelName, m_publishedToken);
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
