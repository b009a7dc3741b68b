// Files that WriteFileAtomically stages (<name>.kd-save-<pid>) stay behind
// when their process is killed before the rename.
#pragma once

#include <string>

namespace GT {

// Removes the folder's staging files of processes that no longer run; the
// files of this process and of running ones are theirs and stay. Results are
// ignored: a file that stays is only a leftover.
void RemoveStagingLeftovers(const std::string& folder);

}  // namespace GT
