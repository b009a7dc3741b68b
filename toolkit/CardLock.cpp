#include "toolkit/CardLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "toolkit/HeldFolders.h"
#include "toolkit/Seams.h"

namespace GT {

CFolderLock::~CFolderLock() {
    Release();
}

bool CFolderLock::TryLock(const std::string& folder) {
    Release();
    ISystemCalls& calls = SystemCalls();
    const int fd = calls.Open(folder, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return false;
    if (calls.Flock(fd, LOCK_EX | LOCK_NB) == 0)
        m_held = HeldFolders::Hold(folder, fd);
    if (!m_held) {
        const int error = errno;
        calls.Close(fd);
        errno = error;
        return false;
    }
    m_fd = fd;
    return true;
}

void CFolderLock::Release() {
    if (m_fd < 0)
        return;
    // The paths lead by name again before another writer may have the folder.
    HeldFolders::Drop(m_held);
    m_held.reset();
    // Unlocked before it is closed: the lock belongs to the open folder, which
    // outlives this descriptor while anything else still refers to it (a child
    // between fork and exec, a reader of /proc/<pid>/fd), and would refuse
    // the next holder meanwhile.
    ISystemCalls& calls = SystemCalls();
    calls.Flock(m_fd, LOCK_UN);
    calls.Close(m_fd);
    m_fd = -1;
}

bool CFolderLock::StillNamed() const {
    return m_held && HeldFolders::IsStillNamed(*m_held);
}

bool IsStillTheHeldFolder(const std::string& path) {
    const HeldFolders::CHandle held = HeldFolders::Find(path);
    return !held || HeldFolders::IsStillNamed(*held);
}

}  // namespace GT
