// What an interrupted card operation can leave, and what recovery does.
//
// Recovery acts on an operation's record (CardIntent.h) only when the card
// holds exactly one of the states that the operation's own steps leave: every
// name the record holds present or absent as that state has it, with the
// size and digest the record gives it. The states of each kind of operation
// are the rows of one table below (kPadRows, kConversionRows), in the order
// the operation passes them, each with the step that settles it: rolled back
// (the card keeps its old state) or finished (the card takes the new one).
// Rolling back undoes the steps made, the last first, and finishing makes the
// steps that remain, so that a recovery cut off itself leaves a state of the
// same table again. A record that fits no row is left as it is, and the card
// is not written until it goes (its path is the cause the user sees).
//
// A pad's change (import, the first-generation import, delete, initialise),
// in the sample folder S. Names: I the card's pad-information file, X the
// record, P the prepared pad-information file (an initialise's is I's
// staging name "PAD_INFO.BIN.kd-save-<pid>"), C each staged copy of a new
// sample file (a first-generation stereo pad has two) and F the pad file it
// becomes, E each file of the pad as the operation found it (its .WAV and
// .AIF in any case; a first-generation pad's L and R) and A the name it waits
// under (SetAsideName). Every step is synced before the next one starts:
//   X written; each C written; P written; each E renamed to its A; each C
//   renamed to its F; P renamed over I (the card now holds the new state);
//   each A removed; X removed.
// A rename on FAT or exFAT cut off by a power cut may leave a file under both
// names, or (a rename over a file) the old file gone before the new one took
// its name: those states are rows too.
//
// Convert All, in the card's folder K (which holds SMPL and PTN): SS and SP
// the staged sample and pattern folders, OS and OP the old ones. When the
// card holds both the old and the new folders:
//   X written; SS made and filled, its PAD_INFO.BIN last; SP made and filled;
//   SMPL renamed to OS; SS renamed to SMPL; PTN renamed to OP; SP renamed to
//   PTN; OP deleted; OS deleted, its PAD_INFO.BIN last (until then it says
//   that the samples beside it are new); X removed.
// On a card too full for that, in place: SMPL's PAD_INFO.BIN replaced by an
// all-default one, the old pad files removed, the new ones copied, the
// converted PAD_INFO.BIN last (both written through the staging name
// "PAD_INFO.BIN.kd-save-<pid>" when there is room for it); then the patterns
// staged and swapped as above (SP, PTN to OP, SP to PTN, OP deleted), or
// replaced file by file. Cut off there, the card is empty or converted and
// matches its file, and the pad files left are orphans.
//
// Recovery acts only inside the card: the card's folder as picked is resolved
// once, a folder reached through a symbolic link below it leads outside the
// card (its records are left, and the card is not written), and no link is
// followed; the only link it removes or renames is a pad's file that the
// record's operation set aside, which goes as the operation's other set-aside
// files go. Every removal and rename passes one gate (CGuard) that
// keeps the card's own files whatever the record says: the files that the
// card's pad-information file names when recovery starts, that file itself,
// SMPL, PTN, and every folder and file beside them that is not Convert All's.
//
// Nothing else is evidence. A pad file that I does not name, a record of I
// whose file is missing, and the program's names without a record are left
// as they are: I may be damaged, reset or another card's, and a file it does
// not name may be a musician's only copy of a sample.
#include "card/commit/CardRecovery.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/files/Model.h"
#include "toolkit/Diagnostics.h"
#include "toolkit/FileSystem.h"
#include "toolkit/FolderEntries.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

namespace KD {

namespace {

std::atomic<int>& TrustedScopes() {
    static std::atomic<int> scopes{0};
    return scopes;
}

bool TrustsEveryRecord() {
    return TrustedScopes().load() > 0;
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// A folder as listed once, kept current by the steps that change it.

struct CEntry : GT::CFolderEntry {
    bool IsFile() const { return kind == FILE; }
    bool IsFolder() const { return kind == FOLDER; }
    bool IsLink() const { return kind == LINK; }
    mutable bool marked = false;
    mutable CFileMark mark;  // of a regular file, once read
};

using CNames = std::set<std::string, CSpellingLess>;  // a record's names, as it spells them

class CListing {
public:
    bool Read(const std::string& folder) {
        m_folder = folder;
        m_entries.clear();
        m_byName.clear();
        std::vector<GT::CFolderEntry> entries;
        if (!GT::ListFolderEntries(folder, &entries))
            return false;
        for (GT::CFolderEntry& entry : entries) {
            m_entries.emplace_back();
            static_cast<GT::CFolderEntry&>(m_entries.back()) = std::move(entry);
            Index(&m_entries.back());
        }
        return true;
    }
    bool Reread() { return Read(m_folder); }

    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // The entry a name stands for, found as the card finds names: the entry
    // of that very name, else the one entry whose name is the same without
    // regard to case and is none of the other names `held` (the names one
    // record holds, which a folder that tells case apart may hold side by
    // side). Null when there is none; `ambiguous` when there are several.
    const CEntry* Find(const std::string& name, const CNames* held = nullptr,
                       bool* ambiguous = nullptr) const {
        if (m_byName.count(name) == 0)
            return nullptr;
        const CEntry* other = nullptr;
        int others = 0;
        for (const CEntry* entry : m_byName.at(name)) {
            if (SameSpelling(entry->name, name))
                return entry;
            if (!held || held->count(entry->name) == 0) {
                other = entry;
                ++others;
            }
        }
        if (others > 1 && ambiguous)
            *ambiguous = true;
        return others == 1 ? other : nullptr;
    }
    // Whether a new entry of the name would meet an entry there: one of that
    // very name, or one of the same name without regard to case that is none
    // of the names `held` (a folder that tells case apart holds those side by
    // side).
    bool Taken(const std::string& name, const CNames* held = nullptr) const {
        if (m_byName.count(name) == 0)
            return false;
        for (const CEntry* entry : m_byName.at(name)) {
            if (SameSpelling(entry->name, name) || !held || held->count(entry->name) == 0)
                return true;
        }
        return false;
    }
    bool Empty() const { return m_byName.empty(); }

    // The regular files and links under a record's name, in name order.
    std::vector<const CEntry*> Records() const {
        std::vector<const CEntry*> records;
        for (const CEntry& entry : m_entries) {
            if (IsIntentName(entry.name))
                records.push_back(&entry);
        }
        return records;
    }

    CFileMark Mark(const CEntry* entry) const {
        if (!entry || !entry->IsFile())
            return CFileMark();
        if (!entry->marked) {
            entry->mark = CFileMark::OfFile(Path(entry->name));
            entry->marked = true;
        }
        return entry->mark;
    }

    void Renamed(const CEntry* entry, const std::string& to) {
        CEntry* changed = Unindex(entry);
        changed->name = to;
        Index(changed);
    }
    void Removed(const CEntry* entry) { static_cast<void>(Unindex(entry)); }

private:
    void Index(CEntry* entry) { m_byName[entry->name].push_back(entry); }
    CEntry* Unindex(const CEntry* listed) {
        std::vector<CEntry*>& same = m_byName[listed->name];
        CEntry* found = nullptr;
        for (std::size_t i = 0; i < same.size(); ++i) {
            if (same[i] == listed) {
                found = same[i];
                same.erase(same.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (same.empty())
            m_byName.erase(listed->name);
        return found;
    }

    std::string m_folder;
    std::deque<CEntry> m_entries;  // stable addresses; removed ones stay, unindexed
    // Entries by name, as the card compares names.
    std::unordered_map<std::string, std::vector<CEntry*>, CCardNameHash, CCardNameEqual> m_byName;
};

CRecovery Combine(const CRecovery& a, const CRecovery& b) {
    CRecovery both;
    both.consistent = a.consistent && b.consistent;
    both.clean = a.clean && b.clean;
    both.changed = a.changed || b.changed;
    both.unsettled = a.unsettled.empty() ? b.unsettled : a.unsettled;
    return both;
}

// Whether a folder below the card's folder as picked is reached without a
// symbolic link on the way: a link would lead outside the card.
bool InsideTheCard(const std::string& volumeName, const std::string& relative) {
    GT::ISystemCalls& calls = GT::SystemCalls();
    std::string volume;
    std::string folder;
    if (calls.RealPath(volumeName, volume) != 0 ||
        calls.RealPath(volumeName + relative, folder) != 0)
        return false;
    const std::string prefix = volume == "/" ? std::string() : volume;
    return folder.size() == prefix.size() + relative.size() &&
           folder.compare(0, prefix.size(), prefix) == 0 &&
           SameCardName(folder.substr(prefix.size()), relative);
}

// The files that the card's pad-information file names when recovery starts;
// every pad's own files when it is missing, not a regular file or cannot be
// read, since what it names is then unknown. Fixed before any step, so that
// no record's step makes a file the card names unprotected for the next.
class CNamedFiles {
public:
    CNamedFiles() = default;
    CNamedFiles(const CTargetDescriptor& descriptor, const CListing& listing,
                const std::string& information) {
        const CEntry* found = listing.Find(information);
        const boost::shared_ptr<CModel> model =
            found && found->IsFile() ? LoadModelFile(descriptor, listing.Path(found->name))
                                     : boost::shared_ptr<CModel>();
        const int perBank = descriptor.GetPadsPerBank();
        for (int index = 0; index < descriptor.GetPadCount(); ++index) {
            if (!model) {
                for (const std::string& own : PadFileNames(descriptor, index))
                    Add(own);
                continue;
            }
            const CPadRecord& record = model->records.at(static_cast<std::size_t>(index));
            if (!descriptor.HasSample(record))
                continue;
            const bool stereoFiles = descriptor.GetType() != kCardKd770mx && record.stereo;
            for (int channel = 0; channel < (stereoFiles ? 2 : 1); ++channel) {
                Add(NameOf(descriptor.GetSampleFilePath(index / perBank, index % perBank, channel,
                                                        record)));
            }
        }
    }

    bool Names(const std::string& name) const { return m_names.count(name) != 0; }

    // Whether a file that the card names under the name (as it names it: a
    // folder that tells case apart may hold the name in another case beside
    // it) is missing from the folder.
    bool NamedIsMissing(const CListing& listing, const CNames& held,
                        const std::string& name) const {
        if (m_names.count(name) == 0)
            return false;
        for (const std::string& named : m_names.at(name)) {
            if (!listing.Taken(named, &held))
                return true;
        }
        return false;
    }

private:
    void Add(const std::string& name) { m_names[name].push_back(name); }

    // Each name as the card compares names, with the spellings it is named by.
    std::unordered_map<std::string, std::vector<std::string>, CCardNameHash, CCardNameEqual>
        m_names;
};

// The names of the original that a set-aside name may stand for (none when
// it is not one): the set-aside prefix, a '.', the name, perhaps a free-name
// suffix.
std::vector<std::string> SetAsideOriginals(const std::string& name) {
    const std::string prefix = SetAsideName("");
    std::vector<std::string> originals;
    if (name.size() <= prefix.size() || !SameCardName(name.substr(0, prefix.size()), prefix))
        return originals;
    const std::string rest = name.substr(prefix.size());
    originals.push_back(rest);
    const std::size_t dot = rest.rfind('.');
    if (dot != std::string::npos && IsFreeNameOf(rest, rest.substr(0, dot)))
        originals.push_back(rest.substr(0, dot));
    return originals;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Every name a record holds, and the folder's own names beside them: a
// folder that tells case apart may hold them side by side.
CNames HeldNames(const CIntent& x, std::initializer_list<std::string> own) {
    CNames held(own);
    for (const std::string* name :
         {&x.prepared, &x.stagedSamples, &x.stagedPatterns, &x.oldSamples, &x.oldPatterns}) {
        if (!name->empty())
            held.insert(*name);
    }
    for (const CIntent::CCopy& copy : x.copies) {
        held.insert(copy.name);
        held.insert(copy.target);
    }
    for (const CIntent::CAside& aside : x.asides) {
        held.insert(aside.original);
        held.insert(aside.aside);
    }
    return held;
}

// ---------------------------------------------------------------------------
// The gate of every removal and rename that recovery makes.

struct CStep {
    CRecoveryStep::EKind kind;
    const CEntry* entry;
    std::string to;  // a rename's new name
};

// Whatever the record says: a record is a file on the card, so outside input.
// The state tables decide which steps a record's state needs; this gate holds
// even when they are wrong. It refuses:
// - what is not there, an entry of another kind than the step's, a symbolic
//   link (only a pad's file that is one goes back from its set-aside name),
//   and a rename onto a name that is taken;
// - in the sample folder: the card's pad-information file, every file it
//   named when recovery started, a folder, and a set-aside file while its
//   original is missing and the card names it (its only copy, which may only
//   go back to its original's name);
// - beside SMPL and PTN: SMPL and PTN, every file but a record, every folder
//   but Convert All's four as the record names them, the old samples before
//   the converted ones stand in SMPL.
// Two steps of the program's own are let through, each proved by the names on
// the card: a rollback takes the record's copy off a pad's name while the
// prepared pad-information file stands and the pad's original waits under
// its set-aside name, and Convert All's finish moves PTN aside while the old
// sample folder still holds the pad-information file the conversion started
// from and SMPL the converted one.
class CGuard {
public:
    // A sample folder of the descriptor's type, with the files its
    // pad-information file named at the start.
    CGuard(const CTargetDescriptor& descriptor, const CNamedFiles& named, const CFileMark& found)
        : m_information(NameOf(descriptor.GetInformationFilePath())),
          m_named(named),
          m_found(found),
          m_cardFolder(false) {}
    // The KD-770MX card's folder that holds SMPL and PTN.
    CGuard()
        : m_information(NameOf(CTargetDescriptor(kCardKd770mx).GetInformationFilePath())),
          m_samples(NameOf(CTargetDescriptor(kCardKd770mx).GetSampleFolder())),
          m_patterns(
              NameOf(GT::ParentFolder(CTargetDescriptor(kCardKd770mx).GetPatternFileMask()))),
          m_cardFolder(true) {}

    // Why recovery may not make the step in the listed folder for the
    // record; "" when it may.
    std::string Refusal(const CListing& listing, const CIntent& x, const CStep& step) const {
        const CEntry* e = step.entry;
        const bool rename = step.kind == CRecoveryStep::RENAME;
        if (!e)
            return "it is not there";
        const CNames held = HeldNames(x, {m_information, m_samples, m_patterns});
        if (rename && (!IsPlainName(step.to) || listing.Taken(step.to, &held)))
            return "its new name is taken";
        if (e->IsLink()) {
            if (m_cardFolder || step.kind == CRecoveryStep::DELETE_FOLDER ||
                !IsSetAsideLink(listing, x, e) || (rename && !IsOriginalOf(listing, x, e, step.to)))
                return "it is a symbolic link, which recovery neither follows nor removes";
        } else if (step.kind == CRecoveryStep::DELETE_FOLDER && !e->IsFolder()) {
            return "it is not a folder";
        } else if (step.kind == CRecoveryStep::REMOVE ? !e->IsFile()
                                                      : !e->IsFile() && !e->IsFolder()) {
            return "it is not a regular file";
        }
        if (m_cardFolder)
            return CardFolderRefusal(listing, x, step);
        if (e->IsFolder())
            return "recovery changes no folder here";
        if (SameCardName(e->name, m_information))
            return "it is the card's pad-information file";
        if (m_named.Names(e->name)) {
            return m_found == x.base && CopyGoesBack(listing, x, step)
                       ? std::string()
                       : "the card's pad-information file names it";
        }
        for (const std::string& original : SetAsideOriginals(e->name)) {
            if (m_named.NamedIsMissing(listing, held, original) &&
                !(rename && SameCardName(step.to, original)))
                return "it is the only copy of " + original + ", which the card names";
        }
        return std::string();
    }

private:
    // A pad's file that is a link, set aside by the record's operation: it
    // goes back to its own name, or goes as the operation's set-aside files
    // go (the link itself, never what it leads to).
    static bool IsSetAsideLink(const CListing& listing, const CIntent& x, const CEntry* e) {
        for (const CIntent::CAside& aside : x.asides) {
            if (listing.Find(aside.aside) == e)
                return true;
        }
        return false;
    }
    static bool IsOriginalOf(const CListing& listing, const CIntent& x, const CEntry* e,
                             const std::string& to) {
        for (const CIntent::CAside& aside : x.asides) {
            if (listing.Find(aside.aside) == e && SameSpelling(to, aside.original))
                return true;
        }
        return false;
    }

    std::string CardFolderRefusal(const CListing& listing, const CIntent& x,
                                  const CStep& step) const {
        const CEntry* e = step.entry;
        if (e->IsFile()) {
            return step.kind == CRecoveryStep::REMOVE && IsIntentName(e->name)
                       ? std::string()
                       : "recovery changes no other file here";
        }
        if (SameCardName(e->name, m_patterns) && step.kind == CRecoveryStep::RENAME &&
            PatternsGoAside(listing, x, step.to))
            return std::string();
        if (SameCardName(e->name, m_samples) || SameCardName(e->name, m_patterns))
            return "it is the card's own folder";
        // The record's folder of the entry's kind, and that entry itself.
        const auto is = [&](const std::string& recorded) {
            return listing.Find(recorded) == e;
        };
        const bool oldSamples = is(x.oldSamples);
        const bool own = IsFreeNameOf(e->name, kStagedSampleFolderName)    ? is(x.stagedSamples)
                         : IsFreeNameOf(e->name, kStagedPatternFolderName) ? is(x.stagedPatterns)
                         : IsFreeNameOf(e->name, kOldSampleFolderName)     ? oldSamples
                         : IsFreeNameOf(e->name, kOldPatternFolderName)    ? is(x.oldPatterns)
                                                                           : false;
        if (!own)
            return "it is not one of Convert All's folders";
        if (step.kind == CRecoveryStep::RENAME) {
            // The old samples go back to SMPL, the staged or old patterns to PTN.
            const bool back = oldSamples            ? SameCardName(step.to, m_samples)
                              : is(x.stagedSamples) ? false
                                                    : SameCardName(step.to, m_patterns);
            return back ? std::string() : "it goes back to the card's folder only";
        }
        if (oldSamples &&
            (!x.converted.present || InformationIn(listing, m_samples) != x.converted))
            return "the converted samples are not in place";
        return std::string();
    }

    // The rollback's first step (the card's pad-information file was, when
    // recovery began, the one the operation started from): the pad's name
    // holds the record's copy, the prepared pad-information file stands
    // whole, and the pad's original waits under its set-aside name. The copy
    // goes back to its staged name, or, when it stands there too (a rename
    // cut short on FAT), goes.
    static bool CopyGoesBack(const CListing& listing, const CIntent& x, const CStep& step) {
        const CEntry* e = step.entry;
        if (!e->IsFile() || x.prepared.empty() ||
            listing.Mark(listing.Find(x.prepared)) != x.preparedMark)
            return false;
        for (const CIntent::CCopy& copy : x.copies) {
            if (!SameCardName(copy.target, e->name) || listing.Mark(e) != copy.mark)
                continue;
            const bool back = step.kind == CRecoveryStep::RENAME
                                  ? SameCardName(step.to, copy.name)
                                  : listing.Mark(listing.Find(copy.name)) == copy.mark;
            if (!back)
                continue;
            for (const CIntent::CAside& aside : x.asides) {
                if (SameCardName(aside.original, e->name) && listing.Find(aside.aside))
                    return true;
            }
        }
        return false;
    }

    // Convert All's finish: PTN goes aside under the record's old-pattern
    // name while the old samples stand beside the converted ones.
    bool PatternsGoAside(const CListing& listing, const CIntent& x, const std::string& to) const {
        return x.IsConversion() && x.base.present && x.converted.present && to == x.oldPatterns &&
               IsFreeNameOf(to, kOldPatternFolderName) && listing.Find(x.stagedPatterns) &&
               listing.Find(x.stagedPatterns)->IsFolder() &&
               InformationIn(listing, x.oldSamples) == x.base &&
               InformationIn(listing, m_samples) == x.converted;
    }

    // The mark of the pad-information file in a folder beside SMPL.
    CFileMark InformationIn(const CListing& listing, const std::string& folder) const {
        const CEntry* found = listing.Find(folder);
        if (!found || !found->IsFolder())
            return CFileMark();
        const std::string path = listing.Path(found->name) + "/" + m_information;
        GT::CFolderEntry file;
        return GT::ExamineEntry(path, &file) && file.kind == GT::CFolderEntry::FILE
                   ? CFileMark::OfFile(path)
                   : CFileMark();
    }

    std::string m_information;
    std::string m_samples;
    std::string m_patterns;
    CNamedFiles m_named;
    CFileMark m_found;  // the card's pad-information file when recovery began
    bool m_cardFolder;
};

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

bool Holds(const CListing& listing, const CEntry* e, const CExpect& x) {
    switch (x.has) {
        case NOTHING:
            return !e;
        case WRITTEN:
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

using CState = std::map<std::string, CExpect, CSpellingLess>;  // by the record's names

bool Matches(const CListing& listing, const CState& state, const CNames& held) {
    for (const auto& name : state) {
        bool ambiguous = false;
        const CEntry* e = listing.Find(name.first, &held, &ambiguous);
        if (ambiguous || !Holds(listing, e, name.second))
            return false;
    }
    return true;
}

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
const CPadRow kPadRows[] = {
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

bool IsProgressive(const CPadRow& row) {
    return row.copies == C_WRITING_K || row.copies == C_PLACING_K ||
           row.asides == A_SETTING_ASIDE_K;
}

// What the record's names hold in a row's state, item k under way (`both`:
// under both its names).
CState PadState(const CIntent& x, const std::string& information, const CPadRow& row, std::size_t k,
                bool both) {
    CState state;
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
                staged = c < k ? NOTHING : WRITTEN;
                break;
            case C_PLACED:
                placed = true;
                break;
        }
        state[copy.name] = CExpect{staged, copy.mark, 0};
        const bool sized = state.count(copy.target) != 0 && state.at(copy.target).has == SIZED;
        if (placed)
            state[copy.target] = CExpect{WRITTEN, copy.mark, 0};
        else if (!sized)
            state[copy.target] = CExpect{NOTHING, {}, 0};
    }
    return state;
}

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
    F_IN_PLACE,       // SMPL on the road in place: found, all-default or converted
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
const CConversionRow kConversionRows[] = {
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

// ---------------------------------------------------------------------------
// What recovery of one folder shares: the listing, kept current by every
// step, the gate, and the result.

class CFolderWork {
protected:
    CFolderWork(const std::string& volumeName, const std::string& relative, int cardType)
        : m_volume(volumeName), m_relative(relative), m_cardType(cardType) {}
    virtual ~CFolderWork() = default;

    // Settles every record of the folder of one kind (Convert All's, or a
    // sample-folder operation's). A folder that cannot be listed holds
    // nothing of ours.
    CRecovery SettleRecords(bool conversions) {
        if (!m_listing.Read(m_volume + m_relative))
            return m_result;
        const std::vector<const CEntry*> records = m_listing.Records();
        if (records.empty())
            return m_result;
        const bool inside = InsideTheCard(m_volume, m_relative);
        Started();
        // Read first: the steps change the listing the entries belong to.
        std::vector<std::string> names;
        for (const CEntry* record : records)
            names.push_back(record->name);
        for (const std::string& name : names) {
            const CEntry* record = m_listing.Find(name);
            if (!record || !SameSpelling(record->name, name) || !record->IsFile())
                continue;  // a link is never read, whatever it leads to
            if (!inside) {
                GT::ReportDiagnostic("left " + m_listing.Path(name) +
                                     " as it is: its folder leads outside the card through a "
                                     "symbolic link");
                m_result.consistent = false;
                Unsettled(name);
                continue;
            }
            CIntent intent;
            m_intent = CIntent();
            m_failed = false;
            if (ReadIntent(record, &intent) && intent.IsConversion() == conversions &&
                IsOurs(intent, name)) {
                m_intent = intent;
                Settle(name);
            }
        }
        return Finish();
    }

    // The protected set and the gate, fixed once the folder is listed.
    virtual void Started() = 0;
    // Rolls back or finishes what the record (m_intent) stands for, then
    // removes it; leaves it as it is when the card holds no state of its.
    virtual void Settle(const std::string& name) = 0;

    // The record's names (and the folder's own), which a folder that tells
    // case apart may hold side by side.
    virtual CNames Held() const = 0;

    const CEntry* Find(const std::string& name) const {
        const CNames held = Held();
        return m_listing.Find(name, &held);
    }

    // A step that recovery needs, through the gate; when it fails or is
    // refused, the operation's record stays (the next recovery tries again)
    // and the card is not known to be whole.
    bool Rename(const CEntry* entry, const std::string& to) {
        return Rename(m_listing, m_guard, entry, to);
    }
    bool Rename(CListing& listing, const CGuard& guard, const CEntry* entry,
                const std::string& to) {
        GT::ERenamed renamed = GT::ERenamed::NO;
        if (Permitted(listing, guard, CStep{CRecoveryStep::RENAME, entry, to}))
            renamed = GT::RenameFileTracked(listing.Path(entry->name), listing.Path(to));
        if (renamed != GT::ERenamed::NO)
            m_result.changed = true;
        if (renamed == GT::ERenamed::YES) {
            listing.Renamed(entry, to);
            return true;
        }
        Failed(listing);
        return false;
    }

    // A file of the operation that is not needed, through the gate: when it
    // cannot be removed the record stays, so that a later recovery removes it.
    bool Remove(const CEntry* entry) { return Remove(m_listing, m_guard, entry); }
    bool Remove(CListing& listing, const CGuard& guard, const CEntry* entry) {
        if (Permitted(listing, guard, CStep{CRecoveryStep::REMOVE, entry, std::string()}) &&
            GT::RemoveFile(listing.Path(entry->name))) {
            m_result.changed = true;
            listing.Removed(entry);
            return true;
        }
        Failed(listing);
        return false;
    }

    // A step that did not happen as asked: what the folder holds is read
    // again, since the step may have taken effect or half of it.
    void Failed(CListing& listing) {
        m_failed = true;
        m_result.consistent = false;
        static_cast<void>(listing.Reread());
    }

    // The gate's answer, said on standard error when it is no.
    bool Permitted(const CListing& listing, const CGuard& guard, const CStep& step) const {
        const std::string refusal = guard.Refusal(listing, m_intent, step);
        if (refusal.empty())
            return true;
        GT::ReportDiagnostic(
            "recovery left " +
            listing.Path(step.entry ? step.entry->name : std::string("(nothing)")) + " as it is (" +
            refusal + ")");
        return false;
    }

    // Reads a record; false when it is not one to act on. A record whose
    // writing was cut short goes: nothing of its operation followed it.
    bool ReadIntent(const CEntry* record, CIntent* intent) {
        const std::string name = record->name;
        std::string text;
        if (!GT::ReadFileStart(m_listing.Path(name), kLargestIntentText + 1, text)) {
            // Unreadable: what it stands for is unknown, so nothing may begin.
            m_result.consistent = false;
            Unsettled(name);
            return false;
        }
        if (CIntent::Parse(text, intent))
            return true;
        if (CIntent::IsCutShort(text, m_cardType)) {
            m_failed = false;
            if (!Remove(record))
                Unsettled(name);
        }
        return false;
    }

    // Whether the record is one this program writes on this card: any other
    // is left where it is, and the card stays writable.
    bool IsOurs(const CIntent& intent, const std::string& name) const {
        std::string why;
        if (TrustsEveryRecord() || IsOwnIntent(intent, m_cardType, &why))
            return true;
        GT::ReportDiagnostic("left " + m_listing.Path(name) +
                             " as it is: not a record this program writes (" + why + ")");
        return false;
    }

    // A record of ours that fits no state its operation leaves: nothing is
    // touched, and the card is not written until it goes.
    void Unfit(const std::string& name) {
        GT::ReportDiagnostic("left " + m_listing.Path(name) +
                             " as it is: the card holds none of the states its operation leaves");
        m_result.consistent = false;
        Unsettled(name);
    }

    // The end of one record's work: it goes when everything it stood for is
    // settled, else it stays for the next recovery.
    void Settled(const std::string& name) {
        const CEntry* record = m_listing.Find(name);
        if (!m_failed && record && SameSpelling(record->name, name) && Remove(record))
            return;
        Unsettled(name);
    }
    void Unsettled(const std::string& name) {
        m_result.clean = false;
        if (m_result.unsettled.empty())
            m_result.unsettled = m_listing.Path(name);
    }

    CRecovery Finish() {
        // Best effort: whatever a crash undoes of this recovery leaves a state
        // that the next recovery settles again.
        if (m_result.changed)
            static_cast<void>(GT::SyncDirectory(m_listing.Folder()));
        return m_result;
    }

    std::string m_volume;
    std::string m_relative;
    int m_cardType;
    CGuard m_guard;
    CListing m_listing;
    CIntent m_intent;  // the record being settled
    CRecovery m_result;
    bool m_failed = false;  // a step of the current record failed
};

class CSampleFolderRecovery : public CFolderWork {
public:
    CSampleFolderRecovery(const CTargetDescriptor& descriptor, const std::string& volumeName)
        : CFolderWork(volumeName, descriptor.GetSampleFolder(), descriptor.GetType()),
          m_descriptor(descriptor),
          m_information(NameOf(descriptor.GetInformationFilePath())) {}

    // Convert All's record lies beside the sample folder, never in it.
    CRecovery Run() { return SettleRecords(false); }

    // The gate's answer for one step, for tests.
    std::string Refusal(const CIntent& x, const CRecoveryStep& step) {
        if (!m_listing.Read(m_volume + m_relative))
            return "the folder cannot be listed";
        Started();
        m_intent = x;
        return m_guard.Refusal(m_listing, x, CStep{step.kind, Find(step.name), step.to});
    }

private:
    void Started() override {
        // The card's pad-information file as recovery found it: a record fits
        // only while the file is still that, so that no record's step makes
        // the card fit a later record.
        const CEntry* found = m_listing.Find(m_information);
        m_found = CExpect{!found            ? NOTHING
                          : found->IsFile() ? WRITTEN
                                            : WRITING,
                          m_listing.Mark(found), 0};
        m_guard = CGuard(m_descriptor, CNamedFiles(m_descriptor, m_listing, m_information),
                         m_found.has == WRITTEN ? m_found.mark : CFileMark());
    }

    // Whether the card's pad-information file as found is what a state has.
    bool FoundAs(const CExpect& expect) const {
        if (expect.has == NOTHING)
            return m_found.has == NOTHING;
        return m_found.has == WRITTEN && m_found.mark == expect.mark;
    }

    CNames Held() const override { return HeldNames(m_intent, {m_information}); }

    // The row whose state the card holds, the latest in step order when
    // several do; null when none.
    const CPadRow* FindState(std::size_t* k, bool* both) const {
        const CIntent& x = m_intent;
        const CNames held = Held();
        const std::size_t items = std::max(x.copies.size(), x.asides.size());
        const CPadRow* found = nullptr;
        for (const CPadRow& row : kPadRows) {
            const std::size_t last = IsProgressive(row) ? items : 0;
            for (std::size_t i = 0; i <= last; ++i) {
                for (const bool under : {false, true}) {
                    if (under && !IsProgressive(row))
                        continue;
                    const CState state = PadState(x, m_information, row, i, under);
                    if (FoundAs(state.at(m_information)) && Matches(m_listing, state, held)) {
                        found = &row;
                        *k = i;
                        *both = under;
                    }
                }
            }
        }
        return found;
    }

    void Settle(const std::string& name) override {
        std::size_t k = 0;
        bool both = false;
        const CPadRow* row = FindState(&k, &both);
        if (!row) {
            Unfit(name);
            return;
        }
        if (row->settle == ROLL_BACK)
            RollBack();
        else
            Complete();
        Settled(name);
    }

    bool Holds(const std::string& name, const CExpect& expect) const {
        return KD::Holds(m_listing, Find(name), expect);
    }

    // Undoes the steps made, the last first: each a step of the table back.
    void RollBack() {
        const CIntent& x = m_intent;
        for (auto copy = x.copies.rbegin(); copy != x.copies.rend() && !m_failed; ++copy) {
            const CExpect placed{WRITTEN, copy->mark, 0};
            if (!Holds(copy->target, placed) || IsFoundAtHome(copy->target))
                continue;
            const CEntry* onPad = Find(copy->target);
            // Under both names (a rename cut short): the pad's name goes.
            if (Find(copy->name))
                Remove(onPad);
            else
                Rename(onPad, copy->name);
        }
        for (std::size_t i = x.asides.size(); i-- > 0 && !m_failed;) {
            const CIntent::CAside& aside = x.asides[i];
            const CEntry* waiting = Find(aside.aside);
            if (!waiting)
                continue;
            const CEntry* original = Find(aside.original);
            if (!original) {
                Rename(waiting, aside.original);
            } else if (original->device == waiting->device && original->inode == waiting->inode &&
                       waiting->IsFile()) {
                Remove(waiting);  // one file under two names: a rename cut short
            }
            // Otherwise both are kept: on a card without links a rename cut
            // short left the file's clusters under both entries, and removing
            // one would free the other's.
        }
        if (!m_failed && !x.prepared.empty() && Find(x.prepared))
            Remove(Find(x.prepared));
        for (auto copy = x.copies.rbegin(); copy != x.copies.rend() && !m_failed; ++copy) {
            if (Find(copy->name))
                Remove(Find(copy->name));
        }
    }

    // Whether a pad's name still holds the file the operation found there.
    bool IsFoundAtHome(const std::string& name) const {
        for (const CIntent::CAside& aside : m_intent.asides) {
            if (SameSpelling(aside.original, name) && !Find(aside.aside))
                return true;
        }
        return false;
    }

    // Makes the steps that remain once the card holds its new state.
    void Complete() {
        const CIntent& x = m_intent;
        if (!Find(m_information)) {
            // The replace was half-way on a card without atomic renames: the
            // prepared file is whole, so it becomes the card's. What it names
            // keeps this record's own steps, as if the replace had been whole
            // before recovery began; every later record keeps to the files
            // named at the start.
            if (!Rename(Find(x.prepared), m_information))
                return;
            const CGuard start = m_guard;
            m_guard = CGuard(m_descriptor, CNamedFiles(m_descriptor, m_listing, m_information),
                             m_found.mark);
            RemoveAsides();
            m_guard = start;
            return;
        }
        if (!x.prepared.empty() && Find(x.prepared))
            Remove(Find(x.prepared));
        RemoveAsides();
    }

    void RemoveAsides() {
        for (const CIntent::CAside& aside : m_intent.asides) {
            const CEntry* waiting = Find(aside.aside);
            if (m_failed || !waiting)
                continue;
            Remove(waiting);
        }
    }

    CTargetDescriptor m_descriptor;
    std::string m_information;
    CExpect m_found;  // the card's pad-information file when recovery began
};

class CFolderRecovery : public CFolderWork {
public:
    explicit CFolderRecovery(const std::string& volumeName)
        : CFolderWork(volumeName,
                      GT::ParentFolder(CTargetDescriptor(kCardKd770mx).GetSampleFolder()),
                      kCardKd770mx) {
        const CTargetDescriptor descriptor(kCardKd770mx);
        m_samples = NameOf(descriptor.GetSampleFolder());
        m_patterns = NameOf(GT::ParentFolder(descriptor.GetPatternFileMask()));
        m_information = NameOf(descriptor.GetInformationFilePath());
    }

    CRecovery Run() { return SettleRecords(true); }

    std::string Refusal(const CIntent& x, const CRecoveryStep& step) {
        if (!m_listing.Read(m_volume + m_relative))
            return "the folder cannot be listed";
        Started();
        m_intent = x;
        return m_guard.Refusal(m_listing, x, CStep{step.kind, Find(step.name), step.to});
    }

private:
    void Started() override { m_guard = CGuard(); }

    CNames Held() const override { return HeldNames(m_intent, {m_samples, m_patterns}); }

    // The in-place road's pad-information file under its staging name.
    std::string StagingName() const {
        return m_information + GT::kStagingSuffix + std::to_string(m_intent.process);
    }

    // What a folder of the card's holds, as a row's column has it.
    bool FolderHolds(const std::string& name, EFolder has) const {
        const CEntry* e = Find(name);
        const CIntent& x = m_intent;
        switch (has) {
            case F_NOTHING:
                return !e;
            case F_MAYBE:
                return !e || e->IsFolder();
            case F_ANY:
                return e && e->IsFolder();
            default:
                break;
        }
        if (!e || !e->IsFolder())
            return false;
        // Looked up by name, as the card's own reader finds the file.
        const std::string folder = m_listing.Path(e->name) + "/";
        GT::CFolderEntry file;
        const bool found = GT::ExamineEntry(folder + m_information, &file);
        const CFileMark mark = found && file.kind == GT::CFolderEntry::FILE
                                   ? CFileMark::OfFile(folder + m_information)
                                   : CFileMark();
        GT::CFolderEntry staging;
        const bool staged = GT::ExamineEntry(folder + StagingName(), &staging);
        // The staging file is only the road in place's.
        const bool unstaged = !staged || has == F_IN_PLACE || has == F_IN_PLACE_HALF;
        switch (has) {
            case F_WRITING:
                return unstaged && (!found || (file.kind == GT::CFolderEntry::FILE &&
                                               file.size <= x.converted.size));
            // A file the record names as found or made is a file: none is
            // none of them.
            case F_BASE:
                return unstaged && mark.present && mark == x.base;
            case F_CONVERTED:
                return unstaged && mark.present && mark == x.converted;
            case F_LOSING_BASE: {
                std::vector<GT::CFolderEntry> entries;
                return unstaged && ((mark.present && mark == x.base) ||
                                    (GT::ListFolderEntries(folder, &entries) && entries.empty()));
            }
            case F_IN_PLACE:
                return mark.present &&
                       (mark == x.base || mark == x.emptied || mark == x.converted) &&
                       (!staged || (staging.kind == GT::CFolderEntry::FILE &&
                                    staging.size <= std::max(x.emptied.size, x.converted.size)));
            case F_IN_PLACE_HALF: {
                const CFileMark half = staged && staging.kind == GT::CFolderEntry::FILE
                                           ? CFileMark::OfFile(folder + StagingName())
                                           : CFileMark();
                return !found && half.present && (half == x.emptied || half == x.converted);
            }
            default:
                return false;
        }
    }

    const CConversionRow* FindState() const {
        const CIntent& x = m_intent;
        const CConversionRow* found = nullptr;
        for (const CConversionRow& row : kConversionRows) {
            if (FolderHolds(m_samples, row.samples) &&
                FolderHolds(x.stagedSamples, row.stagedSamples) &&
                FolderHolds(x.oldSamples, row.oldSamples) &&
                FolderHolds(x.stagedPatterns, row.stagedPatterns) &&
                FolderHolds(m_patterns, row.patterns) &&
                FolderHolds(x.oldPatterns, row.oldPatterns)) {
                found = &row;
            }
        }
        return found;
    }

    void Settle(const std::string& name) override {
        const CConversionRow* row = FindState();
        if (!row) {
            Unfit(name);
            return;
        }
        const CIntent& x = m_intent;
        switch (row->step) {
            case C_DROP:
                break;
            case C_UNSTAGE:
                if (!Find(m_samples) && !Rename(Find(x.oldSamples), m_samples))
                    break;
                // The staged samples were made first, so they go last.
                if (DeleteFolder(x.stagedPatterns))
                    DeleteFolder(x.stagedSamples);
                break;
            case C_SWAP_IN:
                if (Find(x.stagedPatterns)) {
                    if (Find(m_patterns) && !Rename(Find(m_patterns), x.oldPatterns))
                        break;
                    if (!Rename(Find(x.stagedPatterns), m_patterns))
                        break;
                }
                // The new folders are in place: the old samples go even when
                // the old patterns will not (that leaves a state of the road
                // in place), and last, since until then they say that the
                // samples are new.
                DeleteFolder(x.oldPatterns);
                DeleteFolder(x.oldSamples);
                break;
            case C_SETTLE_FILE:
                SettleInformation();
                break;
            case C_UNSTAGE_PATTERNS:
                DeleteFolder(x.stagedPatterns);
                break;
            case C_PUT_BACK_PATTERNS:
                Rename(Find(x.oldPatterns), m_patterns);
                break;
        }
        Settled(name);
    }

    // A folder of the operation, or one of the card's that it replaced, when
    // the gate lets it go; the old samples lose their pad-information file
    // last. A failure keeps the card as it is, consistent, with the folder
    // still there.
    bool DeleteFolder(const std::string& name) {
        const CEntry* found = Find(name);
        if (!found)
            return true;
        bool deleted = false;
        if (Permitted(m_listing, m_guard, CStep{CRecoveryStep::DELETE_FOLDER, found, ""})) {
            deleted = DeleteFolderLosingLast(m_listing.Path(found->name), m_information);
            m_result.changed = true;
        }
        if (deleted)
            m_listing.Removed(found);
        else
            Failed(m_listing);
        return deleted;
    }

    // The in-place road's staging file: made the card's when the card has
    // lost its own in a replace cut half-way, else removed.
    void SettleInformation() {
        const CEntry* found = Find(m_samples);
        CListing samples;
        if (!found || !samples.Read(m_listing.Path(found->name)))
            return;
        const CEntry* staging = samples.Find(StagingName());
        if (!staging)
            return;
        const CGuard guard{CTargetDescriptor(kCardKd770mx), CNamedFiles(), CFileMark()};
        const bool ok = !samples.Find(m_information)
                            ? Rename(samples, guard, staging, m_information)
                            : Remove(samples, guard, staging);
        if (ok)
            static_cast<void>(GT::SyncDirectory(samples.Folder()));
    }

    std::string m_samples;
    std::string m_patterns;
    std::string m_information;
};

}  // namespace

CScopedTrustEveryRecord::CScopedTrustEveryRecord() {
    ++TrustedScopes();
}

CScopedTrustEveryRecord::~CScopedTrustEveryRecord() {
    --TrustedScopes();
}

CRecovery RecoverSampleFolder(const CTargetDescriptor& descriptor, const std::string& volumeName) {
    if (volumeName.empty())
        return CRecovery();
    return CSampleFolderRecovery(descriptor, volumeName).Run();
}

CRecovery RecoverCardFolders(const std::string& volumeName) {
    if (volumeName.empty())
        return CRecovery();
    return CFolderRecovery(volumeName).Run();
}

CRecovery RecoverCard(const CTargetDescriptor& descriptor, const std::string& volumeName) {
    CRecovery folders;
    if (descriptor.GetType() == kCardKd770mx)
        folders = RecoverCardFolders(volumeName);
    // With the folders undecided the sample folder may be the wrong one.
    if (!folders.consistent)
        return folders;
    return Combine(folders, RecoverSampleFolder(descriptor, volumeName));
}

std::string RecoveryGateRefusal(const CTargetDescriptor& descriptor, const std::string& volumeName,
                                const CIntent& record, bool besideSamples,
                                const CRecoveryStep& step) {
    if (besideSamples)
        return CFolderRecovery(volumeName).Refusal(record, step);
    return CSampleFolderRecovery(descriptor, volumeName).Refusal(record, step);
}

}  // namespace KD
