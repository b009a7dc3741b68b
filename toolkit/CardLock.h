// An exclusive lock on a card folder, so that one writer at a time changes a
// card: another holder in this process or in another one is refused until
// the lock is released. The folder itself is opened read-only: the lock needs
// no file of its own on the card and outlives the replacement by rename of
// any file inside the folder. The system releases it when the process ends,
// however it ends.
//
// While it is held, the folder is reached only through its descriptor: every
// call of the toolkit's file helpers on the folder's path or a path below it
// goes to the folder that was locked (Seams.h), even when the folder has been
// moved away or its card pulled and another card mounted at the same path
// meanwhile. The paths are compared as text: a path must be the lock's path
// followed by '/' and more (or nothing) to be routed. The lock's own path
// stands for the held folder itself ("."), which therefore cannot be renamed
// or removed by that path while it is held.
#pragma once

#include <memory>
#include <string>

namespace GT {

namespace HeldFolders {
struct CHeldFolder;
}

class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // One attempt, without waiting. False, with errno set, when the folder
    // cannot be opened (ENOENT: it has gone) or another holder has the lock
    // (EWOULDBLOCK; in this process also a holder of another folder under the
    // same path, which was moved away while held). A lock already held is
    // released first.
    [[nodiscard]] bool TryLock(const std::string& folder);
    // The folder is free for the next holder, here or in another process, as
    // soon as this returns.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // Whether the lock's path, looked up afresh, still names the folder it
    // holds (false when nothing is held).
    [[nodiscard]] bool StillNamed() const;

private:
    int m_fd = -1;
    std::shared_ptr<const HeldFolders::CHeldFolder> m_held;
};

// False when the path is that of a folder a CFolderLock of this process holds,
// or lies below it, and that folder's own path no longer names the held folder
// (another folder has taken the path, or nothing is there); true otherwise.
// Checked before each step that commits a change, so that an operation whose
// card was swapped under it fails instead of carrying on.
[[nodiscard]] bool IsStillTheHeldFolder(const std::string& path);

}  // namespace GT
