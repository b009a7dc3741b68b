// The states an interrupted operation's own steps leave, one table per kind
// of operation in the order the operation passes them, each row with the
// step that settles it, and what a record's names hold in each. Recovery's
// own; no other part of the program uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "card/commit/CardIntent.h"
#include "card/commit/RecoveryListing.h"

namespace KD {
namespace recovery {

// ---------------------------------------------------------------------------
// What one name of a record holds in a state.

enum EHas : unsigned char {
    NOTHING,       // no entry under the name
    WRITTEN,       // a regular file with the record's mark for it
    WRITING,       // nothing yet, or a regular file no longer than the record's (a write cut off)
    SIZED,         // a file or a link of the record's size for it (a pad's file as it was found)
    MAYBE_SIZED,   // nothing, or that (a set-aside name kept beside its original on FAT)
    FOLDER_ANY,    // a folder, whatever it holds
    FOLDER_MAYBE,  // a folder or nothing
};

struct CExpect {
    EHas has = NOTHING;
    CFileMark mark;
    std::uint64_t size = 0;
};

bool Holds(const CListing& listing, const CEntry* e, const CExpect& x);

using CState = std::map<std::string, CExpect, CSpellingLess>;  // by the record's names

bool Matches(const CListing& listing, const CState& state, const CNames& held);

// ---------------------------------------------------------------------------
// The states of a pad's change, in its step order, and the step that settles
// each. Columns: what I, P, the copies (C and F) and the pad's files (E and
// A) hold. "Item k" counts the copies or files of the row's step: those
// before k are done, k is under way (not begun, or under both names after a
// rename cut short), those after it not begun.

enum EInformation { I_BASE, I_NEW, I_GONE };
enum EPrepared { P_NOTHING, P_WRITING, P_WRITTEN };
enum ECopies { C_NOTHING, C_WRITING_K, C_WRITTEN, C_PLACING_K, C_PLACED };
enum EAsides { A_HOME, A_SETTING_ASIDE_K, A_AWAY, A_REMOVING };
enum ESettle { ROLL_BACK, FINISH };

struct CPadRow {
    const char* state;
    EInformation information;
    EPrepared prepared;
    ECopies copies;
    EAsides asides;
    ESettle settle;
};

// clang-format off
inline constexpr CPadRow kPadRows[] = {
    // state                                  I       P          copies       pad's files         step
    {"the record alone",                      I_BASE, P_NOTHING, C_NOTHING,   A_HOME,             ROLL_BACK},
    {"the copies being written",              I_BASE, P_NOTHING, C_WRITING_K, A_HOME,             ROLL_BACK},
    {"the prepared file being written",       I_BASE, P_WRITING, C_WRITTEN,   A_HOME,             ROLL_BACK},
    {"the pad's files being set aside",       I_BASE, P_WRITTEN, C_WRITTEN,   A_SETTING_ASIDE_K,  ROLL_BACK},
    {"the copies being placed",               I_BASE, P_WRITTEN, C_PLACING_K, A_AWAY,             ROLL_BACK},
    {"the card's file gone, the prepared one whole", I_GONE, P_WRITTEN, C_PLACED, A_AWAY,         FINISH},
    {"the prepared file in place and under its own name", I_NEW, P_WRITTEN, C_PLACED, A_AWAY,     FINISH},
    {"the prepared file in place",            I_NEW,  P_NOTHING, C_PLACED,    A_AWAY,             FINISH},
    {"the set-aside files being removed",     I_NEW,  P_NOTHING, C_PLACED,    A_REMOVING,         FINISH},
};
// clang-format on

bool IsProgressive(const CPadRow& row);

// What the record's names hold in a row's state, item k under way (`both`:
// under both its names).
CState PadState(const CIntent& x, const std::string& information, const CPadRow& row, std::size_t k,
                bool both);

// ---------------------------------------------------------------------------
// The states of Convert All in the card's folder, in its step order.
// Columns: what SMPL, SS, OS, SP, PTN and OP hold (the pad-information file
// in SMPL, SS and OS: the card's as the conversion found it, the converted
// one, the all-default one the road in place passes through).

enum EFolder : unsigned char {
    F_NOTHING,
    F_ANY,            // a folder, whatever it holds
    F_MAYBE,          // a folder or nothing
    F_WRITING,        // a folder whose pad-information file is not written yet, or cut off
    F_BASE,           // a folder with the card's pad-information file as found
    F_CONVERTED,      // a folder with the converted pad-information file
    F_LOSING_BASE,    // F_BASE, or empty: its last file gone
    F_IN_PLACE,       // SMPL on the road in place: found, all-default (over a longer one,
                      // perhaps not yet cut to its size) or converted
    F_IN_PLACE_HALF,  // SMPL that lost its file in a replace cut half-way
};

enum EConversionStep {
    C_DROP,               // only the record goes
    C_UNSTAGE,            // the old samples back, the staged folders go
    C_SWAP_IN,            // the new patterns in, the old folders go
    C_SETTLE_FILE,        // the in-place road's staging file: made the card's, or removed
    C_UNSTAGE_PATTERNS,   // the staged patterns go
    C_PUT_BACK_PATTERNS,  // the old patterns back
};

struct CConversionRow {
    const char* state;
    EFolder samples, stagedSamples, oldSamples, stagedPatterns, patterns, oldPatterns;
    EConversionStep step;
};

// clang-format off
inline constexpr CConversionRow kConversionRows[] = {
    // state                                   SMPL         SS           OS             SP         PTN        OP         step
    {"the record alone",                       F_BASE,      F_NOTHING,   F_NOTHING,     F_NOTHING, F_MAYBE,   F_NOTHING, C_DROP},
    {"the samples being staged",               F_BASE,      F_WRITING,   F_NOTHING,     F_NOTHING, F_MAYBE,   F_NOTHING, C_UNSTAGE},
    {"the patterns being staged",              F_BASE,      F_CONVERTED, F_NOTHING,     F_ANY,     F_MAYBE,   F_NOTHING, C_UNSTAGE},
    {"the old samples set aside",              F_NOTHING,   F_CONVERTED, F_BASE,        F_ANY,     F_MAYBE,   F_NOTHING, C_UNSTAGE},
    {"the new samples in place",               F_CONVERTED, F_NOTHING,   F_BASE,        F_ANY,     F_MAYBE,   F_NOTHING, C_SWAP_IN},
    {"the old patterns set aside",             F_CONVERTED, F_NOTHING,   F_BASE,        F_ANY,     F_NOTHING, F_ANY,     C_SWAP_IN},
    {"the new patterns in place",              F_CONVERTED, F_NOTHING,   F_BASE,        F_NOTHING, F_ANY,     F_MAYBE,   C_SWAP_IN},
    {"the old samples being removed",          F_CONVERTED, F_NOTHING,   F_LOSING_BASE, F_NOTHING, F_ANY,     F_MAYBE,   C_SWAP_IN},
    {"in place, the card's file being written", F_IN_PLACE, F_NOTHING,   F_NOTHING,     F_NOTHING, F_MAYBE,   F_NOTHING, C_SETTLE_FILE},
    {"in place, the card's file replaced half-way", F_IN_PLACE_HALF, F_NOTHING, F_NOTHING, F_NOTHING, F_MAYBE, F_NOTHING, C_SETTLE_FILE},
    {"in place, the patterns being staged",    F_CONVERTED, F_NOTHING,   F_NOTHING,     F_ANY,     F_MAYBE,   F_NOTHING, C_UNSTAGE_PATTERNS},
    {"in place, the old patterns set aside",   F_CONVERTED, F_NOTHING,   F_NOTHING,     F_ANY,     F_NOTHING, F_ANY,     C_SWAP_IN},
    {"in place, the new patterns in place",    F_CONVERTED, F_NOTHING,   F_NOTHING,     F_NOTHING, F_ANY,     F_MAYBE,   C_SWAP_IN},
    {"in place, the old patterns alone",       F_CONVERTED, F_NOTHING,   F_NOTHING,     F_NOTHING, F_NOTHING, F_ANY,     C_PUT_BACK_PATTERNS},
};
// clang-format on

}  // namespace recovery
}  // namespace KD
