// Putting prepared files in place on a card so that it holds either its old
// state or its new one: a pad's old file and its record, or the new file and
// its record, never a mix and never neither.
//
// Everything new is first written under temporary names in the card's sample
// folder and synced. Run then, in order, renames the pad's files aside
// (SetAsideName), renames the new files to their names and replaces the
// card's pad-information file by the prepared one (the only step after which
// the card shows its new state); then it removes what was set aside. Each
// rename is synced under its new name before the next step. When a step
// fails, card recovery (CardRecovery.h) decides from the names on the card
// what has taken effect and rolls the card back; a failure after the
// pad-information file was replaced leaves the new state.
#pragma once

#include <string>
#include <vector>

#include "card/files/TargetDescriptor.h"

namespace KD {

class CCardCommit {
public:
    enum EOutcome {
        DONE,            // the new state is in place and on the card
        FAILED_OLD,      // the card holds its old state again
        FAILED_NEW,      // the card holds the new state, not known to be on the disk
        FAILED_UNKNOWN,  // recovery could not finish: read the card to know
    };

    CCardCommit(const CTargetDescriptor& descriptor, const std::string& volumeName);
    CCardCommit(const CCardCommit&) = delete;
    CCardCommit& operator=(const CCardCommit&) = delete;

    // A file of the pad that the new state no longer has under its name.
    void SetAside(const std::string& path);
    // A prepared file that takes the given name (which must be free once the
    // files set aside have moved).
    void Rename(const std::string& from, const std::string& to);
    // The prepared pad-information file that replaces the card's.
    void ReplaceInformationFile(const std::string& prepared, const std::string& target);

    [[nodiscard]] EOutcome Run();

private:
    struct CMove {
        std::string from;
        std::string to;
    };

    CTargetDescriptor m_descriptor;
    std::string m_volumeName;
    std::string m_folder;
    std::vector<std::string> m_asideSources;
    std::vector<CMove> m_renames;
    std::string m_preparedInformation;
    std::string m_information;
};

}  // namespace KD
