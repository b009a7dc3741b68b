/*
 * Turns a row of the pad table into what each of the record's names should hold, and tests a
 * listed folder against it. PadState builds the map from name to expectation; Matches finds each
 * name's entry and passes it to Holds, and one failure rejects the state. The caller chooses the
 * row, k and both.
 */
#include "card/commit/RecoveryStates.h"

namespace KD {
namespace recovery {

bool Holds(const CListing& listing, const CEntry* e, const CExpect& x) {
    switch (x.has) {
        case NOTHING:
            return !e;
        case WRITTEN:
            // Comparing sizes first rejects a file of the wrong length before its mark has to be
            // worked out.
            return e && e->IsFile() && e->size == x.mark.size && listing.Mark(e) == x.mark;
        case WRITING:
            return !e || (e->IsFile() && e->size <= x.mark.size);
        case SIZED:
            return e && (e->IsFile() || e->IsLink()) && e->size == x.size;
        case MAYBE_SIZED:
            return !e || ((e->IsFile() || e->IsLink()) && e->size == x.size);
        case FOLDER_ANY:
            return e && e->IsFolder();
        case FOLDER_MAYBE:
            return !e || e->IsFolder();
    }
    return false;
}

bool Matches(const CListing& listing, const CState& state, const CNames& held) {
    for (const auto& name : state) {
        bool ambiguous = false;
        const CEntry* e = listing.Find(name.first, &held, &ambiguous);
        // Find returns null for an ambiguous name too, which would otherwise pass as NOTHING or a
        // MAYBE kind.
        if (ambiguous || !Holds(listing, e, name.second))
            return false;
    }
    return true;
}

// True when the row's expectations depend on k; for other rows PadState ignores k and both.
bool IsProgressive(const CPadRow& row) {
    return row.copies == C_WRITING_K || row.copies == C_PLACING_K ||
           row.asides == A_SETTING_ASIDE_K;
}

CState PadState(const CIntent& x, const std::string& information, const CPadRow& row, std::size_t k,
                bool both) {
    CState state;
    // I_GONE needs no branch below, as a fresh entry already means NOTHING.
    CExpect& i = state[information];
    if (row.information == I_BASE)
        i = x.base.present ? CExpect{WRITTEN, x.base, 0} : CExpect{NOTHING, {}, 0};
    else if (row.information == I_NEW)
        i = CExpect{WRITTEN, x.preparedMark, 0};
    if (!x.prepared.empty()) {
        const EHas has = row.prepared == P_WRITTEN   ? WRITTEN
                         : row.prepared == P_WRITING ? WRITING
                                                     : NOTHING;
        state[x.prepared] = CExpect{has, x.preparedMark, 0};
    }
    // The pad's files first: a copy's pad name that is one of them holds the
    // file found there until it is set aside.
    for (std::size_t j = 0; j < x.asides.size(); ++j) {
        const CIntent::CAside& aside = x.asides[j];
        EHas original = NOTHING;
        EHas waiting = SIZED;
        switch (row.asides) {
            case A_HOME:
                // A set-aside name may stay beside its original after a
                // rollback (FAT: both entries on one file's clusters).
                original = SIZED;
                waiting = MAYBE_SIZED;
                break;
            case A_SETTING_ASIDE_K:
                original = j < k ? NOTHING : SIZED;
                // With three files, k = 1 and both set, file 0 is only under its set-aside name,
                // file 1 under both names, and file 2 at home, perhaps with a set-aside name
                // beside it.
                waiting = j < k || (j == k && both) ? SIZED : MAYBE_SIZED;
                break;
            case A_AWAY:
                break;
            case A_REMOVING:
                // The removals do not depend on one another: any may be made.
                waiting = MAYBE_SIZED;
                break;
        }
        state[aside.original] = CExpect{original, {}, aside.size};
        state[aside.aside] = CExpect{waiting, {}, aside.size};
    }
    for (std::size_t c = 0; c < x.copies.size(); ++c) {
        const CIntent::CCopy& copy = x.copies[c];
        EHas staged = NOTHING;
        bool placed = false;
        switch (row.copies) {
            case C_NOTHING:
                break;
            case C_WRITING_K:
                staged = c < k ? WRITTEN : c == k ? WRITING : NOTHING;
                break;
            case C_WRITTEN:
                staged = WRITTEN;
                break;
            case C_PLACING_K:
                placed = c < k || (c == k && both);
                // The copy under way keeps its staged name whether or not its target exists yet:
                // with k = 1, copy 0 is only at its target and copy 1 is still staged.
                staged = c < k ? NOTHING : WRITTEN;
                break;
            case C_PLACED:
                placed = true;
                break;
        }
        state[copy.name] = CExpect{staged, copy.mark, 0};
        // A target that is also a pad's file still at home keeps its SIZED expectation; NOTHING
        // here would reject a folder whose original has not moved yet.
        const bool sized = state.count(copy.target) != 0 && state.at(copy.target).has == SIZED;
        if (placed)
            state[copy.target] = CExpect{WRITTEN, copy.mark, 0};
        else if (!sized)
            state[copy.target] = CExpect{NOTHING, {}, 0};
    }
    return state;
}

}  // namespace recovery
}  // namespace KD
