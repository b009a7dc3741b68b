// Recovery of a card after an operation that was cut short: a crash, a power
// cut, a card pulled out, or a failure whose undo failed too. Every operation
// that writes a card first records what it is about to do (CardIntent.h);
// from that record, the pad-information file and the names on the card, the
// interrupted import, delete, initialise or Convert All is rolled back or
// finished, so that every record matches its file, and what the operation
// left behind is removed.
//
// It runs when a card is selected and before every operation that changes a
// card, always while the caller holds the card's lock (LockCard), and an
// operation that fails half-way runs it to undo itself. It acts only on what
// a record proves this program left on this card: a staged name without a
// record (a foreign file, another card's pad-information file, a leftover of
// an earlier build) is left where it is. A record is itself a file on the
// card, so outside input: one whose names are not all the program's for its
// operation and pad (IsOwnIntent) is left where it is and the card stays
// writable; one of the program's is acted on only when the card holds
// exactly one of the states its operation's steps leave (else it is left,
// and no operation may begin until it goes), and every removal and rename
// recovery makes passes one gate that keeps the card's own files, whatever a
// record says. The states of each operation, and the step that settles each,
// are the tables of RecoveryStates.h.
#pragma once

#include <string>

#include "card/files/TargetDescriptor.h"

namespace KD {

struct CIntent;

struct CRecovery {
    // Every record matches what is on the card, as far as the operations'
    // records tell; false when a step that recovery needed failed (the card
    // is left as found from that step on, and nothing that may be a pad's
    // only copy is removed).
    bool consistent = true;
    // No record of an unfinished operation that fits the card remains, so a
    // new operation may begin.
    bool clean = true;
    // Something on the card was changed.
    bool changed = false;
    // The path of the first record of ours that could not be settled (it
    // stays on the card, and no operation may begin), for the user to see.
    std::string unsettled;
};

// The sample folder and, on the KD-770MX card, Convert All's folders.
[[nodiscard]] CRecovery RecoverCard(const CTargetDescriptor& descriptor,
                                    const std::string& volumeName);
// Only the sample folder: what import, delete and initialise leave.
[[nodiscard]] CRecovery RecoverSampleFolder(const CTargetDescriptor& descriptor,
                                            const std::string& volumeName);
// Only Convert All's folder swap on a KD-770MX card.
[[nodiscard]] CRecovery RecoverCardFolders(const std::string& volumeName);

// Tests only: while one lives, recovery acts on every record that parses,
// the program's own or not, so that the gate under every step it makes can
// be shown on its own.
class CScopedTrustEveryRecord {
public:
    CScopedTrustEveryRecord();
    ~CScopedTrustEveryRecord();
    CScopedTrustEveryRecord(const CScopedTrustEveryRecord&) = delete;
    CScopedTrustEveryRecord& operator=(const CScopedTrustEveryRecord&) = delete;
};

// Tests only: what the gate under every step of recovery says of one step,
// on a card as it stands and for a record (in the sample folder, or with
// `besideSamples` in the card's folder that holds SMPL and PTN): why it
// refuses the step, or "" when it lets it pass. So the gate can be shown to
// hold where a state table would wrongly ask for the step.
struct CRecoveryStep {
    enum EKind { REMOVE, RENAME, DELETE_FOLDER };
    EKind kind;
    std::string name;
    std::string to;  // a rename's
};
std::string RecoveryGateRefusal(const CTargetDescriptor& descriptor, const std::string& volumeName,
                                const CIntent& record, bool besideSamples,
                                const CRecoveryStep& step);

// Recovers the sample folder when it goes out of scope unless dismissed, so
// that an operation which has put files on the card leaves it as recovery
// would on every way out.
class CSampleFolderCleanup {
public:
    CSampleFolderCleanup(const CTargetDescriptor& descriptor, const std::string& volumeName)
        : m_descriptor(descriptor), m_volumeName(volumeName) {}
    ~CSampleFolderCleanup() {
        // The operation reports its own failure; what recovery cannot settle
        // here, the next operation's recovery refuses.
        if (m_armed)
            static_cast<void>(RecoverSampleFolder(m_descriptor, m_volumeName));
    }
    CSampleFolderCleanup(const CSampleFolderCleanup&) = delete;
    CSampleFolderCleanup& operator=(const CSampleFolderCleanup&) = delete;

    void Dismiss() { m_armed = false; }

private:
    CTargetDescriptor m_descriptor;
    std::string m_volumeName;
    bool m_armed = true;
};

}  // namespace KD
