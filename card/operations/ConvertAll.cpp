#include "card/operations/ConvertAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include <boost/make_shared.hpp>

#include "card/commit/CardFileHelpers.h"
#include "card/commit/CardIntent.h"
#include "card/commit/CardRecovery.h"
#include "card/files/PatternFile.h"
#include "card/files/SampleInformation.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/playback/Player.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Progress.h"
#include "toolkit/Seams.h"
#include "toolkit/Text.h"

namespace KD {

namespace {

// 54 + 458 = 512: the estimate of an export already holds the AIFF header,
// and a pad file's samples start at byte 512.
constexpr std::uint64_t kPadHeaderExtra = 458;
// Room for folder entries when the staged folders are measured against the
// card's free space.
constexpr std::uint64_t kStagingMargin = 1u << 20;
// Threads that export and convert pads ahead of the imports: one per core up
// to six, which keep the imports busy; each keeps little memory.
int ExportThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 6u));
}

// Removes the working folder on every way out once it has been made.
class CWorkingFolderScope {
public:
    CWorkingFolderScope() = default;
    ~CWorkingFolderScope() { RemoveTemporaryDirectory(); }
    CWorkingFolderScope(const CWorkingFolderScope&) = delete;
    CWorkingFolderScope& operator=(const CWorkingFolderScope&) = delete;
};

// Bytes the files take on a file system of the given allocation unit.
std::uint64_t SizeOfFiles(const std::vector<std::string>& files, std::uint64_t unit) {
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        std::int64_t size = 0;
        if (GT::GetFileSize(file, &size) && size > 0)
            total += GT::RoundUpToAllocationUnit(static_cast<std::uint64_t>(size), unit);
    }
    return total;
}

std::uint64_t SizeOfTree(const std::string& folder, std::uint64_t unit) {
    CFileTree tree;
    static_cast<void>(tree.AddFolder(folder));
    return SizeOfFiles(tree.files, unit);
}

// The size of a card folder's tree; false when a part of it cannot be listed,
// since what it holds then is unknown.
bool MeasureCardTree(const std::string& folder, std::uint64_t unit, std::uint64_t* bytes) {
    CFileTree tree;
    if (!tree.AddFolder(folder))
        return false;
    *bytes = SizeOfFiles(tree.files, unit);
    return true;
}

bool Exists(const std::string& path) {
    return GT::DirectoryExists(path) || GT::FileExists(path);
}

// The folder part of a mask without its trailing '/'.
std::string MaskFolder(const std::string& mask) {
    return GT::RemoveTrailingBackslash(GT::CPathParts(mask, '/').directory);
}

// The mask's file name with its run of '?' replaced by the number,
// zero-padded, in the mask's folder. Only the file name is looked at: a '?'
// in the folder (a temporary folder under such a name) stays as it is.
std::string PatternFileName(const std::string& mask, int number) {
    const GT::CPathParts parts(mask, '/');
    std::string name = parts.GetFileName();
    const std::size_t first = name.find('?');
    if (first != std::string::npos) {
        std::size_t count = 0;
        for (char c : name)
            count += c == '?' ? 1 : 0;
        name.replace(first, count, GT::FormatString("%0*d", static_cast<int>(count), number));
    }
    return parts.directory + name;
}

// The record a source pad gets on the target card: AIFF, and a lo-fi pad's
// positions doubled (its decoded sample has twice the frames), in 64 bits.
// False when the result cannot be stored in the target's pad-information
// file (a doubled position past 32 bits, a value the format cannot hold):
// that pad alone is refused.
bool ToTargetRecord(const CPadRecord& source, CPadRecord* target) {
    *target = source;
    target->fileType = 1;
    if (source.lofi == 1) {
        for (std::int32_t* position : {&target->startFrame, &target->endFrame,
                                       &target->secondStartFrame, &target->secondEndFrame}) {
            const std::int64_t doubled = static_cast<std::int64_t>(*position) * 2;
            if (doubled > std::numeric_limits<std::int32_t>::max() ||
                doubled < std::numeric_limits<std::int32_t>::min()) {
                return false;
            }
            *position = static_cast<std::int32_t>(doubled);
        }
    }
    target->lofi = 0;
    CModel trial(kCardKd770mx);
    trial.records.front() = *target;
    return static_cast<bool>(ToSampleInformationDto(trial));
}

// One folder tree copied onto the card file by file.
struct CTreeCopy {
    std::string from;
    std::string to;
    std::string last;  // name of the file copied after all others ("" none)
};

int CountFiles(const std::vector<CTreeCopy>& copies) {
    int count = 0;
    for (const CTreeCopy& copy : copies) {
        CFileTree tree;
        static_cast<void>(tree.AddFolder(copy.from));
        count += static_cast<int>(tree.files.size());
    }
    return count;
}

// The names Convert All stages under beside the card's folders, as its
// record on the card holds them.
struct CStagingNames {
    std::string stagedSamples;
    std::string stagedPatterns;
    std::string oldSamples;
    std::string oldPatterns;
    // False on a card without room for the record: then nothing is staged
    // under a name of its own, since nothing would prove it the conversion's.
    bool recorded = false;
};

// Copies every file of the tree below `to` (made first), the `last` file
// after the others unless `withLast` is false; steps the progress per file.
// Each file is synced as it is written, each folder once at the end. The
// files written are listed, so that a failure can take them away again.
bool CopyTreeFiles(const CTreeCopy& copy, GT::IProgress& progress,
                   std::vector<std::string>* written, bool withLast = true) {
    if (!GT::CreateDirectories(copy.to, true))
        return false;
    CFileTree tree;
    if (!tree.AddFolder(copy.from))
        return false;  // a file left out would be lost with the old folder
    std::vector<std::string> folders{copy.to};
    for (const std::string& folder : tree.folders) {
        folders.push_back(copy.to + folder.substr(copy.from.size()));
        if (!GT::CreateDirectories(folders.back(), true))
            return false;
    }
    std::vector<std::string> files;
    std::string last;
    for (const std::string& file : tree.files) {
        // The last file lies in the top folder: below it, a '/' stays in the
        // rest of the path.
        if (!copy.last.empty() && SameCardName(file.substr(copy.from.size() + 1), copy.last)) {
            last = file;
        } else {
            files.push_back(file);
        }
    }
    if (!last.empty() && withLast)
        files.push_back(last);
    for (const std::string& file : files) {
        progress.Step();
        const std::string target = copy.to + file.substr(copy.from.size());
        // A card put at the card's path meanwhile receives nothing.
        if (!CardStillInPlace(copy.to))
            return false;
        written->push_back(target);
        if (!GT::CopyFileTo(file, target, true, false))
            return false;
    }
    bool synced = true;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        synced = GT::SyncDirectory(*it) && synced;
    return synced;
}

// Best effort, on failure paths that report the failure themselves.
void RemoveFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (GT::FileExists(file))
            static_cast<void>(GT::RemoveFile(file));
    }
}

// A folder of the card deleted whole, its owner given write permission first.
bool DeleteFolder(const std::string& folder) {
    if (!Exists(folder))
        return true;
    static_cast<void>(GT::MakeWritable(folder));  // only helps the delete, whose result counts
    return GT::DeleteTree(folder);
}

enum EReplace {
    REPLACED,  // the card holds the new folders, on the disk
    // The same, but an old folder would not go: the record stays, so that
    // the next recovery removes it.
    REPLACED_OLD_LEFT,
    FAILED_UNCHANGED,  // the card holds its old folders
    FAILED_CHANGED,    // the card changed: read it again to show it
    FAILED_NO_ROOM,    // refused before anything was written: the card is too full
};

// The swap renames of the staged folders, undone in reverse on a failure as
// far as the undo goes; card recovery settles the rest from the names.
class CFolderSwap {
public:
    bool Move(const std::string& from, const std::string& to) {
        if (!CardStillInPlace(from))
            return false;
        const GT::ERenamed renamed = GT::RenameFileTracked(from, to);
        if (renamed != GT::ERenamed::NO)
            m_done.push_back(CMove{from, to});
        return renamed == GT::ERenamed::YES;
    }
    // True when every rename that took effect was undone.
    bool Undo() {
        while (!m_done.empty()) {
            // An undo that fails stops here: the card then shows a state of
            // the step order, which recovery knows how to settle.
            if (GT::RenameFileTracked(m_done.back().to, m_done.back().from) == GT::ERenamed::NO)
                return false;
            m_done.pop_back();
        }
        return true;
    }

private:
    struct CMove {
        std::string from, to;
    };
    std::vector<CMove> m_done;
};

// Copies the new folders beside the card's and swaps them in by renames
// (CardRecovery.cpp lists the steps and what recovery makes of each).
EReplace ReplaceByStaging(const std::vector<CTreeCopy>& copies, const std::string& volumeName,
                          const CStagingNames& names, GT::IProgress& progress) {
    const std::string parent = GT::ParentFolder(copies.front().to);
    const std::string staged[2] = {parent + "/" + names.stagedSamples,
                                   parent + "/" + names.stagedPatterns};
    const std::string old[2] = {parent + "/" + names.oldSamples, parent + "/" + names.oldPatterns};
    bool ok = true;
    std::vector<std::string> written;
    for (std::size_t i = 0; i < copies.size() && ok; ++i) {
        ok =
            CopyTreeFiles(CTreeCopy{copies[i].from, staged[i], copies[i].last}, progress, &written);
    }
    if (!ok) {
        // The staged folders go; any that stays is a leftover that the next
        // recovery removes, and the card's own folders are untouched.
        static_cast<void>(RecoverCardFolders(volumeName));
        return FAILED_UNCHANGED;
    }
    CFolderSwap swap;
    for (std::size_t i = 0; i < copies.size() && ok; ++i) {
        ok = (!Exists(copies[i].to) || swap.Move(copies[i].to, old[i])) &&
             swap.Move(staged[i], copies[i].to);
    }
    if (!ok) {
        const bool undone = swap.Undo();
        const CRecovery recovery = RecoverCardFolders(volumeName);
        return undone && recovery.consistent ? FAILED_UNCHANGED : FAILED_CHANGED;
    }
    // The new folders are in place; the old ones go, the patterns' first and
    // the old samples' pad-information file last, so that until the end the
    // old sample folder says the samples are new. A folder that cannot be
    // deleted leaves the card converted all the same.
    const bool deleted =
        DeleteFolder(old[1]) && DeleteFolderLosingLast(old[0], copies.front().last);
    if (!GT::SyncDirectory(parent))
        return FAILED_CHANGED;
    return deleted ? REPLACED : REPLACED_OLD_LEFT;
}

// Where the card's room is measured: through its folder, which the
// conversion holds locked, so that another card put at the card's path is
// never the one measured.
std::string MeasuredFolder(const std::string& volumeName) {
    return CardLockFolder(CTargetDescriptor(kCardKd770mx), volumeName);
}

// Patterns on a card that had no room to stage the samples: staged and
// swapped when they fit beside the old ones now, else replaced file by file,
// whatever was written taken away again on a failure (the folder is then
// empty, never partly converted).
EReplace ReplacePatterns(const CTreeCopy& patterns, const std::string& volumeName,
                         const CStagingNames& names, GT::IProgress& progress) {
    const std::string measured = MeasuredFolder(volumeName);
    const std::uint64_t unit = AllocationUnitOf(measured);
    std::uint64_t cardFree = 0;
    const bool known = GT::GetFreeDiskSpace(measured, cardFree);
    if (names.recorded &&
        (!known || cardFree >= SizeOfTree(patterns.from, unit) + kStagingMargin)) {
        const std::string staged = GT::ParentFolder(patterns.to) + "/" + names.stagedPatterns;
        const std::string old = GT::ParentFolder(patterns.to) + "/" + names.oldPatterns;
        std::vector<std::string> written;
        // On a failure the card is read again whatever recovery achieved.
        if (!CopyTreeFiles(CTreeCopy{patterns.from, staged, std::string()}, progress, &written)) {
            static_cast<void>(RecoverCardFolders(volumeName));
            return FAILED_CHANGED;
        }
        CFolderSwap swap;
        if (!(!Exists(patterns.to) || swap.Move(patterns.to, old)) ||
            !swap.Move(staged, patterns.to)) {
            static_cast<void>(swap.Undo());
            static_cast<void>(RecoverCardFolders(volumeName));
            return FAILED_CHANGED;
        }
        const bool deleted = DeleteFolder(old);
        if (!GT::SyncDirectory(GT::ParentFolder(patterns.to)))
            return FAILED_CHANGED;
        return deleted ? REPLACED : REPLACED_OLD_LEFT;
    }
    std::vector<std::string> written;
    std::vector<std::string> oldFiles;
    std::vector<std::string> oldFolders;
    // Old patterns that could not be listed would stay among the new ones.
    bool ok = GT::ListDirectory(patterns.to, &oldFolders, &oldFiles) || !Exists(patterns.to);
    for (const std::string& file : oldFiles)
        ok = GT::RemoveFile(file) && ok;
    for (const std::string& folder : oldFolders)
        ok = DeleteFolder(folder) && ok;
    ok = ok && CopyTreeFiles(patterns, progress, &written);
    if (!ok) {
        RemoveFiles(written);
        static_cast<void>(GT::SyncDirectory(patterns.to));  // best effort: failing already
    }
    return ok ? REPLACED : FAILED_CHANGED;
}

// Writes a pad-information file for the in-place road: beside the card's and
// renamed over it while there is room for one more file, else over it where
// it lies. Either way every record of the file, old or new, names files that
// are on the card when it is written.
GT::ERenamed WriteInformationFile(const std::string& path, const CModel& model,
                                  const std::string& volumeName, const CStagingNames& names) {
    const std::string measured = MeasuredFolder(volumeName);
    const std::uint64_t bytes = GT::RoundUpToAllocationUnit(
        static_cast<std::uint64_t>(model.descriptor.GetInformationFileSize()),
        AllocationUnitOf(measured));
    std::uint64_t cardFree = 0;
    if (names.recorded && (!GT::GetFreeDiskSpace(measured, cardFree) || cardFree >= bytes))
        return SaveModelTracked(path, model);
    return RewriteModelInPlace(path, model);
}

// For a card that cannot hold the old and the new folders at once. The
// card's pad-information file is first replaced by one of default records
// (the card is then empty and matches it), the old pad files go, the new
// ones are copied, and the new pad-information file comes last; a failure
// takes the new files away again and leaves the empty card.
EReplace ReplaceInPlace(const std::vector<CTreeCopy>& copies, const CModel& converted,
                        const std::string& volumeName, const std::string& informationFile,
                        const CStagingNames& names, GT::IProgress& progress) {
    const CTreeCopy& samples = copies.front();
    const std::string measured = MeasuredFolder(volumeName);
    const std::uint64_t unit = AllocationUnitOf(measured);
    std::uint64_t cardFree = 0;
    std::uint64_t oldBytes = 0;
    std::vector<std::string> oldFiles;
    std::vector<std::string> oldFolders;
    // Old pad files that could not be listed would stay beside the new ones:
    // the card is not touched unless they are known.
    if (!MeasureCardTree(samples.to, unit, &oldBytes) ||
        !GT::ListDirectory(samples.to, &oldFolders, &oldFiles)) {
        return FAILED_UNCHANGED;
    }
    if (GT::GetFreeDiskSpace(measured, cardFree) &&
        cardFree + oldBytes < SizeOfTree(samples.from, unit)) {
        return FAILED_NO_ROOM;
    }
    // The first change of the card: a card put at its path meanwhile gets
    // none, and the locked one keeps its pads.
    if (!CardStillInPlace(informationFile))
        return FAILED_UNCHANGED;
    const GT::ERenamed emptied =
        WriteInformationFile(informationFile, CModel(kCardKd770mx), volumeName, names);
    if (emptied == GT::ERenamed::NO)
        return FAILED_UNCHANGED;
    if (emptied != GT::ERenamed::YES)
        return FAILED_CHANGED;

    std::vector<std::string> written;
    const std::string informationName = GT::CPathParts(informationFile, '/').GetFileName();
    bool ok = true;
    for (const std::string& file : oldFiles) {
        // The pad-information file stays in whatever case the card holds it:
        // it is the card's only one.
        if (!SameCardName(GT::CPathParts(file, '/').GetFileName(), informationName))
            ok = GT::RemoveFile(file) && ok;
    }
    for (const std::string& folder : oldFolders)
        ok = DeleteFolder(folder) && ok;
    ok = ok && GT::SyncDirectory(samples.to) && CopyTreeFiles(samples, progress, &written, false);
    GT::ERenamed saved = GT::ERenamed::NO;
    if (ok)
        saved = WriteInformationFile(informationFile, converted, volumeName, names);
    if (saved == GT::ERenamed::NO) {
        RemoveFiles(written);
        static_cast<void>(GT::SyncDirectory(samples.to));  // best effort: failing already
        return FAILED_CHANGED;
    }
    if (saved != GT::ERenamed::YES)
        return FAILED_CHANGED;
    EReplace result = REPLACED;
    for (std::size_t i = 1; i < copies.size() && result == REPLACED; ++i)
        result = ReplacePatterns(copies[i], volumeName, names, progress);
    return result;
}

// What the phases of one conversion share: the real card, the source card
// and the temporary card, each with its controller.
struct CConversion {
    explicit CConversion(CControllerKd770mx& controller)
        : controller(controller),
          real(*controller.GetModel()),
          sourceOwner(
              boost::make_shared<CControllerKd330>(&source, nullptr, controller.GetDomain())),
          sourceController(*sourceOwner),
          targetOwner(
              boost::make_shared<CControllerKd770mx>(&target, nullptr, controller.GetDomain())),
          targetController(*targetOwner) {}

    CControllerKd770mx& controller;
    CModel& real;
    CModel source{kCardKd770};
    const boost::shared_ptr<CControllerKd330> sourceOwner;
    CControllerKd330& sourceController;
    CModel target{kCardKd770mx};
    const boost::shared_ptr<CControllerKd770mx> targetOwner;
    CControllerKd770mx& targetController;
    const CTargetDescriptor sourceDescriptor{kCardKd770};
    const CTargetDescriptor targetDescriptor{kCardKd770mx};
    const SL::CWaveFileFormat format = SL::CWaveFileFormat::AIFF;
    // Every file counted in the whole allocation units the real card gives it.
    std::uint64_t unit = 1;
    std::vector<std::pair<std::string, int>> patterns;
    std::set<int> failed;  // target pad indexes whose import failed

    const CPadRecord& SourceRecord(int bank, int pad) const {
        return source.records.at(static_cast<std::size_t>(sourceDescriptor.GetPadIndex(bank, pad)));
    }
    std::string RealSamples() const { return real.volumeName + real.descriptor.GetSampleFolder(); }
    std::string RealPatterns() const {
        return real.volumeName + MaskFolder(real.descriptor.GetPatternFileMask());
    }
};

// Whether the path picked is a card's "TARVIK" folder by its name, and the
// card's root (its parent) when it is. The name is the firmware's spelling
// only: a folder "tarvik" is taken for a card's root, not for its folder.
bool PickedCardFolder(const std::string& path, std::string* volume) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.substr(slash + 1) != "TARVIK")
        return false;
    *volume = path.substr(0, slash);
    return true;
}

// A pad whose record the target card cannot hold, or whose file would be
// 2 GB or more, is refused alone, as an import refuses it.
bool IsConvertible(CConversion& run, int bank, int pad) {
    CPadRecord converted;
    return ToTargetRecord(run.SourceRecord(bank, pad), &converted) &&
           run.sourceController.EstimateExportSize(bank, pad, run.format) + kPadHeaderExtra <
               kMaximumPadBytes;
}

// Selects the first-generation card at the path and lists its patterns.
bool FindSourceCard(CConversion& run, const std::string& path) {
    if (!run.sourceController.SelectDrive(path, 0, false)) {
        // The card's own "TARVIK" folder may have been picked.
        std::string volume;
        if (!PickedCardFolder(path, &volume) ||
            !run.sourceController.SelectDrive(volume, 0, false)) {
            ShowMessage(MSG_NOT_KD770);
            return false;
        }
    }
    run.patterns = ListPatternFiles(run.source.volumeName);
    return true;
}

// Space is tested once, against the whole need of the run: the card's free
// space and its own folders, which the new ones replace.
bool MeasureRoom(CConversion& run) {
    const CTargetDescriptor& descriptor = run.sourceDescriptor;
    run.unit = AllocationUnitOf(MeasuredFolder(run.real.volumeName));
    std::uint64_t needed = 0;
    for (int i = 0; i < descriptor.GetBankCount(); ++i) {
        run.sourceController.SelectBank(i);
        for (int j = 0; j < descriptor.GetPadsPerBank(); ++j) {
            if (run.source.bankId >= 0 && descriptor.HasSample(run.SourceRecord(i, j)) &&
                IsConvertible(run, i, j)) {
                needed += GT::RoundUpToAllocationUnit(
                    run.sourceController.EstimateExportSize(i, j, run.format) + kPadHeaderExtra,
                    run.unit);
            }
        }
    }
    needed += GT::RoundUpToAllocationUnit(
        static_cast<std::uint64_t>(run.targetDescriptor.GetInformationFileSize()), run.unit);
    for (const auto& pattern : run.patterns)
        needed += SizeOfFiles({pattern.first}, run.unit);

    std::uint64_t freeBytes = 0;
    if (!GT::GetDiskSpace(MeasuredFolder(run.real.volumeName), nullptr, &freeBytes))
        freeBytes = 0;
    std::uint64_t samplesBytes = 0;
    std::uint64_t patternsBytes = 0;
    if (!MeasureCardTree(run.RealSamples(), run.unit, &samplesBytes) ||
        !MeasureCardTree(run.RealPatterns(), run.unit, &patternsBytes)) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return false;
    }
    const std::uint64_t available = freeBytes + samplesBytes + patternsBytes;
    if (available < needed) {
        ShowMessage(MSG_CARD_FULL);
        return false;
    }
    return true;
}

// Makes the temporary card and brings every pad onto it two banks higher:
// exported from the source card, imported into the temporary one. A pad that
// cannot be converted is left empty; a failed export ends the run.
int StagePads(CConversion& run) {
    if (!PrepareTemporaryDirectory() ||
        !run.targetController.InitialiseCard(GetTemporaryCardDirectory())) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }
    CPadRecord namingRecord;
    namingRecord.fileType = 1;
    const CTargetDescriptor& descriptor = run.sourceDescriptor;
    std::vector<std::pair<int, int>> pads;  // bank and pad of every source pad holding a sample
    for (int i = 0; i < descriptor.GetBankCount(); ++i) {
        for (int j = 0; j < descriptor.GetPadsPerBank(); ++j) {
            if (run.source.bankId >= 0 && descriptor.HasSample(run.SourceRecord(i, j)))
                pads.emplace_back(i, j);
        }
    }
    // The next pads' exports decode on the export threads while a pad is
    // imported; nothing but the decoding leaves the caller's thread. Each
    // export of the window has a folder of its own, since every export
    // decodes under the same temporary name beside its file.
    const int threads = ExportThreadCount();
    CExportThreads exportThreads(threads);
    // One export waiting for each thread that becomes free.
    const std::size_t window = static_cast<std::size_t>(threads) + 1;
    std::vector<std::string> slots;
    for (std::size_t slot = 0; slot <= window; ++slot) {
        slots.push_back(GetTemporaryWavesDirectory() + "/" + std::to_string(slot));
        if (!GT::CreateDirectories(slots.back(), true)) {
            ShowMessage(MSG_CONVERT_ALL_FAILED);
            return RESULT_FAILED;
        }
    }
    // The exports started, in pad order: the file each pad is exported to,
    // under its name on the target card, in the slot that follows the last
    // export's (so one export at most in each at any time).
    struct CStarted {
        std::string file;
        // Where the export thread converts the decoded file for the import
        // (empty when it did not); gone before the export that writes it.
        std::unique_ptr<std::string> converted;
        std::unique_ptr<CExportAhead> export_;
    };
    std::deque<CStarted> ahead;
    std::size_t nextExport = 0;
    std::size_t started = 0;
    const auto fillWindow = [&]() {
        for (; nextExport < pads.size() && ahead.size() < window; ++nextExport) {
            const int bank = pads[nextExport].first;
            const int pad = pads[nextExport].second;
            if (!IsConvertible(run, bank, pad))
                continue;
            const std::string file =
                slots[started++ % slots.size()] + "/" +
                GT::CPathParts(
                    run.targetDescriptor.GetSampleFilePath(bank + 2, pad, 0, namingRecord), '/')
                    .GetFileName();
            run.sourceController.SelectBank(bank);
            run.sourceController.SelectPad(pad);
            auto converted = std::make_unique<std::string>();
            const std::string target = GT::ParentFolder(file) + "/" + kTemporarySampleFileName;
            // The import's conversion, made on the export thread from the same
            // bytes; the import finds it ready, or converts itself.
            CExportAhead::CAfterDecode convert = [target, out = converted.get(),
                                                  format = run.format](const std::string& decoded,
                                                                       GT::IProgress& cancel) {
                try {
                    if (ConvertToCardWave(&cancel, target, decoded, format) &&
                        !cancel.IsCancelled()) {
                        *out = target;
                    }
                } catch (...) {
                    // The import converts on its own and meets what went wrong.
                }
            };
            auto exported = std::make_unique<CExportAhead>(run.sourceController, file, run.format,
                                                           exportThreads, std::move(convert));
            ahead.push_back(CStarted{file, std::move(converted), std::move(exported)});
        }
    };
    for (std::size_t k = 0; k < pads.size(); ++k) {
        const int i = pads[k].first;
        const int j = pads[k].second;
        run.targetController.SelectBank(i + 2);
        run.targetController.SelectPad(j);
        const auto markFailed = [&run] {
            run.failed.insert(
                run.targetDescriptor.GetPadIndex(run.target.bankId, run.target.padId));
        };
        if (!IsConvertible(run, i, j)) {
            ShowMessage(MSG_LOAD_FAILED);
            markFailed();
            continue;
        }
        fillWindow();
        // The string outlives the export whose thread may write it.
        const std::unique_ptr<std::string> converted = std::move(ahead.front().converted);
        std::unique_ptr<CExportAhead> current = std::move(ahead.front().export_);
        const std::string waveFile = ahead.front().file;
        ahead.pop_front();
        const int exported = current->Finish();
        if (exported == RESULT_CANCELLED)
            return RESULT_CANCELLED;
        if (exported != RESULT_DONE) {
            ShowMessage(MSG_CONVERT_ALL_FAILED);
            return RESULT_FAILED;
        }
        // Gone before its slot is used again.
        current.reset();
        fillWindow();
        // The temporary card is this run's own, in the private local
        // temporary folder: no other writer, card or crash to guard it from.
        const int imported = run.targetController.ImportIntoWorkingCard(waveFile, *converted);
        // The exported file is done with: it goes on an export thread, so that
        // the working folder holds each pad once and not twice (without a
        // thread it goes with the folder).
        static_cast<void>(exportThreads.Post([waveFile] {
            if (GT::FileExists(waveFile))
                static_cast<void>(GT::RemoveFile(waveFile));  // else with the working folder
        }));
        if (imported == RESULT_CANCELLED)
            return RESULT_CANCELLED;
        if (imported != RESULT_DONE)
            markFailed();
    }
    return RESULT_DONE;
}

// The temporary card's pad-information file gets the source records two
// banks higher (lo-fi pads decode to twice their frames), and the pattern
// files are copied onto it and converted.
bool WriteRecordsAndPatterns(CConversion& run) {
    CModel& target = run.target;
    const std::size_t offset = static_cast<std::size_t>(2 * run.targetDescriptor.GetPadsPerBank());
    for (std::size_t k = 0; k < run.source.records.size() && offset + k < target.records.size();
         ++k) {
        target.records[offset + k] = run.source.records[k];
    }
    for (std::size_t k = 0; k < target.records.size(); ++k) {
        CPadRecord& record = target.records[k];
        CPadRecord converted;
        if (run.failed.count(static_cast<int>(k)) != 0 || !ToTargetRecord(record, &converted)) {
            converted = CPadRecord();
            converted.fileType = 1;
        }
        record = converted;
    }
    if (!SaveModel(target.GetInformationFilePath(), target)) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return false;
    }
    for (const auto& pattern : run.patterns) {
        const std::string name = PatternFileName(
            target.volumeName + run.real.descriptor.GetPatternFileMask(), pattern.second + 1);
        if (!GT::CopyFileTo(pattern.first, name, true) || !ConvertPatternFile(name)) {
            ShowMessage(MSG_CONVERT_ALL_FAILED);
            return false;
        }
    }
    return true;
}

// Writes the record of the conversion beside the card's sample folder: the
// card's pad-information file as it was read, the converted one, the
// all-default one a card too full to stage passes through, and free names
// for the staged and old folders.
bool RecordConversion(CConversion& run, CStagingNames* names, std::string* intentPath) {
    const std::string parent = GT::ParentFolder(run.RealSamples());
    std::vector<std::string> folders;
    std::vector<std::string> files;
    if (!GT::ListDirectory(parent, &folders, &files))
        return false;
    CTakenNames taken = TakenCardNames(files, folders);
    const auto pick = [&taken](const char* name) {
        const std::string free = FreeCardName(taken, name);
        taken.Add(free);
        return free;
    };
    names->stagedSamples = pick(kStagedSampleFolderName);
    names->stagedPatterns = pick(kStagedPatternFolderName);
    names->oldSamples = pick(kOldSampleFolderName);
    names->oldPatterns = pick(kOldPatternFolderName);
    std::string emptied;
    if (!InformationFileBytes(CModel(kCardKd770mx), emptied))
        return false;
    CIntent intent;
    intent.operation = "convert-all";
    intent.process = GT::SystemCalls().GetProcessId();
    intent.base = CFileMark::Of(run.real.informationBytes);
    intent.converted = CFileMark::OfFile(run.target.GetInformationFilePath());
    intent.emptied = CFileMark::Of(emptied);
    intent.stagedSamples = names->stagedSamples;
    intent.stagedPatterns = names->stagedPatterns;
    intent.oldSamples = names->oldSamples;
    intent.oldPatterns = names->oldPatterns;
    if (!intent.converted.present || !CardStillInPlace(parent)) {
        errno = EIO;
        return false;
    }
    names->recorded = WriteIntent(parent, intent, taken, intentPath);
    return names->recorded;
}

// Only now is the real card written: by staging when it holds the old and
// the new folders at once, else in place. The window then shows the card.
int ReplaceCard(CConversion& run, GT::CFolderLock& lock) {
    CModel& real = run.real;
    const CTargetDescriptor& descriptor = run.targetDescriptor;
    const std::vector<CTreeCopy> copies{
        CTreeCopy{run.target.volumeName + descriptor.GetSampleFolder(), run.RealSamples(),
                  GT::CPathParts(descriptor.GetInformationFilePath(), '/').GetFileName()},
        CTreeCopy{run.target.volumeName + MaskFolder(descriptor.GetPatternFileMask()),
                  run.RealPatterns(), std::string()}};
    std::uint64_t newBytes = 0;
    for (const CTreeCopy& copy : copies)
        newBytes += SizeOfTree(copy.from, run.unit);
    std::uint64_t cardFree = 0;
    const bool roomForBoth =
        !GT::GetDiskSpace(MeasuredFolder(real.volumeName), nullptr, &cardFree) ||
        cardFree >= newBytes + kStagingMargin;

    // The conversion is recorded beside the card's folders before anything is
    // staged, with free names for the folders it stages under.
    CStagingNames names;
    std::string intentPath;
    if (!RecordConversion(run, &names, &intentPath)) {
        // A card with no cluster left takes the road in place, which stages
        // nothing under a name of its own: it goes on without a record.
        if (roomForBoth || errno != ENOSPC) {
            run.controller.ShowCardFailure(MSG_CONVERT_ALL_FAILED);
            return RESULT_FAILED;
        }
        intentPath.clear();
    }

    const boost::shared_ptr<GT::IProgress> progress = run.controller.CreateProgress();
    progress->SetTitle(CatalogueText(MSG_COPYING));
    progress->SetCancellable(false);
    progress->SetRange(CountFiles(copies));
    progress->SetPos(0);
    EReplace replaced = FAILED_UNCHANGED;
    {
        const GT::CProgressScope progressScope(*progress);
        replaced = roomForBoth ? ReplaceByStaging(copies, real.volumeName, names, *progress)
                               : ReplaceInPlace(copies, run.target, real.volumeName,
                                                real.GetInformationFilePath(), names, *progress);
    }
    const bool converted = replaced == REPLACED || replaced == REPLACED_OLD_LEFT;
    if (replaced == REPLACED) {
        // Done: the record goes. One that stays is settled by the next recovery.
        if (!intentPath.empty() && GT::RemoveFile(intentPath))
            static_cast<void>(GT::SyncDirectory(GT::ParentFolder(intentPath)));
    } else if (!converted) {
        // Whatever the failure left, recovery settles from the record.
        static_cast<void>(RecoverCardFolders(real.volumeName));
    }
    // An old folder that would not go keeps the record: from it every
    // selection's recovery (the one below first) tries the removal again.

    if (!converted) {
        if (replaced == FAILED_NO_ROOM)
            ShowMessage(MSG_CARD_FULL);
        else
            run.controller.ShowCardFailure(MSG_CONVERT_ALL_FAILED);
        // The window shows what is on the card now (none when it cannot be
        // read: the failure is reported already).
        lock.Release();  // the selection takes the card's lock itself
        if (replaced == FAILED_CHANGED)
            static_cast<void>(run.controller.SelectDrive(real.volumeName, real.bankId, false));
        return RESULT_FAILED;
    }
    // The card is converted; one that cannot be read back is reported by
    // SelectDrive itself and shows as none.
    lock.Release();
    const std::string parent = GT::ParentFolder(run.RealSamples());
    static_cast<void>(run.controller.SelectDrive(real.volumeName, real.bankId, true));
    run.controller.SelectBank(2);
    run.controller.SelectPad(0);
    // Success shows nothing, but the user who finds a folder of the old card
    // beside the new one should know that it will go.
    if (replaced == REPLACED_OLD_LEFT &&
        (Exists(parent + "/" + names.oldSamples) || Exists(parent + "/" + names.oldPatterns))) {
        ShowCause(CAUSE_OLD_FOLDER_LEFT);
    }
    return RESULT_DONE;
}

// The path with its links resolved as a read resolves them; "" when it does
// not resolve.
std::string Resolved(const std::string& path) {
    std::string resolved;
    return GT::SystemCalls().RealPath(path, resolved) == 0 ? resolved : std::string();
}

// Whether a resolved path is a resolved folder or lies below it, their names
// compared as FAT and exFAT compare them, without regard to case. A path that
// does not resolve lies nowhere.
bool LiesInside(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty() || inner.size() < outer.size() ||
        !SameCardName(inner.substr(0, outer.size()), outer)) {
        return false;
    }
    return inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/';
}

// Whether the folder picked, or the first-generation card it leads to as
// the card is read, would go with the folders that the conversion replaces
// on the card. The card is read from the path and, when the path is a
// "TARVIK" folder, from its parent (selecting either recovers it): for each,
// its card folder, its sample folder and every file in the two (its pattern
// files, pad files and records), each with its links resolved as a read
// resolves them. A link whose name is in these folders is listed as a file.
bool SourceInsideReplacedFolders(const CModel& real, const std::string& path) {
    const std::string samples = Resolved(real.volumeName + real.descriptor.GetSampleFolder());
    const std::string patterns =
        Resolved(real.volumeName + MaskFolder(real.descriptor.GetPatternFileMask()));
    const auto inside = [&samples, &patterns](const std::string& read) {
        const std::string resolved = Resolved(read);
        return LiesInside(resolved, samples) || LiesInside(resolved, patterns);
    };
    if (inside(path))
        return true;
    std::vector<std::string> volumes{path};
    std::string parent;
    if (PickedCardFolder(path, &parent))
        volumes.push_back(parent);
    const CTargetDescriptor source(kCardKd770);
    for (const std::string& volume : volumes) {
        for (const std::string& folder : {MaskFolder(volume + source.GetPatternFileMask()),
                                          volume + source.GetSampleFolder()}) {
            if (inside(folder))
                return true;
            std::vector<std::string> files;
            if (!GT::ListDirectory(folder, nullptr, &files))
                continue;  // nothing in it is read
            for (const std::string& file : files) {
                if (inside(file))
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string GetTemporaryDirectory() {
    return GT::GetLongTemporaryDirectory() + "/___TARVIK_KD_TEMPORARY_DIRECTORY___";
}
std::string GetTemporaryWavesDirectory() {
    return GetTemporaryDirectory() + "/waves";
}
std::string GetTemporaryCardDirectory() {
    return GetTemporaryDirectory() + "/kd770mx";
}

bool PrepareTemporaryDirectory() {
    const std::string folder = GetTemporaryDirectory();
    if (Exists(folder) && !GT::DeleteTree(folder))
        return false;
    return GT::CreateDirectories(folder, true) &&
           GT::CreateDirectories(GetTemporaryWavesDirectory(), true) &&
           GT::CreateDirectories(GetTemporaryCardDirectory(), true);
}

void RemoveTemporaryDirectory() {
    const std::string folder = GetTemporaryDirectory();
    // A local scratch folder: what stays is cleared by the next run.
    if (Exists(folder))
        static_cast<void>(GT::DeleteTree(folder));
}

bool CFileTree::AddFolder(const std::string& folder) {
    std::vector<std::string> subfolders;
    if (!GT::ListDirectory(folder, &subfolders, &files))
        return !Exists(folder);
    folders.insert(folders.end(), subfolders.begin(), subfolders.end());
    bool complete = true;
    for (const std::string& subfolder : subfolders)
        complete = AddFolder(subfolder) && complete;
    return complete;
}

std::vector<std::pair<std::string, int>> ListPatternFiles(const std::string& volumeName) {
    std::vector<std::pair<std::string, int>> patterns;
    const std::string mask = volumeName + CTargetDescriptor(kCardKd770).GetPatternFileMask();
    const std::string maskName = GT::CPathParts(mask, '/').GetFileName();
    std::vector<std::string> files;
    if (!GT::ListDirectory(MaskFolder(mask), nullptr, &files))
        return patterns;
    for (const std::string& file : files) {
        int number = 0;
        if (MatchPatternFileName(GT::CPathParts(file, '/').GetFileName(), maskName, &number))
            patterns.emplace_back(file, number);
    }
    return patterns;
}

int ConvertAllFromKd770Card(CControllerKd770mx& controller, const std::string& path) {
    if (controller.GetPlayer())
        controller.GetPlayer()->Stop();
    CModel& real = *controller.GetModel();
    if (real.volumeName.empty() || real.bankId < 0) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }
    // The conversion would delete the very card it converts. Refused before
    // the card is locked and recovered and before the first-generation card
    // is selected (which recovers it too), so that neither is written.
    if (SourceInsideReplacedFolders(real, path)) {
        ShowMessage(MSG_CONVERT_ALL_FAILED, CAUSE_SOURCE_INSIDE_CARD);
        return RESULT_FAILED;
    }
    // A card left by an operation that was cut short is put right first, and
    // the card stays locked until Convert All has finished with it.
    GT::CFolderLock lock;
    if (!controller.BeginCardWrite(lock)) {
        controller.ShowCardFailure(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }

    CConversion run(controller);
    if (!FindSourceCard(run, path) || !MeasureRoom(run))
        return RESULT_FAILED;
    CWorkingFolderScope workingFolder;
    const int staged = StagePads(run);
    if (staged != RESULT_DONE)
        return staged;
    if (!WriteRecordsAndPatterns(run))
        return RESULT_FAILED;
    return ReplaceCard(run, lock);
}

}  // namespace KD

namespace KD {

int CControllerKd770mx::ConvertAllFromKd770Card(const std::string& path) {
    return KD::ConvertAllFromKd770Card(*this, path);
}

}  // namespace KD
