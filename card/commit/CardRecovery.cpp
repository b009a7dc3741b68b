// What an interrupted card operation can leave, and what recovery does.
//
// Recovery acts on an operation's record (CardIntent.h) only when the card
// holds exactly one of the states that the operation's own steps leave: every
// name the record holds present or absent as that state has it, with the
// size and digest the record gives it. The states of each kind of operation
// are the rows of one table (kPadRows, kConversionRows in RecoveryStates.h), in the order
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
// files go. Every removal and rename passes one gate (CGuard in RecoveryGate.h) that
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
#include <string>
#include <vector>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/commit/RecoveryGate.h"
#include "card/commit/RecoveryListing.h"
#include "card/commit/RecoveryStates.h"
#include "toolkit/Diagnostics.h"
#include "toolkit/FileSystem.h"
#include "toolkit/FolderEntries.h"
#include "toolkit/Path.h"

namespace KD {

namespace {

using namespace recovery;

std::atomic<int>& TrustedScopes() {
    static std::atomic<int> scopes{0};
    return scopes;
}

bool TrustsEveryRecord() {
    return TrustedScopes().load() > 0;
}

CRecovery Combine(const CRecovery& a, const CRecovery& b) {
    CRecovery both;
    both.consistent = a.consistent && b.consistent;
    both.clean = a.clean && b.clean;
    both.changed = a.changed || b.changed;
    both.unsettled = a.unsettled.empty() ? b.unsettled : a.unsettled;
    return both;
}

// ---------------------------------------------------------------------------
// What recovery of one folder shares: the listing, kept current by every
// step, the gate, and the result.

class CFolderWork {
public:
    // The gate's answer for one step on the folder as it stands, for tests.
    std::string Refusal(const CIntent& x, const CRecoveryStep& step) {
        if (!m_listing.Read(m_volume + m_relative))
            return "the folder cannot be listed";
        Started();
        m_intent = x;
        return m_guard.Refusal(m_listing, x, CStep{step.kind, Find(step.name), step.to});
    }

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
        return recovery::Holds(m_listing, Find(name), expect);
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
                return ((mark.present &&
                         (mark == x.base || mark == x.emptied || mark == x.converted)) ||
                        EmptiedBeforeItsCut(folder + m_information, file)) &&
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

    // The all-default file written where a longer one lay, not yet cut to
    // its size: its bytes, then the rest of the file found.
    bool EmptiedBeforeItsCut(const std::string& path, const GT::CFolderEntry& file) const {
        const CIntent& x = m_intent;
        std::string start;
        return file.kind == GT::CFolderEntry::FILE && x.emptied.present &&
               x.base.size > x.emptied.size && file.size == x.base.size &&
               GT::ReadFileStart(path, static_cast<std::size_t>(x.emptied.size), start) &&
               CFileMark::Of(start) == x.emptied;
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
