// The folders that CFolderLock holds, kept for the real system calls
// (Seams.cpp): a call on a path at or below a held folder's path is made
// relative to a descriptor of that folder, so that it reaches the folder that
// was locked even after another folder has taken its path (two cards with one
// label mount at one path, one after the other). Used by CardLock.cpp and
// Seams.cpp only.
#pragma once

#include <memory>
#include <string>

namespace GT {
namespace HeldFolders {

struct CHeldFolder;
using CHandle = std::shared_ptr<const CHeldFolder>;

// Routes the calls on `folder` (its trailing '/' dropped) and on the paths
// below it through a second descriptor of the folder open as lockFd, until
// Drop. Null, with errno set, when it cannot: EWOULDBLOCK when a folder is
// held under that path in this process already, else the error of opening
// the folder again.
[[nodiscard]] CHandle Hold(const std::string& folder, int lockFd);
void Drop(const CHandle& held);

// The held folder at or below whose path `path` lies (the deepest one); null
// when there is none.
[[nodiscard]] CHandle Find(const std::string& path);

// Whether the held folder's path, looked up by name and not routed, still
// names that folder (the same device and inode).
[[nodiscard]] bool IsStillNamed(const CHeldFolder& held);

}  // namespace HeldFolders
}  // namespace GT
