#include "toolkit/CardLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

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
    if (calls.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    // Closing the only descriptor of the open folder releases its lock.
    SystemCalls().Close(m_fd);
    m_fd = -1;
}

}  // namespace GT
