#include "toolkit/StagingLeftovers.h"

#include <sys/stat.h>

#include <vector>

#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

namespace GT {

namespace {

// The process id after the staging suffix, or "" when the name is not a
// staging file's.
std::string StagingProcess(const std::string& name) {
    const std::size_t at = name.rfind(kStagingSuffix);
    if (at == std::string::npos || at == 0)
        return std::string();
    const std::string pid = name.substr(at + std::string(kStagingSuffix).size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return pid;
}

}  // namespace

void RemoveStagingLeftovers(const std::string& folder) {
    std::vector<std::string> files;
    if (!ListDirectory(folder, nullptr, &files))
        return;
    const std::string own = StagingProcess(StagingPath("x"));
    for (const std::string& file : files) {
        const std::string pid = StagingProcess(CPathParts(file, '/').GetFileName());
        if (pid.empty() || pid == own)
            continue;
        struct stat st {};
        if (SystemCalls().Lstat("/proc/" + pid, &st) == 0)
            continue;  // still running: its file is in use
        static_cast<void>(RemoveFile(file));
    }
}

}  // namespace GT
