// Putting prepared files in place on a card so that it holds either its old
// state or its new one: a pad's old file and its record, or the new file and
// its record, never a mix and never neither.
//
// Everything new is first written under temporary names in the card's sample
// folder and synced. Run then, in order, renames the files to be replaced
// aside, renames the new files to their names and replaces the card's
// pad-information file by the prepared one (the only step after which the
// card shows its new state). A failure undoes the renames already made, in
// reverse order. Finish removes what was set aside and syncs the folder.
#pragma once

#include <string>
#include <vector>

namespace KD {

class CCardCommit {
public:
    explicit CCardCommit(const std::string& sampleFolder);
    CCardCommit(const CCardCommit&) = delete;
    CCardCommit& operator=(const CCardCommit&) = delete;

    // A file that the new state no longer has under its name.
    void SetAside(const std::string& path);
    // A prepared file that takes the given name (which must be free once the
    // files set aside have moved).
    void Rename(const std::string& from, const std::string& to);
    // The prepared pad-information file that replaces the card's.
    void ReplaceInformationFile(const std::string& prepared, const std::string& target);
    // A file removed once the new state is in place (results ignored).
    void RemoveAfterwards(const std::string& path);

    // True when the new state is in place. On false the card holds its old
    // state again, unless an undo failed too (IsRestored false): then the
    // files set aside are kept under their temporary names, never removed.
    bool Run();
    bool IsRestored() const { return m_restored; }
    // After a successful Run: removes the files set aside and those listed
    // for removal, then syncs the folder. Results are ignored: the card
    // already shows its new state.
    void Finish();

private:
    struct CMove {
        std::string from;
        std::string to;
    };

    std::string FreeAsideName() const;

    std::string m_folder;
    std::vector<std::string> m_asideSources;
    std::vector<CMove> m_renames;
    std::string m_preparedInformation;
    std::string m_information;
    std::vector<std::string> m_removeAfterwards;
    std::vector<std::string> m_asideNames;
    bool m_restored = true;
};

}  // namespace KD
