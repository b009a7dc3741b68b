// Copy, move and delete of files and whole folder trees in one call.
//
// The walks never follow symbolic links (a link is copied, moved or removed as
// a link) and never delete across a mount point. They are silent: failures
// are results, nothing is shown and nothing goes to a wastebasket.
#pragma once

#include <string>
#include <vector>

namespace GT {

class CFileOperation {
public:
    enum Function : unsigned { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3 };

    // Copy and move pair each source with the target of the same index (a
    // target is the new name, not a folder to put the source into); delete
    // uses the sources only. The title is kept for callers that show one.
    CFileOperation(const std::vector<std::string>& sources, const std::vector<std::string>& targets,
                   const std::string& title);
    virtual ~CFileOperation();
    CFileOperation(const CFileOperation&) = delete;
    CFileOperation& operator=(const CFileOperation&) = delete;

    // Runs the function over every source; true when every item succeeded.
    // Refused as a whole (nothing touched): an empty path, the root or a mount
    // point to delete or to copy or move onto; a copy or move between two
    // folders of which one lies inside the other; unequal list lengths.
    // Copying onto an existing folder merges into it, replacing files; a copy
    // that fails removes the target it had created. May run more than once.
    [[nodiscard]] bool Execute(unsigned function);

    const std::string& GetTitle() const { return m_title; }

private:
    std::vector<std::string> m_sources;
    std::vector<std::string> m_targets;
    std::string m_title;
};

}  // namespace GT
