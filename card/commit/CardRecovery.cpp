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
// Nothing else is evidence. A pad file that I does not name, and a record of
// I whose file is missing, are left as they are: I may be damaged, reset or
// another card's, and a file it does not name may be a musician's only copy
// of a sample. A delete on a full card removes the pad's file before it
// commits the record, so cut off in between it leaves such a record, which
// the next delete clears. A card without a record is not changed.
#include "card/commit/CardRecovery.h"

#include <algorithm>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/files/Model.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

namespace KD {

namespace {

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One folder's entries by name, found whatever their case.
struct CListing {
    bool Read(const std::string& path) {
        folder = path;
        files.clear();
        folders.clear();
        std::vector<std::string> folderPaths;
        std::vector<std::string> filePaths;
        if (!GT::ListDirectory(path, &folderPaths, &filePaths))
            return false;
        for (const std::string& f : filePaths)
            files.push_back(NameOf(f));
        for (const std::string& f : folderPaths)
            folders.push_back(NameOf(f));
        return true;
    }
    static std::string Find(const std::vector<std::string>& names, const std::string& name) {
        if (name.empty())
            return std::string();
        for (const std::string& n : names) {
            if (n == name)
                return n;
        }
        for (const std::string& n : names) {
            if (SameCardName(n, name))
                return n;
        }
        return std::string();
    }
    std::string FindFile(const std::string& name) const { return Find(files, name); }
    std::string FindFolder(const std::string& name) const { return Find(folders, name); }
    std::vector<std::string> Intents() const {
        std::vector<std::string> intents;
        for (const std::string& name : files) {
            if (IsIntentName(name))
                intents.push_back(name);
        }
        std::sort(intents.begin(), intents.end());
        return intents;
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    CFileMark Mark(const std::string& name) const {
        return name.empty() ? CFileMark() : CFileMark::OfFile(Path(name));
    }

    std::string folder;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

CRecovery Combine(const CRecovery& a, const CRecovery& b) {
    CRecovery both;
    both.consistent = a.consistent && b.consistent;
    both.clean = a.clean && b.clean;
    both.changed = a.changed || b.changed;
    return both;
}

// What recovery of one folder shares: the listing, kept current after every
// change, and the result.
class CFolderWork {
protected:
    explicit CFolderWork(const std::string& folder) : m_folder(folder) {}
    virtual ~CFolderWork() = default;

    // Settles every record of the folder of one kind (Convert All's, or a
    // sample-folder operation's). A folder that cannot be listed holds
    // nothing of ours.
    CRecovery SettleRecords(bool conversions) {
        if (!Reread())
            return m_result;
        for (const std::string& name : m_listing.Intents()) {
            CIntent intent;
            m_failed = false;
            if (ReadIntent(name, &intent) && intent.IsConversion() == conversions)
                Settle(intent, name);
        }
        return Finish();
    }
    // Rolls back or finishes what the record stands for, then removes it.
    virtual void Settle(const CIntent& intent, const std::string& name) = 0;

    bool Reread() { return m_listing.Read(m_folder); }

    // A step that recovery needs; when it fails, the operation's record stays
    // (the next recovery tries again) and the card is not known to be whole.
    bool Rename(const std::string& from, const std::string& to) {
        const GT::ERenamed renamed =
            GT::RenameFileTracked(m_listing.Path(from), m_listing.Path(to));
        if (renamed != GT::ERenamed::NO)
            m_result.changed = true;
        Reread();
        if (renamed == GT::ERenamed::NO) {
            m_failed = true;
            m_result.consistent = false;
            return false;
        }
        return true;
    }

    // A file of the operation that is not needed: when it cannot be removed
    // the record stays, so that a later recovery removes it.
    bool Remove(const std::string& name) {
        const bool removed = GT::RemoveFile(m_listing.Path(name));
        if (removed)
            m_result.changed = true;
        else
            m_failed = true;
        Reread();
        return removed;
    }

    // Reads a record; false when it is not one to act on. A record whose
    // writing was cut short goes: nothing of its operation followed it.
    bool ReadIntent(const std::string& name, CIntent* intent) {
        std::string text;
        if (!GT::GetFileSize(m_listing.Path(name), nullptr))
            return false;  // no file of ours: a link, a pipe or a device under the name
        if (!GT::ReadFileStart(m_listing.Path(name), kLargestIntentText + 1, text)) {
            // Unreadable: what it stands for is unknown, so nothing may begin.
            m_result.consistent = false;
            m_result.clean = false;
            return false;
        }
        if (CIntent::Parse(text, intent))
            return true;
        if (CIntent::IsCutShort(text)) {
            m_failed = false;
            if (!Remove(name))
                m_result.clean = false;
        }
        return false;
    }

    // The end of one record's work: it goes when everything it stood for is
    // settled, else it stays for the next recovery.
    void Settled(const std::string& intent) {
        if (!m_failed && Remove(intent))
            return;
        m_result.clean = false;
    }

    // The staging file a writer of X's process may have left for a name.
    std::string StagingOf(const std::string& name, const CIntent& intent) const {
        return m_listing.FindFile(name + GT::kStagingSuffix + std::to_string(intent.process));
    }

    CRecovery Finish() {
        // Best effort: whatever a crash undoes of this recovery leaves a state
        // that the next recovery settles again.
        if (m_result.changed)
            static_cast<void>(GT::SyncDirectory(m_folder));
        return m_result;
    }

    std::string m_folder;
    CListing m_listing;
    CRecovery m_result;
    bool m_failed = false;  // a step of the current record failed
};

class CSampleFolderRecovery : public CFolderWork {
public:
    CSampleFolderRecovery(const CTargetDescriptor& descriptor, const std::string& volumeName)
        : CFolderWork(volumeName + descriptor.GetSampleFolder()),
          m_descriptor(descriptor),
          m_information(NameOf(descriptor.GetInformationFilePath())) {}

    // Convert All's record lies beside the sample folder, never in it.
    CRecovery Run() { return SettleRecords(false); }

private:
    void Settle(const CIntent& x, const std::string& name) override {
        const std::string information = m_listing.FindFile(m_information);
        const std::string prepared = m_listing.FindFile(x.prepared);
        const CFileMark now = m_listing.Mark(information);
        if (!information.empty() && now == x.preparedMark &&
            (x.preparedMark != x.base || prepared.empty())) {
            Complete(x);
        } else if (information.empty() && !prepared.empty() &&
                   m_listing.Mark(prepared) == x.preparedMark) {
            // The replace was half-way on a card without atomic renames: the
            // prepared file is complete, so it becomes the card's.
            if (!Rename(prepared, m_information)) {
                m_result.clean = false;
                return;
            }
            Complete(x);
        } else if (now == x.base) {
            RollBack(x);
        } else {
            return;  // the card is not as the operation left it: not ours to settle
        }
        Settled(name);
    }

    const CIntent::CAside* AsideOf(const CIntent& x, const std::string& original) const {
        for (const CIntent::CAside& aside : x.asides) {
            if (SameCardName(aside.original, original))
                return &aside;
        }
        return nullptr;
    }

    void RemoveStagingFiles(const CIntent& x) {
        for (const std::string& name : {m_information, x.prepared}) {
            const std::string staging = StagingOf(name, x);
            if (!staging.empty())
                Remove(staging);
        }
    }

    void RollBack(const CIntent& x) {
        // A copy already renamed to its pad file's name goes back first: the
        // name holds the copy's bytes and was set aside or never a pad file.
        for (const CIntent::CCopy& copy : x.copies) {
            const std::string placed = m_listing.FindFile(copy.target);
            if (placed.empty())
                continue;
            const CIntent::CAside* aside = AsideOf(x, copy.target);
            if (aside && m_listing.FindFile(aside->aside).empty())
                continue;  // the pad's own file, never set aside
            if (m_listing.Mark(placed) != copy.mark)
                continue;  // not the copy: left
            if (m_listing.FindFile(copy.name).empty())
                Rename(placed, copy.name);
            else
                Remove(placed);
        }
        for (const CIntent::CAside& aside : x.asides) {
            const std::string waiting = m_listing.FindFile(aside.aside);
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
            const std::string staged = m_listing.FindFile(copy.name);
            if (!staged.empty())
                Remove(staged);
        }
        RemoveStagingFiles(x);
        // Last: until it goes, the card shows that the operation is undone.
        if (m_failed)
            return;
        const std::string prepared = m_listing.FindFile(x.prepared);
        if (!prepared.empty())
            Remove(prepared);
    }

    void Complete(const CIntent& x) {
        const boost::shared_ptr<CModel> current =
            LoadModelFile(m_descriptor, m_listing.Path(m_listing.FindFile(m_information)));
        for (const CIntent::CCopy& copy : x.copies) {
            const std::string staged = m_listing.FindFile(copy.name);
            if (staged.empty())
                continue;
            if (m_listing.FindFile(copy.target).empty() && m_listing.Mark(staged) == copy.mark)
                Rename(staged, copy.target);
            else
                Remove(staged);
        }
        for (const CIntent::CAside& aside : x.asides) {
            const std::string waiting = m_listing.FindFile(aside.aside);
            if (waiting.empty())
                continue;
            // The only copy of a file the card names is never removed.
            if (m_listing.FindFile(aside.original).empty() &&
                (!current || Names(*current, x, aside.original)))
                continue;
            Remove(waiting);
        }
        RemoveStagingFiles(x);
        const std::string prepared = m_listing.FindFile(x.prepared);
        if (!prepared.empty())
            Remove(prepared);
    }

    // Whether the record of the operation's pad names the file.
    bool Names(const CModel& model, const CIntent& x, const std::string& fileName) const {
        if (x.pad < 0 || x.pad >= m_descriptor.GetPadCount())
            return false;
        const CPadRecord& record = model.records.at(static_cast<std::size_t>(x.pad));
        if (!m_descriptor.HasSample(record))
            return false;
        const int bank = x.pad / m_descriptor.GetPadsPerBank();
        const int pad = x.pad % m_descriptor.GetPadsPerBank();
        const int channels = m_descriptor.GetType() != kCardKd770mx && record.stereo ? 2 : 1;
        for (int channel = 0; channel < channels; ++channel) {
            if (SameCardName(NameOf(m_descriptor.GetSampleFilePath(bank, pad, channel, record)),
                             fileName))
                return true;
        }
        return false;
    }

    CTargetDescriptor m_descriptor;
    std::string m_information;
};

class CFolderRecovery : public CFolderWork {
public:
    explicit CFolderRecovery(const std::string& volumeName)
        : CFolderWork(
              GT::ParentFolder(volumeName + CTargetDescriptor(kCardKd770mx).GetSampleFolder())) {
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
        return found.empty() ? CFileMark()
                             : CFileMark::OfFile(m_listing.Path(found) + "/" + m_information);
    }

    // Whether the samples on the card are those the conversion found, made
    // or emptied: else the card changed since, and nothing is the record's.
    bool Fits(const CIntent& x) const {
        CFileMark samples = InformationIn(m_samples);
        if (!samples.present)
            samples = InformationIn(x.oldSamples);
        if (!samples.present)
            samples = StagedInformation(x).second;
        return samples.present &&
               (samples == x.base || samples == x.converted || samples == x.emptied);
    }

    // The in-place road's pad-information file under its staging name.
    std::pair<std::string, CFileMark> StagedInformation(const CIntent& x) const {
        const std::string samples = m_listing.FindFolder(m_samples);
        if (samples.empty())
            return {};
        const std::string staging = m_listing.Path(samples) + "/" + m_information +
                                    GT::kStagingSuffix + std::to_string(x.process);
        const CFileMark mark = CFileMark::OfFile(staging);
        return mark.present ? std::make_pair(staging, mark) : std::make_pair(std::string(), mark);
    }

    bool RenameFolder(const std::string& from, const std::string& to) {
        return Rename(m_listing.FindFolder(from), to);
    }

    // A folder of the operation, or one of the card's that it replaced. A
    // failure keeps the card as it is, consistent, with the folder still there.
    bool Delete(const std::string& name) {
        const std::string path = m_listing.Path(m_listing.FindFolder(name));
        static_cast<void>(GT::MakeWritable(path));  // only helps the delete, whose result counts
        const bool deleted = GT::DeleteTree(path);
        m_result.changed = true;
        Reread();
        if (!deleted)
            m_failed = true;
        return deleted;
    }

    void Settle(const CIntent& x, const std::string& name) override {
        if (!Fits(x))
            return;
        if (SettleFolders(x))
            SettleInformation(x);
        Settled(name);
    }

    // The in-place road's staging file: made the card's when the card has
    // lost its own in a replace cut half-way, else removed.
    void SettleInformation(const CIntent& x) {
        const std::pair<std::string, CFileMark> staged = StagedInformation(x);
        if (staged.first.empty())
            return;
        const std::string samples = m_listing.Path(m_listing.FindFolder(m_samples));
        const std::string information = samples + "/" + m_information;
        bool ok;
        if (!GT::FileExists(information) &&
            (staged.second == x.converted || staged.second == x.emptied)) {
            ok = GT::RenameFileTracked(staged.first, information) != GT::ERenamed::NO;
        } else {
            ok = GT::RemoveFile(staged.first);
        }
        m_result.changed = m_result.changed || ok;
        m_failed = m_failed || !ok;
        if (ok)
            static_cast<void>(GT::SyncDirectory(samples));
    }

    bool SettleFolders(const CIntent& x) {
        const std::string& stagedSamples = x.stagedSamples;
        const std::string& stagedPatterns = x.stagedPatterns;
        const std::string& oldSamples = x.oldSamples;
        const std::string& oldPatterns = x.oldPatterns;
        const bool samplesNew = Has(oldSamples) && Has(m_samples) && !Has(stagedSamples);
        if (Has(stagedSamples) && Has(oldSamples) && Has(m_samples)) {
            // No step order leaves all three: nothing is decided on a guess.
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
        if (Has(oldSamples) && Has(m_samples))
            Delete(oldSamples);
        return !m_failed;
    }

    std::string m_samples;
    std::string m_patterns;
    std::string m_information;
};

}  // namespace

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
