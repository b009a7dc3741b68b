// What an interrupted card operation can leave, and what recovery does.
//
// Names: S is the sample folder, I its pad-information file, X the
// operation's record (CardIntent.h, "___KD_OPERATION_INTENT___"), I' the
// prepared pad-information file ("___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"
// in S), C a staged copy of a new sample file ("___KD_TEMPORARY_SAMPLE_FILE___";
// a first-generation stereo pad has two) and F the pad file it becomes, A(e)
// the name a file e of the pad waits under (SetAsideName). X holds each of
// these names (taken free when X was written, so whatever is found under
// them later is the operation's), the digests of I as the operation found it
// (base), of I' and of each C, and the sizes of the files set aside. Every
// step below is synced before the next one starts, so a later step is never
// on the card without the earlier ones.
//
// Import (and the first-generation import), in step order:
//   0. X written.
//   1. C written.
//   2. I' written.
//   3. every file e of the pad (its .WAV and .AIF in any case; a
//      first-generation pad's L and R files) renamed to A(e).
//   4. C renamed to F (C0 and C1 to the L and R files).
//   5. I' renamed over I: from here the card holds the new state.
//   6. every A(e) removed.
//   7. X removed.
// Delete: steps 0, 2, 3, 5, 6 and 7. Initialise: X, then I written through
// its staging name "PAD_INFO.BIN.kd-save-<pid>", which X names as I'.
//
// Recovery reads X and I. I holds I' (and I' is gone, or differs from base):
// step 5 took effect, so the operation is finished: each A(e) removed (kept
// when the card names e and e is missing), a C left beside F removed, X
// removed. I is missing and I' is complete (a replace cut half-way on a card
// without atomic renames): I' renamed to I, then finished. I holds base: the
// operation is rolled back: a file under F that holds C's bytes, where F was
// set aside or never was a pad file, is the copy and goes back to C; each
// A(e) is renamed back to e (removed instead when it is e itself, a link a
// rename cut short left; kept beside an e of the same bytes, which on FAT may
// be one file's clusters under two entries); each C removed; I' removed
// last, so that until then recovery rolls back again; X removed. I matches
// neither: another writer changed the card since, or X is another card's;
// nothing is touched.
// A record whose writing was cut short (a prefix of one) is removed: nothing
// followed it.
//
// Convert All (K holds SMPL and PTN; SS, SP staged; OS, OP old folders; X in
// K names the four folders, base, the converted card's pad-information file
// and, for a card too full to stage, the all-default one):
//   0. X written.
//   1. SS made and filled, PAD_INFO.BIN last.  2. SP made and filled.
//   3. SMPL renamed to OS.                      4. SS renamed to SMPL.
//   5. PTN renamed to OP.                       6. SP renamed to PTN.
//   7. OP deleted, then OS.                     8. X removed.
// An old folder that will not go in step 7 leaves the card converted: Convert
// All reports success and X stays, so that the next recovery deletes OP or OS.
// X is honoured when SMPL's pad-information file (or OS's, while SMPL is
// missing) is one of those it names. Samples: SS without OS, cut in 1 to 3:
// SS deleted, old samples. SS and OS without SMPL, cut in 4: OS renamed back,
// SS deleted. OS and SMPL without SS: the samples are new (steps 5 to 7 are
// finished, OS deleted last, so that it says so until then). OS alone (an
// undo that failed half-way): OS renamed back to SMPL. Patterns: SP without
// OP: finished (PTN to OP, SP to PTN) when the samples are new, else SP
// deleted. SP and OP without PTN: SP renamed to PTN. OP without SP and PTN
// (an undo that failed half-way): OP renamed back to PTN, the only copy of
// the old patterns. OP beside PTN: OP deleted.
// The road for a card too full to stage writes an all-default PAD_INFO.BIN
// first, then removes the old pad files and writes the new ones, then the new
// PAD_INFO.BIN: cut short, the card is empty and matches its file, and the pad
// files left are orphans. Its pad-information files are written through
// "PAD_INFO.BIN.kd-save-<pid>": recovery removes that file of X's process
// (or makes it PAD_INFO.BIN when that is missing and it is complete).
//
// A record is read only when it is a regular file (never through a link),
// and acted on only when IsOwnIntent finds every name in it one that the
// program gives for its operation and pad; the files it names are read only
// when they are regular files. Every removal and rename then passes CGuard,
// below, which keeps the card's own files whatever the record says.
//
// Nothing else is evidence. A pad file that I does not name, and a record of
// I whose file is missing, are left as they are: I may be damaged, reset or
// another card's, and a file it does not name may be a musician's only copy
// of a sample. A delete on a full card removes the pad's file before it
// commits the record, so cut off in between it leaves such a record, which
// the next delete clears. A card without a record is not changed.
#include "card/commit/CardRecovery.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/files/Model.h"
#include "toolkit/Diagnostics.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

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

// The mark of what a path holds when it is a regular file itself; a link is
// never followed, whatever it leads to.
CFileMark PlainMark(const std::string& path) {
    return GT::IsPlainFile(path) ? CFileMark::OfFile(path) : CFileMark();
}

// One folder's entries by name, found whatever their case. Only regular
// files and folders are read or changed: any other entry (a symbolic link, a
// pipe, a device) holds its name and nothing else.
struct CListing {
    bool Read(const std::string& path) {
        folder = path;
        files.clear();
        plain.clear();
        folders.clear();
        std::vector<std::string> folderPaths;
        std::vector<std::string> filePaths;
        if (!GT::ListDirectory(path, &folderPaths, &filePaths))
            return false;
        for (const std::string& f : filePaths)
            files.push_back(NameOf(f));
        plain.assign(files.size(), UNKNOWN);
        for (const std::string& f : folderPaths)
            folders.push_back(NameOf(f));
        return true;
    }
    static std::size_t Index(const std::vector<std::string>& names, const std::string& name) {
        if (name.empty())
            return names.size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return i;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (SameCardName(names[i], name))
                return i;
        }
        return names.size();
    }
    static std::string Find(const std::vector<std::string>& names, const std::string& name) {
        const std::size_t i = Index(names, name);
        return i < names.size() ? names[i] : std::string();
    }
    // Any entry that is not a folder, as listed.
    std::string FindFile(const std::string& name) const { return Find(files, name); }
    std::string FindFolder(const std::string& name) const { return Find(folders, name); }
    // A regular file, as listed; "" for none or for another kind of entry.
    std::string FindPlain(const std::string& name) const {
        const std::size_t i = Index(files, name);
        return i < files.size() && IsPlain(i) ? files[i] : std::string();
    }
    // Looked at only when asked: a folder may hold thousands of entries.
    bool IsPlain(std::size_t i) const {
        if (plain[i] == UNKNOWN)
            plain[i] = GT::IsPlainFile(Path(files[i])) ? PLAIN : OTHER;
        return plain[i] == PLAIN;
    }
    bool Taken(const std::string& name) const {
        return !FindFile(name).empty() || !FindFolder(name).empty();
    }
    std::vector<std::string> Intents() const {
        std::vector<std::string> intents;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (IsIntentName(files[i]) && IsPlain(i))
                intents.push_back(files[i]);
        }
        std::sort(intents.begin(), intents.end());
        return intents;
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    CFileMark Mark(const std::string& name) const {
        const std::string found = FindPlain(name);
        return found.empty() ? CFileMark() : CFileMark::OfFile(Path(found));
    }

    enum EKind : signed char { UNKNOWN, PLAIN, OTHER };
    std::string folder;
    std::vector<std::string> files;
    mutable std::vector<EKind> plain;  // of each file, once looked at
    std::vector<std::string> folders;
};

CRecovery Combine(const CRecovery& a, const CRecovery& b) {
    CRecovery both;
    both.consistent = a.consistent && b.consistent;
    both.clean = a.clean && b.clean;
    both.changed = a.changed || b.changed;
    both.unsettled = a.unsettled.empty() ? b.unsettled : a.unsettled;
    return both;
}

// The files that a pad-information file names now; every pad's own files
// when it is missing, not a regular file or cannot be read, since what it
// names is then unknown.
class CNamedFiles {
public:
    CNamedFiles(const CTargetDescriptor& descriptor, const CListing& listing,
                const std::string& information)
        : m_descriptor(descriptor) {
        const std::string found = listing.FindPlain(information);
        const boost::shared_ptr<CModel> model =
            found.empty() ? boost::shared_ptr<CModel>()
                          : LoadModelFile(descriptor, listing.Path(found));
        if (!model) {
            m_unknown = true;
            return;
        }
        const int perBank = descriptor.GetPadsPerBank();
        for (int index = 0; index < descriptor.GetPadCount(); ++index) {
            const CPadRecord& record = model->records.at(static_cast<std::size_t>(index));
            if (!descriptor.HasSample(record))
                continue;
            const bool stereoFiles = descriptor.GetType() != kCardKd770mx && record.stereo;
            for (int channel = 0; channel < (stereoFiles ? 2 : 1); ++channel) {
                m_names.push_back(NameOf(descriptor.GetSampleFilePath(
                    index / perBank, index % perBank, channel, record)));
            }
        }
    }

    bool Names(const std::string& name) const {
        for (const std::string& named : m_names) {
            if (SameCardName(named, name))
                return true;
        }
        if (!m_unknown)
            return false;
        for (int index = 0; index < m_descriptor.GetPadCount(); ++index) {
            for (const std::string& own : PadFileNames(m_descriptor, index)) {
                if (SameCardName(own, name))
                    return true;
            }
        }
        return false;
    }

private:
    CTargetDescriptor m_descriptor;
    std::vector<std::string> m_names;
    bool m_unknown = false;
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

// The one gate of every removal and rename that recovery makes, whatever the
// record says: a record is a file on the card, so outside input. Its names
// are checked before it is acted on (IsOwnIntent), and this gate holds even
// for a record that passed. It refuses:
// - an entry that is not a regular file or a folder (a link is never
//   followed, renamed or removed), and a rename onto a name that is taken;
// - the card's own: its pad-information file, SMPL and PTN, and every file
//   that the pad-information file names now;
// - a folder other than Convert All's four (their names or free ones);
// - a set-aside file while its original is missing and the card names it:
//   it is that file's only copy (it may go back to its original's name).
// A digest proves which bytes a file holds, never that it may go. Two steps
// of the program's own are let through, each proved by a reserved name on
// the card: a rollback takes the record's copy off a pad's name while the
// pad's original waits under its set-aside name beside it, and Convert All's
// finish moves PTN aside while the old sample folder stands beside a SMPL
// whose pad-information file is the record's converted one.
class CGuard {
public:
    // A sample folder of the descriptor's type.
    explicit CGuard(const CTargetDescriptor& descriptor)
        : m_descriptor(descriptor),
          m_information(NameOf(descriptor.GetInformationFilePath())),
          m_cardFolder(false) {}
    // The KD-770MX card's folder that holds SMPL and PTN.
    CGuard()
        : m_descriptor(kCardKd770mx),
          m_information(NameOf(m_descriptor.GetInformationFilePath())),
          m_samples(NameOf(m_descriptor.GetSampleFolder())),
          m_patterns(NameOf(GT::ParentFolder(m_descriptor.GetPatternFileMask()))),
          m_cardFolder(true) {}

    // Why recovery may not remove `name` (to == nullptr) or rename it to
    // `*to` in the listed folder; "" when it may.
    std::string Refusal(const CListing& listing, const CIntent& x, const std::string& name,
                        const std::string* to) const {
        const std::string file = listing.FindFile(name);
        const std::string folder = listing.FindFolder(name);
        if (file.empty() && folder.empty())
            return "it is not there";
        if (folder.empty() && listing.FindPlain(file).empty())
            return "it is not a regular file";
        if (to && (to->empty() || to->find('/') != std::string::npos || *to == "." || *to == ".." ||
                   listing.Taken(*to)))
            return "its new name is taken";
        if (!folder.empty())
            return FolderRefusal(listing, x, folder, to);
        if (SameCardName(file, m_information))
            return "it is the card's pad-information file";
        if (m_cardFolder)  // beside SMPL and PTN recovery removes only records
            return IsIntentName(file) && !to ? std::string()
                                             : "recovery changes no other file here";
        const CNamedFiles named(m_descriptor, listing, m_information);
        if (named.Names(file))
            return CopyGoesBack(listing, x, file, to) ? std::string()
                                                      : "the card's pad-information file names it";
        for (const std::string& original : SetAsideOriginals(file)) {
            if (listing.FindFile(original).empty() && named.Names(original) &&
                !(to && SameCardName(*to, original)))
                return "it is the only copy of " + original + ", which the card names";
        }
        return std::string();
    }

private:
    std::string FolderRefusal(const CListing& listing, const CIntent& x, const std::string& folder,
                              const std::string* to) const {
        if (!m_cardFolder)
            return "recovery changes no folder here";
        if (SameCardName(folder, m_patterns) && to && PatternsGoAside(listing, x, *to))
            return std::string();
        if (SameCardName(folder, m_samples) || SameCardName(folder, m_patterns))
            return "it is the card's own folder";
        for (const char* reserved : {kStagedSampleFolderName, kStagedPatternFolderName,
                                     kOldSampleFolderName, kOldPatternFolderName}) {
            if (IsFreeNameOf(folder, reserved))
                return std::string();
        }
        return "it is not one of Convert All's folders";
    }

    // The rollback's first step: the pad's name holds the record's copy, and
    // the pad's original waits under its set-aside name.
    static bool CopyGoesBack(const CListing& listing, const CIntent& x, const std::string& file,
                             const std::string* to) {
        for (const CIntent::CCopy& copy : x.copies) {
            if (!SameCardName(copy.target, file) || (to && !SameCardName(*to, copy.name)) ||
                listing.Mark(file) != copy.mark) {
                continue;
            }
            for (const CIntent::CAside& aside : x.asides) {
                if (SameCardName(aside.original, file) &&
                    IsFreeNameOf(aside.aside, SetAsideName(file)) &&
                    !listing.FindPlain(aside.aside).empty())
                    return true;
            }
        }
        return false;
    }

    // Convert All's finish: PTN goes aside under the old patterns' name while
    // the old samples stand beside the converted ones.
    bool PatternsGoAside(const CListing& listing, const CIntent& x, const std::string& to) const {
        const std::string samples = listing.FindFolder(m_samples);
        return x.IsConversion() && x.converted.present && IsFreeNameOf(to, kOldPatternFolderName) &&
               IsFreeNameOf(x.oldSamples, kOldSampleFolderName) &&
               !listing.FindFolder(x.oldSamples).empty() && !samples.empty() &&
               PlainMark(listing.Path(samples) + "/" + m_information) == x.converted;
    }

    CTargetDescriptor m_descriptor;
    std::string m_information;
    std::string m_samples;
    std::string m_patterns;
    bool m_cardFolder;
};

// What recovery of one folder shares: the listing, kept current after every
// change, the gate, and the result.
class CFolderWork {
protected:
    CFolderWork(const std::string& folder, int cardType, const CGuard& guard)
        : m_folder(folder), m_cardType(cardType), m_guard(guard) {}
    virtual ~CFolderWork() = default;

    // Settles every record of the folder of one kind (Convert All's, or a
    // sample-folder operation's). A folder that cannot be listed holds
    // nothing of ours.
    CRecovery SettleRecords(bool conversions) {
        if (!Reread())
            return m_result;
        for (const std::string& name : m_listing.Intents()) {
            CIntent intent;
            m_intent = CIntent();
            m_failed = false;
            if (ReadIntent(name, &intent) && intent.IsConversion() == conversions &&
                IsOurs(intent, name)) {
                m_intent = intent;
                Settle(name);
            }
        }
        return Finish();
    }
    // Rolls back or finishes what the record (m_intent) stands for, then
    // removes it.
    virtual void Settle(const std::string& name) = 0;

    bool Reread() { return m_listing.Read(m_folder); }

    // A step that recovery needs, through the gate; when it fails or is
    // refused, the operation's record stays (the next recovery tries again)
    // and the card is not known to be whole.
    bool Rename(const std::string& from, const std::string& to) {
        return Rename(m_listing, m_guard, from, to);
    }
    bool Rename(CListing& listing, const CGuard& guard, const std::string& from,
                const std::string& to) {
        GT::ERenamed renamed = GT::ERenamed::NO;
        if (Permitted(listing, guard, from, &to)) {
            renamed = GT::RenameFileTracked(
                listing.Path(listing.FindFile(from).empty() ? listing.FindFolder(from)
                                                            : listing.FindFile(from)),
                listing.Path(to));
        }
        if (renamed != GT::ERenamed::NO)
            m_result.changed = true;
        static_cast<void>(listing.Read(listing.folder));
        if (renamed == GT::ERenamed::NO) {
            m_failed = true;
            m_result.consistent = false;
            return false;
        }
        return true;
    }

    // A file of the operation that is not needed, through the gate: when it
    // cannot be removed the record stays, so that a later recovery removes it.
    bool Remove(const std::string& name) { return Remove(m_listing, m_guard, name); }
    bool Remove(CListing& listing, const CGuard& guard, const std::string& name) {
        const bool removed = Permitted(listing, guard, name, nullptr) &&
                             GT::RemoveFile(listing.Path(listing.FindFile(name)));
        if (removed)
            m_result.changed = true;
        else
            m_failed = true;
        static_cast<void>(listing.Read(listing.folder));
        return removed;
    }

    // The gate's answer, said on standard error when it is no.
    bool Permitted(const CListing& listing, const CGuard& guard, const std::string& name,
                   const std::string* to) const {
        const std::string refusal = guard.Refusal(listing, m_intent, name, to);
        if (refusal.empty())
            return true;
        GT::ReportDiagnostic("recovery left " + listing.Path(name) + " as it is (" + refusal + ")");
        return false;
    }

    // Reads a record; false when it is not one to act on. A record whose
    // writing was cut short goes: nothing of its operation followed it.
    bool ReadIntent(const std::string& name, CIntent* intent) {
        std::string text;
        if (!GT::ReadFileStart(m_listing.Path(name), kLargestIntentText + 1, text)) {
            // Unreadable: what it stands for is unknown, so nothing may begin.
            m_result.consistent = false;
            Unsettled(name);
            return false;
        }
        if (CIntent::Parse(text, intent))
            return true;
        if (CIntent::IsCutShort(text)) {
            m_failed = false;
            if (!Remove(name))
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

    // The end of one record's work: it goes when everything it stood for is
    // settled, else it stays for the next recovery.
    void Settled(const std::string& intent) {
        if (!m_failed && Remove(intent))
            return;
        Unsettled(intent);
    }
    void Unsettled(const std::string& intent) {
        m_result.clean = false;
        if (m_result.unsettled.empty())
            m_result.unsettled = m_listing.Path(intent);
    }

    // The staging file a writer of the record's process may have left for a
    // name.
    std::string StagingOf(const std::string& name) const {
        return m_listing.FindFile(name + GT::kStagingSuffix + std::to_string(m_intent.process));
    }

    CRecovery Finish() {
        // Best effort: whatever a crash undoes of this recovery leaves a state
        // that the next recovery settles again.
        if (m_result.changed)
            static_cast<void>(GT::SyncDirectory(m_folder));
        return m_result;
    }

    std::string m_folder;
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
        : CFolderWork(volumeName + descriptor.GetSampleFolder(), descriptor.GetType(),
                      CGuard(descriptor)),
          m_information(NameOf(descriptor.GetInformationFilePath())) {}

    // Convert All's record lies beside the sample folder, never in it.
    CRecovery Run() { return SettleRecords(false); }

private:
    void Settle(const std::string& name) override {
        const CIntent& x = m_intent;
        const std::string information = m_listing.FindPlain(m_information);
        const std::string prepared = m_listing.FindPlain(x.prepared);
        const CFileMark now = m_listing.Mark(information);
        if (!information.empty() && now == x.preparedMark &&
            (x.preparedMark != x.base || prepared.empty())) {
            Complete();
        } else if (m_listing.FindFile(m_information).empty() && !prepared.empty() &&
                   m_listing.Mark(prepared) == x.preparedMark) {
            // The replace was half-way on a card without atomic renames: the
            // prepared file is complete, so it becomes the card's.
            if (!Rename(prepared, m_information)) {
                Unsettled(name);
                return;
            }
            Complete();
        } else if (now == x.base) {
            RollBack();
        } else {
            return;  // the card is not as the operation left it: not ours to settle
        }
        Settled(name);
    }

    const CIntent::CAside* AsideOf(const std::string& original) const {
        for (const CIntent::CAside& aside : m_intent.asides) {
            if (SameCardName(aside.original, original))
                return &aside;
        }
        return nullptr;
    }

    void RemoveStagingFiles() {
        for (const std::string& name : {m_information, m_intent.prepared}) {
            const std::string staging = StagingOf(name);
            if (!staging.empty())
                Remove(staging);
        }
    }

    void RollBack() {
        const CIntent& x = m_intent;
        // A copy already renamed to its pad file's name goes back first: the
        // name holds the copy's bytes and was set aside or never a pad file.
        for (const CIntent::CCopy& copy : x.copies) {
            const std::string placed = m_listing.FindPlain(copy.target);
            if (placed.empty())
                continue;
            const CIntent::CAside* aside = AsideOf(copy.target);
            if (aside ? m_listing.FindPlain(aside->aside).empty()
                      : CNamedFiles(CTargetDescriptor(m_cardType), m_listing, m_information)
                            .Names(placed))
                continue;  // the pad's own file, never set aside
            if (m_listing.Mark(placed) != copy.mark)
                continue;  // not the copy: left
            if (!m_listing.Taken(copy.name))
                Rename(placed, copy.name);
            else
                Remove(placed);
        }
        for (const CIntent::CAside& aside : x.asides) {
            const std::string waiting = m_listing.FindPlain(aside.aside);
            if (waiting.empty())
                continue;
            const std::string original = m_listing.FindFile(aside.original);
            if (original.empty()) {
                Rename(waiting, aside.original);
            } else if (GT::IsSameFile(m_listing.Path(original), m_listing.Path(waiting))) {
                Remove(waiting);  // one file under two names: a rename cut short
            }
            // Otherwise both are kept: something else took the name since, or
            // on a card without links a cut rename left the file's clusters
            // under both entries, and removing one would free the other's.
        }
        for (const CIntent::CCopy& copy : x.copies) {
            const std::string staged = m_listing.FindPlain(copy.name);
            if (!staged.empty())
                Remove(staged);
        }
        RemoveStagingFiles();
        // Last: until it goes, the card shows that the operation is undone.
        if (m_failed)
            return;
        const std::string prepared = m_listing.FindPlain(x.prepared);
        if (!prepared.empty())
            Remove(prepared);
    }

    void Complete() {
        const CIntent& x = m_intent;
        for (const CIntent::CCopy& copy : x.copies) {
            const std::string staged = m_listing.FindPlain(copy.name);
            if (staged.empty())
                continue;
            if (!m_listing.Taken(copy.target) && m_listing.Mark(staged) == copy.mark)
                Rename(staged, copy.target);
            else
                Remove(staged);
        }
        const CNamedFiles named(CTargetDescriptor(m_cardType), m_listing, m_information);
        for (const CIntent::CAside& aside : x.asides) {
            const std::string waiting = m_listing.FindPlain(aside.aside);
            if (waiting.empty())
                continue;
            // The only copy of a file the card names is never removed.
            if (m_listing.FindFile(aside.original).empty() && named.Names(aside.original))
                continue;
            Remove(waiting);
        }
        RemoveStagingFiles();
        const std::string prepared = m_listing.FindPlain(x.prepared);
        if (!prepared.empty())
            Remove(prepared);
    }

    std::string m_information;
};

class CFolderRecovery : public CFolderWork {
public:
    explicit CFolderRecovery(const std::string& volumeName)
        : CFolderWork(
              GT::ParentFolder(volumeName + CTargetDescriptor(kCardKd770mx).GetSampleFolder()),
              kCardKd770mx, CGuard()) {
        const CTargetDescriptor descriptor(kCardKd770mx);
        m_samples = NameOf(volumeName + descriptor.GetSampleFolder());
        m_patterns = NameOf(GT::ParentFolder(descriptor.GetPatternFileMask()));
        m_information = NameOf(descriptor.GetInformationFilePath());
    }

    CRecovery Run() { return SettleRecords(true); }

private:
    bool Has(const std::string& name) const { return !m_listing.FindFolder(name).empty(); }

    CFileMark InformationIn(const std::string& folder) const {
        const std::string found = m_listing.FindFolder(folder);
        return found.empty() ? CFileMark() : PlainMark(m_listing.Path(found) + "/" + m_information);
    }

    // Whether the samples on the card are those the conversion found, made
    // or emptied: else the card changed since, and nothing is the record's.
    bool Fits() const {
        const CIntent& x = m_intent;
        CFileMark samples = InformationIn(m_samples);
        if (!samples.present)
            samples = InformationIn(x.oldSamples);
        if (!samples.present)
            samples = StagedInformation();
        return samples.present &&
               (samples == x.base || samples == x.converted || samples == x.emptied);
    }

    // The in-place road's pad-information file under its staging name in
    // SMPL (none when SMPL cannot be listed).
    CFileMark StagedInformation() const {
        CListing samples;
        const std::string found = m_listing.FindFolder(m_samples);
        if (found.empty() || !samples.Read(m_listing.Path(found)))
            return CFileMark();
        return samples.Mark(m_information + GT::kStagingSuffix + std::to_string(m_intent.process));
    }

    bool RenameFolder(const std::string& from, const std::string& to) {
        return Rename(m_listing.FindFolder(from), to);
    }

    // A folder of the operation, or one of the card's that it replaced, when
    // the gate lets it go. A failure keeps the card as it is, consistent, with
    // the folder still there.
    bool Delete(const std::string& name) {
        const std::string found = m_listing.FindFolder(name);
        bool deleted = false;
        if (Permitted(m_listing, m_guard, found, nullptr)) {
            const std::string path = m_listing.Path(found);
            static_cast<void>(
                GT::MakeWritable(path));  // only helps the delete, whose result counts
            deleted = GT::DeleteTree(path);
            m_result.changed = true;
        }
        Reread();
        if (!deleted)
            m_failed = true;
        return deleted;
    }

    void Settle(const std::string& name) override {
        if (!Fits())
            return;
        if (SettleFolders())
            SettleInformation();
        Settled(name);
    }

    // The in-place road's staging file: made the card's when the card has
    // lost its own in a replace cut half-way, else removed.
    void SettleInformation() {
        const std::string found = m_listing.FindFolder(m_samples);
        CListing samples;
        if (found.empty() || !samples.Read(m_listing.Path(found)))
            return;
        const std::string staging =
            samples.FindFile(m_information + GT::kStagingSuffix + std::to_string(m_intent.process));
        if (staging.empty())
            return;
        const CGuard guard{CTargetDescriptor(kCardKd770mx)};
        const CFileMark staged = samples.Mark(staging);
        const bool ok = !samples.Taken(m_information) &&
                                (staged == m_intent.converted || staged == m_intent.emptied)
                            ? Rename(samples, guard, staging, m_information)
                            : Remove(samples, guard, staging);
        if (ok)
            static_cast<void>(GT::SyncDirectory(samples.folder));
    }

    bool SettleFolders() {
        const CIntent& x = m_intent;
        const std::string& stagedSamples = x.stagedSamples;
        const std::string& stagedPatterns = x.stagedPatterns;
        const std::string& oldSamples = x.oldSamples;
        const std::string& oldPatterns = x.oldPatterns;
        // The old samples beside the converted ones: steps 5 to 7 remain.
        const bool samplesNew = Has(oldSamples) && Has(m_samples) && !Has(stagedSamples) &&
                                InformationIn(m_samples) == x.converted;
        if (Has(oldSamples) && Has(m_samples) && !samplesNew) {
            // No step order leaves this: nothing is decided on a guess.
            m_failed = true;
            m_result.consistent = false;
            return false;
        }
        if (Has(oldSamples) && !Has(m_samples) && !RenameFolder(oldSamples, m_samples))
            return false;
        if (Has(stagedSamples))
            Delete(stagedSamples);

        if (Has(stagedPatterns) && !Has(oldPatterns)) {
            if (samplesNew) {
                if (Has(m_patterns) && !RenameFolder(m_patterns, oldPatterns))
                    return false;
                if (!RenameFolder(stagedPatterns, m_patterns))
                    return false;
            } else {
                Delete(stagedPatterns);
            }
        }
        if (Has(stagedPatterns) && Has(oldPatterns) && !Has(m_patterns) &&
            !RenameFolder(stagedPatterns, m_patterns)) {
            return false;
        }
        if (Has(oldPatterns) && !Has(m_patterns) && !Has(stagedPatterns)) {
            // The only copy of the old patterns: put back.
            if (!RenameFolder(oldPatterns, m_patterns))
                return false;
        }
        if (Has(stagedPatterns) && Has(m_patterns))
            Delete(stagedPatterns);
        if (Has(oldPatterns) && Has(m_patterns))
            Delete(oldPatterns);
        // Last: until here the old sample folder said that the samples are new.
        if (samplesNew && Has(oldSamples) && Has(m_samples))
            Delete(oldSamples);
        return !m_failed;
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

}  // namespace KD
