// An exclusive lock on a card folder, so that one writer at a time changes a
// card: another holder in this process or in another one is refused until
// the lock is released. The folder itself is opened read-only: the lock needs
// no file of its own on the card and outlives the replacement by rename of
// any file inside the folder. The system releases it when the process ends,
// however it ends.
#pragma once

#include <string>

namespace GT {

class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // One attempt, without waiting. False, with errno set, when the folder
    // cannot be opened (ENOENT: it has gone) or another holder has the lock
    // (EWOULDBLOCK). A lock already held is released first.
    [[nodiscard]] bool TryLock(const std::string& folder);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace GT
