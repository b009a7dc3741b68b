#include "toolkit/Seams.h"

#include "platform/posix/SystemCalls.h"
#include "toolkit/HeldFolders.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace GT {

namespace HeldFolders {

struct CHeldFolder {
    CHeldFolder(std::string folder, int descriptor, const struct stat& st)
        : path(std::move(folder)), fd(descriptor), device(st.st_dev), inode(st.st_ino) {}
    // The last call in flight may close it: errno stays that call's.
    ~CHeldFolder() {
        const int error = errno;
        platform::Close(fd);
        errno = error;
    }
    CHeldFolder(const CHeldFolder&) = delete;
    CHeldFolder& operator=(const CHeldFolder&) = delete;

    const std::string path;  // without a trailing '/'
    // Its own open file description, not the lock's: a call in flight that
    // keeps it open never delays the release of the lock.
    const int fd;
    const dev_t device;
    const ino_t inode;
};

}  // namespace HeldFolders

namespace {

using HeldFolders::CHandle;
using HeldFolders::CHeldFolder;

std::atomic<ISystemCalls*> g_installed{nullptr};

// Never destroyed: what static destructors do at exit (the removal of the
// process's working folder) still reaches the system.
CPosixSystemCalls& RealCalls() {
    static CPosixSystemCalls& calls = *new CPosixSystemCalls;
    return calls;
}

// Read on every path call from any thread: while nothing is held one atomic
// load is all it costs; the list itself is behind the mutex.
std::atomic<int> g_heldCount{0};
std::mutex g_heldMutex;
std::vector<CHandle> g_held;

// The part of the path below the folder ("." for the folder itself, leading
// '/' dropped); false when the path is neither the folder nor below it.
bool PathBelow(const std::string& path, const std::string& folder, std::string* rest) {
    if (path.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    if (path.size() > folder.size() && path[folder.size()] != '/')
        return false;
    std::size_t start = folder.size();
    while (start < path.size() && path[start] == '/')
        ++start;
    if (rest)
        *rest = start == path.size() ? "." : path.substr(start);
    return true;
}

// The deepest held folder the path lies in, and the rest of the path below it.
CHandle FindHeld(const std::string& path, std::string* rest) {
    if (g_heldCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_heldMutex);
    CHandle found;
    for (const CHandle& held : g_held) {
        if ((!found || held->path.size() > found->path.size()) &&
            PathBelow(path, held->path, rest)) {
            found = held;
        }
    }
    return found;
}

// Where a path-based call looks its name up: below a held folder relative to
// its descriptor, which the route keeps open until the call has returned;
// anywhere else by the path itself.
class CRoute {
public:
    explicit CRoute(const std::string& path) : m_path(path), m_held(FindHeld(path, &m_rest)) {}
    int Folder() const { return m_held ? m_held->fd : AT_FDCWD; }
    const std::string& Name() const { return m_held ? m_rest : m_path; }

private:
    const std::string& m_path;
    std::string m_rest;
    CHandle m_held;
};

// An explicit folder descriptor with a relative name stays as it is; a name
// looked up as a path is routed.
bool IsLookedUpAsPath(int dirFd, const std::string& name) {
    return dirFd == AT_FDCWD || (!name.empty() && name[0] == '/');
}

}  // namespace

namespace HeldFolders {

CHandle Hold(const std::string& folder, int lockFd) {
    std::string path = folder;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // Opened through the lock's descriptor, not by name: the same folder.
    const int fd = platform::OpenAt(lockFd, ".", O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (platform::Fstat(fd, &st) != 0) {
        const int error = errno;
        platform::Close(fd);
        errno = error;
        return nullptr;
    }
    CHandle held = std::make_shared<const CHeldFolder>(std::move(path), fd, st);
    {
        std::lock_guard<std::mutex> guard(g_heldMutex);
        // One path leads to one held folder. (TryLock never gets here with a
        // path that is held: its open of the path reaches the held folder,
        // whose lock refuses it.)
        const bool taken = std::any_of(g_held.begin(), g_held.end(), [&](const CHandle& other) {
            return other->path == held->path;
        });
        if (!taken) {
            g_held.push_back(held);
            g_heldCount.fetch_add(1, std::memory_order_release);
            return held;
        }
    }
    held.reset();
    errno = EWOULDBLOCK;
    return nullptr;
}

void Drop(const CHandle& held) {
    std::lock_guard<std::mutex> guard(g_heldMutex);
    for (auto it = g_held.begin(); it != g_held.end(); ++it) {
        if (*it == held) {
            g_held.erase(it);
            g_heldCount.fetch_sub(1, std::memory_order_release);
            return;
        }
    }
}

CHandle Find(const std::string& path) {
    return FindHeld(path, nullptr);
}

bool IsStillNamed(const CHeldFolder& held) {
    struct stat st {};
    // By name: the lookup that the swap changes. "" is the root's path.
    const std::string& name = held.path.empty() ? std::string("/") : held.path;
    return platform::FstatAt(AT_FDCWD, name, &st, 0) == 0 && st.st_dev == held.device &&
           st.st_ino == held.inode;
}

}  // namespace HeldFolders

int CPosixSystemCalls::Open(const std::string& path, int flags, mode_t mode) {
    const CRoute route(path);
    return platform::OpenAt(route.Folder(), route.Name(), flags, mode);
}

ssize_t CPosixSystemCalls::Read(int fd, void* buffer, std::size_t count) {
    return platform::Read(fd, buffer, count);
}

ssize_t CPosixSystemCalls::Write(int fd, const void* buffer, std::size_t count) {
    return platform::Write(fd, buffer, count);
}

int CPosixSystemCalls::Fsync(int fd) {
    return platform::Fsync(fd);
}

int CPosixSystemCalls::Close(int fd) {
    return platform::Close(fd);
}

int CPosixSystemCalls::Rename(const std::string& from, const std::string& to, bool noReplace) {
    const CRoute source(from);
    const CRoute target(to);
    return platform::RenameAt(source.Folder(), source.Name(), target.Folder(), target.Name(),
                              noReplace);
}

int CPosixSystemCalls::Link(const std::string& from, const std::string& to) {
    const CRoute source(from);
    const CRoute target(to);
    return platform::LinkAt(source.Folder(), source.Name(), target.Folder(), target.Name());
}

int CPosixSystemCalls::Lstat(const std::string& path, struct stat* result) {
    const CRoute route(path);
    return platform::FstatAt(route.Folder(), route.Name(), result, AT_SYMLINK_NOFOLLOW);
}

int CPosixSystemCalls::Unlink(const std::string& path) {
    const CRoute route(path);
    return platform::UnlinkAt(route.Folder(), route.Name(), 0);
}

int CPosixSystemCalls::MakeDirectory(const std::string& path, mode_t mode) {
    const CRoute route(path);
    return platform::MakeDirectoryAt(route.Folder(), route.Name(), mode);
}

int CPosixSystemCalls::RemoveDirectory(const std::string& path) {
    const CRoute route(path);
    return platform::UnlinkAt(route.Folder(), route.Name(), AT_REMOVEDIR);
}

int CPosixSystemCalls::StatVfs(const std::string& path, struct statvfs* result) {
    const CRoute route(path);
    return platform::StatVfsAt(route.Folder(), route.Name(), result);
}

void CPosixSystemCalls::Sleep(int milliseconds) {
    platform::Sleep(milliseconds);
}

int CPosixSystemCalls::Flock(int fd, int operation) {
    return platform::Flock(fd, operation);
}

std::thread CPosixSystemCalls::StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

int CPosixSystemCalls::Stat(const std::string& path, struct stat* result) {
    const CRoute route(path);
    return platform::FstatAt(route.Folder(), route.Name(), result, 0);
}

int CPosixSystemCalls::Fstat(int fd, struct stat* result) {
    return platform::Fstat(fd, result);
}

int CPosixSystemCalls::Chmod(const std::string& path, mode_t mode) {
    const CRoute route(path);
    return platform::ChmodAt(route.Folder(), route.Name(), mode);
}

int CPosixSystemCalls::ListFolder(const std::string& path, std::vector<std::string>& names) {
    const CRoute route(path);
    return platform::ListFolderAt(route.Folder(), route.Name(), names);
}

int CPosixSystemCalls::Symlink(const std::string& target, const std::string& linkPath) {
    const CRoute route(linkPath);
    return platform::SymlinkAt(target, route.Folder(), route.Name());
}

int CPosixSystemCalls::ReadLink(const std::string& path, std::string& target) {
    const CRoute route(path);
    return platform::ReadLinkAt(route.Folder(), route.Name(), target);
}

int CPosixSystemCalls::RealPath(const std::string& path, std::string& resolved) {
    const CRoute route(path);
    return platform::RealPathAt(route.Folder(), route.Name(), resolved);
}

int CPosixSystemCalls::GetProcessId() {
    return platform::GetProcessId();
}

int CPosixSystemCalls::Fchmod(int fd, mode_t mode) {
    return platform::Fchmod(fd, mode);
}

uid_t CPosixSystemCalls::GetEffectiveUserId() {
    return platform::GetEffectiveUserId();
}

int CPosixSystemCalls::GetUserHome(uid_t user, std::string& home) {
    return platform::GetUserHome(user, home);
}

int CPosixSystemCalls::OpenAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    if (!IsLookedUpAsPath(dirFd, name))
        return platform::OpenAt(dirFd, name, flags, mode);
    const CRoute route(name);
    return platform::OpenAt(route.Folder(), route.Name(), flags, mode);
}

int CPosixSystemCalls::FstatAt(int dirFd, const std::string& name, struct stat* result, int flags) {
    if (!IsLookedUpAsPath(dirFd, name))
        return platform::FstatAt(dirFd, name, result, flags);
    const CRoute route(name);
    return platform::FstatAt(route.Folder(), route.Name(), result, flags);
}

int CPosixSystemCalls::Ftruncate(int fd, off_t length) {
    return platform::Ftruncate(fd, length);
}

ssize_t CPosixSystemCalls::ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
    return platform::ReadAt(fd, buffer, count, offset);
}

ssize_t CPosixSystemCalls::WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) {
    return platform::WriteAt(fd, buffer, count, offset);
}

int CPosixSystemCalls::MakeTemporaryFolder(std::string& pathTemplate) {
    return platform::MakeTemporaryFolder(pathTemplate);
}

ISystemCalls& SystemCalls() {
    ISystemCalls* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : RealCalls();
}

CScopedSystemCalls::CScopedSystemCalls(ISystemCalls& replacement)
    : m_previous(g_installed.exchange(&replacement, std::memory_order_acq_rel)) {}

CScopedSystemCalls::~CScopedSystemCalls() {
    g_installed.store(m_previous, std::memory_order_release);
}

void Sleep(int milliseconds) {
    SystemCalls().Sleep(milliseconds);
}

}  // namespace GT
