// Changing one pad of a card so that the card holds either its old state or
// its new one: the pad's old files and its record, or the new files and the
// new record, never a mix and never neither.
//
// Record lists the sample folder, picks free names for everything it will
// stage and writes the intent record (CardIntent.h) to the card, synced,
// before anything else: from then on recovery can tell every staged name as
// this change's own. The caller then writes the new files under CopyPaths()
// and the new pad-information file under PreparedPath(), each synced. Run
// renames the pad's files aside, renames the new files to their names and
// replaces the card's pad-information file by the prepared one (the only
// step after which the card shows its new state); then it removes what was
// set aside and the record. Each rename is synced under its new name before
// the next step. When a step fails, or the card's path no longer reaches the
// locked card, recovery (CardRecovery.h) rolls the card back from what the
// record and the names on the card tell; a failure after the pad-information
// file was replaced leaves the new state.
#pragma once

#include <string>
#include <vector>

#include "card/commit/CardIntent.h"
#include "card/files/Model.h"

namespace KD {

class CPadChange {
public:
    enum EOutcome {
        DONE,            // the new state is in place and on the card
        FAILED_OLD,      // the card holds its old state again
        FAILED_NEW,      // the card holds the new state, not known to be on the disk
        FAILED_UNKNOWN,  // recovery could not finish: read the card to know
    };

    // A change of a pad of the model's card, as the model read it (it names
    // the pad's files, and its pad-information bytes are what the change
    // starts from). The operation's name goes into the record.
    CPadChange(const CModel& model, int bank, int pad, const std::string& operation);
    CPadChange(const CPadChange&) = delete;
    CPadChange& operator=(const CPadChange&) = delete;

    // Plans the change into the changed model's record (whose files the local
    // copies become: one, or a first-generation pad's L and R) and records it
    // on the card. False, with nothing left on the card, when the folder
    // cannot be listed or the record cannot be written.
    [[nodiscard]] bool Record(const CModel& changed, const std::vector<std::string>& localCopies);
    // Where local copy i goes on the card.
    const std::vector<std::string>& CopyPaths() const { return m_copyPaths; }
    // Where the changed model's pad-information file goes on the card.
    const std::string& PreparedPath() const { return m_preparedPath; }

    [[nodiscard]] EOutcome Run();
    // After FAILED_UNKNOWN: the record that recovery could not settle ("" when
    // it settled, or the card could no longer be reached).
    const std::string& UnsettledRecord() const { return m_unsettled; }

private:
    EOutcome RollBack();

    CModel m_model;
    int m_bank;
    int m_pad;
    std::string m_folder;
    std::string m_information;
    CIntent m_intent;
    std::string m_intentPath;
    std::vector<std::string> m_copyPaths;
    std::string m_preparedPath;
    std::string m_unsettled;
};

}  // namespace KD
