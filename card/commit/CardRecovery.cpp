// What an interrupted card operation can leave, and what recovery does.
//
// Names: S is the sample folder, I its pad-information file, I' the prepared
// one ("___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___" in S), C the card copy of
// a new sample ("___KD_TEMPORARY_SAMPLE_FILE___" in S; a first-generation
// stereo pad has two, C0 and C1), A(e) the set-aside name of a file e
// (SetAsideName). Every step below is synced before the next one starts, so
// a later step is never on the card without the earlier ones.
//
// Import (and the first-generation import), in step order:
//   1. C written.
//   2. I' written.
//   3. every file e of the pad (any extension, any case) renamed to A(e).
//   4. C renamed to the pad's new name F (C0 and C1 to the L and R files).
//   5. I' renamed over I: from here the card holds the new state.
//   6. every A(e) removed.
// Delete: steps 2, 3, 5 and 6; no C, and the new record is the default one.
// Initialise: step 2 (I' through a staging file), then step 5.
//
// What recovery finds, and does:
//   a. C, no I' (cut in step 1):            old card; C removed.
//   b. C and I' (cut in step 2):            old card; I' removed, then C.
//   c. I', C, some A(e) (cut in step 3):    old card; each A(e) renamed back
//                                           to e, then I' and C removed.
//   d. I', A(e), C gone (cut in step 4):    the new file is renamed back to C
//                                           (its pad is the one whose files
//                                           were set aside or whose record
//                                           differs between I' and I), then c.
//   e. no I', A(e) (cut in step 6):         new card; each A(e) removed.
//   f. I' but no I (step 5 half-way on a   I' is complete (it was synced before
//      card without atomic renames, or a  step 3): renamed to I, then e.
//      first initialise):
// I' is removed only after every A(e) is back and before C, and nothing else
// removes it while an A(e) exists; so while an operation has not passed step
// 5, I' is there. "I' present" therefore always means roll back, "I' absent"
// always means finish, and an A(e) is never removed while I still names e.
// Recovery cut short itself leaves one of these states again.
//
// A pad-information file is written as "<name>.kd-save-<pid>" (GT::StagingPath)
// and renamed to its name, so such a file is never the only copy of anything:
// removed.
//
// Convert All (K holds SMPL and PTN; SS, SP staged; OS, OP old folders):
//   1. SS made and filled, PAD_INFO.BIN last.  2. SP made and filled.
//   3. SMPL renamed to OS.                      4. SS renamed to SMPL.
//   5. PTN renamed to OP.                       6. SP renamed to PTN.
//   7. OP deleted, then OS.
// Samples: SS without OS, cut in 1 to 3: SS deleted, old samples. SS and OS
// without SMPL, cut in 4: OS renamed back, SS deleted. OS and SMPL without
// SS: the samples are new (steps 5 to 7 are finished, OS deleted last, so
// that it says so until then). OS alone (an undo that failed half-way): OS
// renamed back to SMPL.
// Patterns: SP without OP: finished (PTN to OP, SP to PTN) when the samples
// are new, else SP deleted. SP and OP without PTN: SP renamed to PTN. OP
// without SP and PTN (an undo that failed half-way): OP renamed back to PTN,
// the only copy of the old patterns. OP beside PTN: OP deleted.
// The road for a card too full to stage writes an all-default PAD_INFO.BIN
// first, then removes the old pad files and writes the new ones, then the new
// PAD_INFO.BIN: cut short, the card is empty and matches its file, and the pad
// files left are orphans.
//
// Only these names are evidence. A pad file that I does not name, and a
// record of I whose file is missing, are left as they are: I may be damaged,
// reset or another card's, and a file it does not name may be a musician's
// only copy of a sample. A delete on a full card removes the pad's file before
// it commits the record, so cut off in between it leaves such a record, which
// the next delete clears. A card without any of these names is not changed.
//
// Files set aside by earlier builds ("___KD_TEMPORARY_OLD_SAMPLE_FILE___",
// with ".<n>"), which do not tell their pad by name: the pad from the maker
// chunk; put back when the pad's named file is missing, swapped in when the
// named file does not fit its record and the set-aside one does, removed when
// no record can need it, kept otherwise.
#include "card/commit/CardRecovery.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/files/Model.h"
#include "card/files/PadFile.h"
#include "sound/model/ChannelCollection.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

namespace KD {

const char* const kStagedSampleFolderName = "___KD_STAGED_SAMPLE_FOLDER___";
const char* const kStagedPatternFolderName = "___KD_STAGED_PATTERN_FOLDER___";
const char* const kOldSampleFolderName = "___KD_OLD_SAMPLE_FOLDER___";
const char* const kOldPatternFolderName = "___KD_OLD_PATTERN_FOLDER___";

std::string SetAsideName(const std::string& fileName) {
    return std::string(kTemporaryOldSampleFileName) + "." + fileName;
}

namespace {

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// FAT32 and exFAT cards do not tell names apart by case: whatever case an
// operation or another program wrote, "a0000001.aif" is "A0000001.AIF".
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool StartsWithName(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& name) {
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// One folder's entries by name.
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
        for (const std::string& n : names) {
            if (n == name)
                return n;
        }
        for (const std::string& n : names) {
            if (SameName(n, name))
                return n;
        }
        return std::string();
    }
    std::string FindFile(const std::string& name) const { return Find(files, name); }
    std::string FindFolder(const std::string& name) const { return Find(folders, name); }
    bool HasExactly(const std::string& name) const {
        return std::find(files.begin(), files.end(), name) != files.end();
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// The files of the card type's pads and the names the operations use.
class CCardNames {
public:
    explicit CCardNames(const CTargetDescriptor& descriptor) : m_descriptor(descriptor) {
        CPadRecord named;
        for (int index = 0; index < descriptor.GetPadCount(); ++index) {
            const int bank = index / descriptor.GetPadsPerBank();
            const int pad = index % descriptor.GetPadsPerBank();
            if (IsFirstGeneration()) {
                for (int channel = 0; channel < 2; ++channel) {
                    m_padOfName[Lower(
                        NameOf(descriptor.GetSampleFilePath(bank, pad, channel, named)))] = index;
                }
            } else {
                m_padOfName[Lower(
                    StemOf(NameOf(descriptor.GetSampleFilePath(bank, pad, 0, named))))] = index;
            }
        }
    }

    bool IsFirstGeneration() const { return m_descriptor.GetType() != kCardKd770mx; }

    // The pad whose file this is, or -1. On the KD-770MX card any extension
    // counts (a pad's file of the other container included).
    int PadOf(const std::string& fileName) const {
        const std::string key = Lower(IsFirstGeneration() ? fileName : StemOf(fileName));
        const auto it = m_padOfName.find(key);
        return it == m_padOfName.end() ? -1 : it->second;
    }

    // The names of the files that the record of a pad stands for.
    std::vector<std::string> NamedFiles(const CModel& model, int index) const {
        std::vector<std::string> names;
        const CPadRecord& record = model.records.at(static_cast<std::size_t>(index));
        if (!m_descriptor.HasSample(record))
            return names;
        const int bank = index / m_descriptor.GetPadsPerBank();
        const int pad = index % m_descriptor.GetPadsPerBank();
        names.push_back(NameOf(m_descriptor.GetSampleFilePath(bank, pad, 0, record)));
        if (IsFirstGeneration() && record.stereo)
            names.push_back(NameOf(m_descriptor.GetSampleFilePath(bank, pad, 1, record)));
        return names;
    }

    bool Names(const CModel& model, int index, const std::string& fileName) const {
        for (const std::string& name : NamedFiles(model, index)) {
            if (SameName(name, fileName))
                return true;
        }
        return false;
    }

    // The card copies of a new sample and the names they take (import step
    // 4), for the new record of a pad.
    std::vector<std::pair<std::string, std::string>> Copies(const CModel& model, int index) const {
        std::vector<std::pair<std::string, std::string>> copies;
        const std::vector<std::string> names = NamedFiles(model, index);
        const std::string base = kTemporarySampleFileName;
        if (names.size() == 1)
            copies.emplace_back(base, names[0]);
        if (names.size() == 2) {
            copies.emplace_back(base + "0", names[0]);
            copies.emplace_back(base + "1", names[1]);
        }
        return copies;
    }

    // Every name a card copy may have on this card type.
    std::vector<std::string> AllCopies() const {
        const std::string base = kTemporarySampleFileName;
        if (IsFirstGeneration())
            return {base, base + "0", base + "1"};
        return {base};
    }

private:
    CTargetDescriptor m_descriptor;
    std::map<std::string, int> m_padOfName;
};

// A set-aside file of the current naming: its original name, or "" when the
// name is none of these.
std::string SetAsideOriginal(const std::string& name, const CCardNames& names) {
    const std::string prefix = std::string(kTemporaryOldSampleFileName) + ".";
    if (!StartsWithName(name, prefix))
        return std::string();
    const std::string original = name.substr(prefix.size());
    return names.PadOf(original) >= 0 ? original : std::string();
}

// A set-aside file of earlier builds: the bare prefix, or the prefix and ".<n>".
bool IsEarlierSetAside(const std::string& name) {
    const std::string prefix = kTemporaryOldSampleFileName;
    if (!StartsWithName(name, prefix))
        return false;
    const std::string rest = name.substr(prefix.size());
    if (rest.empty())
        return true;
    return rest.size() > 1 && rest[0] == '.' &&
           rest.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Frames and channels of a pad file as its header gives them.
bool ReadPadGeometry(const std::string& path, std::int64_t* frames, int* channels,
                     SL::CWaveFileFormat* format) {
    const CLoadedWave loaded = LoadWaveFile(path);
    if (!loaded.wave)
        return false;
    const SL::CLocationRange range = loaded.wave->GetRange();
    *frames = static_cast<std::int64_t>(range.end) - range.start;
    const SL::CChannelCollection* collection = loaded.wave->GetChannelsPtr();
    *channels = collection ? static_cast<int>(collection->size()) : 0;
    *format = loaded.fileFormat;
    return true;
}

// Whether a KD-770MX pad file holds what the record says: its container, its
// channels, and its frames as the record stores them (a byte offset rounded
// down to a multiple of 4).
bool FitsRecord(const std::string& path, const std::string& namedFile, const CPadRecord& record) {
    std::int64_t frames = 0;
    int channels = 0;
    SL::CWaveFileFormat format = SL::CWaveFileFormat::INVALID;
    if (!ReadPadGeometry(path, &frames, &channels, &format))
        return false;
    const bool aiff =
        SameName(namedFile.substr(namedFile.size() >= 4 ? namedFile.size() - 4 : 0), ".AIF");
    if ((aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE) != format)
        return false;
    if (channels != (record.stereo ? 2 : 1))
        return false;
    const std::int64_t bytesPerFrame = 2 * channels;
    const std::int64_t stored = bytesPerFrame * frames / 4 * 4 / 2 / channels;
    return stored == record.endFrame;
}

class CSampleFolderRecovery {
public:
    CSampleFolderRecovery(const CTargetDescriptor& descriptor, const std::string& volumeName)
        : m_descriptor(descriptor),
          m_names(descriptor),
          m_folder(volumeName + descriptor.GetSampleFolder()),
          m_information(NameOf(descriptor.GetInformationFilePath())) {}

    CRecovery Run() {
        if (!m_listing.Read(m_folder))
            return m_result;  // no sample folder: nothing of ours can be there
        RemoveSavingLeftovers();
        const std::string prepared = m_listing.FindFile(kTemporaryInformationFileName);
        if (!prepared.empty()) {
            const std::string information = m_listing.FindFile(m_information);
            const boost::shared_ptr<CModel> next =
                LoadModelFile(m_descriptor, m_listing.Path(prepared));
            if (!information.empty()) {
                RollBack(prepared, information, next);
            } else if (next) {
                // The replace was half-way, or a first initialise: the prepared
                // file is complete, so it becomes the card's.
                if (!Rename(prepared, m_information))
                    return Finish();
            } else {
                // Neither file is a card's: only our leftover goes.
                Remove(prepared, false);
            }
        }
        if (m_listing.FindFile(kTemporaryInformationFileName).empty())
            Complete();
        return Finish();
    }

private:
    CRecovery Finish() {
        // Best effort: whatever a crash undoes of this recovery leaves a state
        // that the next recovery settles again.
        if (m_result.changed)
            static_cast<void>(GT::SyncDirectory(m_folder));
        return m_result;
    }

    bool Reread() { return m_listing.Read(m_folder); }

    bool Rename(const std::string& from, const std::string& to) {
        const GT::ERenamed renamed =
            GT::RenameFileTracked(m_listing.Path(from), m_listing.Path(to));
        if (renamed != GT::ERenamed::NO)
            m_result.changed = true;
        Reread();
        if (renamed == GT::ERenamed::NO) {
            m_result.consistent = false;
            m_result.clean = false;
            return false;
        }
        return true;
    }

    // A leftover that stands for an unfinished operation when `blocking`:
    // while it stays, no new operation may start.
    bool Remove(const std::string& name, bool blocking) {
        const bool removed = GT::RemoveFile(m_listing.Path(name));
        if (removed)
            m_result.changed = true;
        else if (blocking)
            m_result.clean = false;
        Reread();
        return removed;
    }

    void RemoveSavingLeftovers() {
        const std::vector<std::string> files = m_listing.files;
        for (const std::string& name : files) {
            if (StartsWithName(name, m_information + GT::kStagingSuffix) ||
                StartsWithName(name,
                               std::string(kTemporaryInformationFileName) + GT::kStagingSuffix)) {
                Remove(name, false);
            }
        }
    }

    std::vector<std::string> SetAsideFiles() const {
        std::vector<std::string> asides;
        for (const std::string& name : m_listing.files) {
            if (!SetAsideOriginal(name, m_names).empty())
                asides.push_back(name);
        }
        return asides;
    }

    // States b, c and d: the operation had not replaced I.
    void RollBack(const std::string& prepared, const std::string& information,
                  const boost::shared_ptr<CModel>& next) {
        const boost::shared_ptr<CModel> current =
            LoadModelFile(m_descriptor, m_listing.Path(information));
        if (!current) {
            // Without the card's own file nothing can be judged: leave it all.
            m_result.consistent = false;
            m_result.clean = false;
            return;
        }
        // d: a card copy already renamed to its pad's name goes back first.
        if (next)
            UndoCopies(*current, *next);
        for (const std::string& aside : SetAsideFiles()) {
            const std::string original = SetAsideOriginal(aside, m_names);
            // Whatever holds the name now came after the file was set aside.
            if (m_listing.HasExactly(original) && !Remove(original, true)) {
                m_result.consistent = false;
                continue;
            }
            Rename(aside, original);
        }
        if (!m_result.consistent)
            return;  // I' stays: the next recovery rolls back again
        Remove(prepared, true);
        for (const std::string& copy : m_names.AllCopies()) {
            const std::string found = m_listing.FindFile(copy);
            if (!found.empty())
                Remove(found, true);
        }
    }

    void UndoCopies(const CModel& current, const CModel& next) {
        std::set<int> pads;
        for (const std::string& aside : SetAsideFiles())
            pads.insert(m_names.PadOf(SetAsideOriginal(aside, m_names)));
        for (std::size_t k = 0; k < next.records.size() && k < current.records.size(); ++k) {
            if (next.records[k] != current.records[k])
                pads.insert(static_cast<int>(k));
        }
        std::vector<int> imported;
        for (int pad : pads) {
            if (pad >= 0 && m_descriptor.HasSample(next.records.at(static_cast<std::size_t>(pad))))
                imported.push_back(pad);
        }
        // An import changes one pad; anything else is not an import to undo.
        if (imported.size() != 1)
            return;
        for (const auto& copy : m_names.Copies(next, imported.front())) {
            if (!m_listing.FindFile(copy.first).empty())
                continue;  // not renamed yet
            const std::string placed = m_listing.FindFile(copy.second);
            if (!placed.empty())
                Rename(placed, copy.first);
        }
    }

    // States a, e and f after its rename: I holds the state of the card.
    void Complete() {
        const std::string information = m_listing.FindFile(m_information);
        const boost::shared_ptr<CModel> current =
            information.empty() ? boost::shared_ptr<CModel>()
                                : LoadModelFile(m_descriptor, m_listing.Path(information));
        if (!current) {
            // No card here, or one that cannot be read: nothing to finish.
            return;
        }
        for (const std::string& aside : SetAsideFiles()) {
            const std::string original = SetAsideOriginal(aside, m_names);
            const int pad = m_names.PadOf(original);
            if (m_names.Names(*current, pad, original) && m_listing.FindFile(original).empty()) {
                // The only copy of a file the card names: put back, never removed.
                Rename(aside, original);
            } else {
                Remove(aside, true);
            }
        }
        for (const std::string& copy : m_names.AllCopies()) {
            const std::string found = m_listing.FindFile(copy);
            if (!found.empty())
                Remove(found, true);
        }
        RecoverEarlierSetAsides(*current);
    }

    void RecoverEarlierSetAsides(const CModel& current) {
        std::vector<std::string> earlier;
        for (const std::string& name : m_listing.files) {
            if (IsEarlierSetAside(name))
                earlier.push_back(name);
        }
        for (const std::string& aside : earlier)
            RecoverEarlierSetAside(current, aside);
    }

    // Named files of the card that are missing, by pad.
    std::vector<std::pair<int, std::string>> MissingFiles(const CModel& current) const {
        std::vector<std::pair<int, std::string>> missing;
        for (int pad = 0; pad < static_cast<int>(current.records.size()); ++pad) {
            for (const std::string& name : m_names.NamedFiles(current, pad)) {
                if (m_listing.FindFile(name).empty())
                    missing.emplace_back(pad, name);
            }
        }
        return missing;
    }

    void RecoverEarlierSetAside(const CModel& current, const std::string& aside) {
        const std::string path = m_listing.Path(aside);
        unsigned padIndex = 0;
        const bool known = !m_names.IsFirstGeneration() && ReadPadIndex(path, &padIndex) &&
                           padIndex < current.records.size();
        if (known) {
            const int pad = static_cast<int>(padIndex);
            const std::vector<std::string> named = m_names.NamedFiles(current, pad);
            if (named.empty()) {
                Remove(aside, false);  // the pad is empty: nothing needs it
                return;
            }
            const CPadRecord& record = current.records.at(padIndex);
            const std::string present = m_listing.FindFile(named.front());
            if (present.empty()) {
                if (FitsRecord(path, named.front(), record))
                    Rename(aside, named.front());
                return;  // a file of another container stays as it is
            }
            if (FitsRecord(m_listing.Path(present), present, record)) {
                Remove(aside, false);
            } else if (FitsRecord(path, present, record) && Remove(present, false)) {
                Rename(aside, present);
            }
            return;
        }
        const std::vector<std::pair<int, std::string>> missing = MissingFiles(current);
        if (missing.empty()) {
            Remove(aside, false);  // no record can need it
            return;
        }
        if (missing.size() == 1 && m_names.IsFirstGeneration()) {
            // A coded file holds at least a byte per frame of its record.
            std::int64_t size = 0;
            const CPadRecord& record =
                current.records.at(static_cast<std::size_t>(missing.front().first));
            if (GT::GetFileSize(path, &size) && size >= record.endFrame)
                Rename(aside, missing.front().second);
        }
        // Otherwise it may be some pad's only copy: kept.
    }

    CTargetDescriptor m_descriptor;
    CCardNames m_names;
    std::string m_folder;
    std::string m_information;
    CListing m_listing;
    CRecovery m_result;
};

class CFolderRecovery {
public:
    explicit CFolderRecovery(const std::string& volumeName) {
        const CTargetDescriptor descriptor(kCardKd770mx);
        const std::string samples = volumeName + descriptor.GetSampleFolder();
        m_parent = GT::ParentFolder(samples);
        m_samples = NameOf(samples);
        const std::string mask = descriptor.GetPatternFileMask();
        m_patterns = NameOf(GT::ParentFolder(mask));
    }

    CRecovery Run() {
        if (!m_listing.Read(m_parent))
            return m_result;
        const std::string leftovers[] = {kStagedSampleFolderName, kStagedPatternFolderName,
                                         kOldSampleFolderName, kOldPatternFolderName};
        bool any = false;
        for (const std::string& name : leftovers)
            any = any || !m_listing.FindFolder(name).empty();
        if (!any)
            return m_result;

        const bool samplesNew =
            Has(kOldSampleFolderName) && Has(m_samples) && !Has(kStagedSampleFolderName);
        if (Has(kStagedSampleFolderName) && Has(kOldSampleFolderName) && Has(m_samples)) {
            // No step order leaves all three: nothing is decided on a guess.
            m_result.consistent = false;
            m_result.clean = false;
            return Finish();
        }
        if (Has(kOldSampleFolderName) && !Has(m_samples)) {
            if (!Rename(kOldSampleFolderName, m_samples))
                return Finish();
        }
        if (Has(kStagedSampleFolderName))
            Delete(kStagedSampleFolderName);

        if (Has(kStagedPatternFolderName) && !Has(kOldPatternFolderName)) {
            if (samplesNew) {
                if (Has(m_patterns) && !Rename(m_patterns, kOldPatternFolderName))
                    return Finish();
                if (!Rename(kStagedPatternFolderName, m_patterns))
                    return Finish();
            } else {
                Delete(kStagedPatternFolderName);
            }
        }
        if (Has(kStagedPatternFolderName) && Has(kOldPatternFolderName) && !Has(m_patterns)) {
            if (!Rename(kStagedPatternFolderName, m_patterns))
                return Finish();
        }
        if (Has(kOldPatternFolderName) && !Has(m_patterns) && !Has(kStagedPatternFolderName)) {
            // The only copy of the old patterns: put back.
            if (!Rename(kOldPatternFolderName, m_patterns))
                return Finish();
        }
        if (Has(kStagedPatternFolderName) && Has(m_patterns))
            Delete(kStagedPatternFolderName);
        if (Has(kOldPatternFolderName) && Has(m_patterns))
            Delete(kOldPatternFolderName);
        // Last: until here the old sample folder said that the samples are new.
        if (Has(kOldSampleFolderName) && Has(m_samples))
            Delete(kOldSampleFolderName);
        return Finish();
    }

private:
    CRecovery Finish() {
        // As for the sample folder: what a crash undoes here is recovered again.
        if (m_result.changed)
            static_cast<void>(GT::SyncDirectory(m_parent));
        return m_result;
    }

    bool Has(const std::string& name) const { return !m_listing.FindFolder(name).empty(); }

    bool Rename(const std::string& from, const std::string& to) {
        const GT::ERenamed renamed =
            GT::RenameFileTracked(m_listing.Path(m_listing.FindFolder(from)), m_listing.Path(to));
        if (renamed != GT::ERenamed::NO)
            m_result.changed = true;
        m_listing.Read(m_parent);
        if (renamed == GT::ERenamed::NO) {
            m_result.consistent = false;
            m_result.clean = false;
            return false;
        }
        return true;
    }

    // A folder that holds nothing the card needs. A failure keeps the card
    // as it is, consistent, with the leftover still there.
    bool Delete(const std::string& name) {
        const std::string path = m_listing.Path(m_listing.FindFolder(name));
        static_cast<void>(GT::MakeWritable(path));  // only helps the delete, whose result counts
        const bool deleted = GT::DeleteTree(path);
        m_result.changed = true;
        m_listing.Read(m_parent);
        if (!deleted)
            m_result.clean = false;
        return deleted;
    }

    std::string m_parent;
    std::string m_samples;
    std::string m_patterns;
    CListing m_listing;
    CRecovery m_result;
};

CRecovery Combine(const CRecovery& a, const CRecovery& b) {
    CRecovery both;
    both.consistent = a.consistent && b.consistent;
    both.clean = a.clean && b.clean;
    both.changed = a.changed || b.changed;
    return both;
}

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
