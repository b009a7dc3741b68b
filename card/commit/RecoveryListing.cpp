/*
 * Takes the last part of a path, and resolves real paths to check that a folder lies just where
 * its relative path says below the card.
 */
#include "card/commit/RecoveryListing.h"

#include "toolkit/Seams.h"

namespace KD {
namespace recovery {

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool InsideTheCard(const std::string& volumeName, const std::string& relative) {
    GT::ISystemCalls& calls = GT::SystemCalls();
    std::string volume;
    std::string folder;
    if (calls.RealPath(volumeName, volume) != 0 ||
        calls.RealPath(volumeName + relative, folder) != 0)
        return false;
    // A root volume resolves to "/" and relative brings its own slash, so "/A" must be compared
    // with "/A", not "//A".
    const std::string prefix = volume == "/" ? std::string() : volume;
    return folder.size() == prefix.size() + relative.size() &&
           folder.compare(0, prefix.size(), prefix) == 0 &&
           SameCardName(folder.substr(prefix.size()), relative);
}

}  // namespace recovery
}  // namespace KD
