/*
 * Converts the contents of a KD770 card for a KD770mx card and puts them in place of that card's
 * samples and patterns. Each source pad is exported to an AIFF file and imported two banks higher
 * into a card image in a temporary folder, driven by two controllers that work on their own
 * models. The source records and the converted patterns are then added to the image. The real card
 * is written only after that, either by staging and renaming or, when space is short, by deleting
 * and copying. The working folder is removed on the way out.
 */
#include "card/ConvertAll.h"

#include <cstdint>
#include <set>

#include "card/ControllerKd330.h"
#include "card/ControllerKd770mx.h"
#include "card/Domain.h"
#include "card/Messages.h"
#include "card/PatternFile.h"
#include "card/Player.h"
#include "toolkit/FileSystem.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Path.h"
#include "toolkit/Text.h"

namespace KD {

namespace {

// 54 + 458 = 512: the estimate of an export already holds the AIFF header,
// and a pad file's samples start at byte 512.
constexpr std::uint64_t kPadHeaderExtra = 458;
// Room for folder entries when the staged folders are measured against the
// card's free space.
constexpr std::uint64_t kStagingMargin = 1u << 20;

// The staged and old folders sit beside the card's own folders, so they can be exchanged by
// renaming instead of copying again.
const char* const kStagedSampleFolder = "___KD_STAGED_SAMPLE_FOLDER___";
const char* const kStagedPatternFolder = "___KD_STAGED_PATTERN_FOLDER___";
const char* const kOldSampleFolder = "___KD_OLD_SAMPLE_FOLDER___";
const char* const kOldPatternFolder = "___KD_OLD_PATTERN_FOLDER___";

std::string CatalogueText(int id) {
    return GT::GetMessageTable().GetMessageText(id);
}

// Removes the working folder on every way out once it has been made.
class CWorkingFolderScope {
public:
    CWorkingFolderScope() = default;
    ~CWorkingFolderScope() { RemoveTemporaryDirectory(); }
    CWorkingFolderScope(const CWorkingFolderScope&) = delete;
    CWorkingFolderScope& operator=(const CWorkingFolderScope&) = delete;
};

// A file whose size cannot be read counts as 0.
std::uint64_t SizeOfFiles(const std::vector<std::string>& files) {
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        std::int64_t size = 0;
        if (GT::GetFileSize(file, &size) && size > 0)
            total += static_cast<std::uint64_t>(size);
    }
    return total;
}

std::uint64_t SizeOfTree(const std::string& folder) {
    CFileTree tree;
    tree.AddFolder(folder);
    return SizeOfFiles(tree.files);
}

bool Exists(const std::string& path) {
    return GT::DirectoryExists(path) || GT::FileExists(path);
}

// The folder part of a mask without its trailing '/'.
std::string MaskFolder(const std::string& mask) {
    // The trailing separator is dropped because callers append "/" and a name, or compare path
    // lengths.
    return GT::RemoveTrailingBackslash(GT::CPathParts(mask, '/').directory);
}

// The mask with its run of '?' replaced by the number, zero-padded.
std::string PatternFileName(const std::string& mask, int number) {
    const std::size_t first = mask.find('?');
    if (first == std::string::npos)
        return mask;
    std::size_t count = 0;
    for (char c : mask)
        count += c == '?' ? 1 : 0;
    std::string name = mask;
    name.replace(first, count, GT::FormatString("%0*d", static_cast<int>(count), number));
    return name;
}

// One folder tree copied onto the card file by file.
struct CTreeCopy {
    std::string from;
    std::string to;
    std::string last;  // name of the file copied after all others ("" none)
};

// Gives the range of the progress bar; CopyTreeFiles steps once for each file, so both must walk
// the same trees.
int CountFiles(const std::vector<CTreeCopy>& copies) {
    int count = 0;
    for (const CTreeCopy& copy : copies) {
        CFileTree tree;
        tree.AddFolder(copy.from);
        count += static_cast<int>(tree.files.size());
    }
    return count;
}

// Copies every file of the tree below `to` (made first), the `last` file
// after the others; steps the progress per file. The files written are
// listed, so that a failure can take them away again.
bool CopyTreeFiles(const CTreeCopy& copy, GT::IProgress& progress,
                   std::vector<std::string>* written) {
    // The target folder must exist before its subfolders and files are made, and creating it here
    // also covers a tree without files.
    if (!GT::CreateDirectories(copy.to, true))
        return false;
    CFileTree tree;
    tree.AddFolder(copy.from);
    // The tree lists a parent before its children, so the folders can be made in this order. The
    // part of the path after copy.from is kept: "/t/a/b" under "/t/a" becomes "/b" below the
    // target.
    for (const std::string& folder : tree.folders) {
        if (!GT::CreateDirectories(copy.to + folder.substr(copy.from.size()), true))
            return false;
    }
    std::vector<std::string> files;
    std::string last;
    for (const std::string& file : tree.files) {
        // Compared by full path, so a file of the same name in a subfolder is not held back. If
        // the name is not found, the files are copied in the order listed.
        if (!copy.last.empty() && file == copy.from + "/" + copy.last) {
            last = file;
        } else {
            files.push_back(file);
        }
    }
    if (!last.empty())
        files.push_back(last);
    for (const std::string& file : files) {
        progress.Step();
        const std::string target = copy.to + file.substr(copy.from.size());
        // Listed before the copy starts, so that a file left half written by a failure is on the
        // list too.
        written->push_back(target);
        if (!GT::CopyFileTo(file, target, true))
            return false;
    }
    return GT::SyncDirectory(copy.to);
}

// FAILED_UNCHANGED means the card's folders are as they were before; after FAILED_CHANGED the
// caller has to read the card again.
enum EReplace { REPLACED, FAILED_UNCHANGED, FAILED_CHANGED };

// Copies the new folders beside the card's and swaps them in by renames.
EReplace ReplaceByStaging(const std::vector<CTreeCopy>& copies, GT::IProgress& progress) {
    // The copies must be one or two, with the samples first, because the folder names below have
    // two slots matched by position. The parent of the first target serves for both.
    const std::string parent = FolderOf(copies.front().to);
    const std::string staged[2] = {parent + "/" + kStagedSampleFolder,
                                   parent + "/" + kStagedPatternFolder};
    const std::string old[2] = {parent + "/" + kOldSampleFolder, parent + "/" + kOldPatternFolder};
    // Leftovers of a run that was cut short hold nothing the card needs.
    for (const std::string& folder : {staged[0], staged[1], old[0], old[1]}) {
        if (Exists(folder) && !GT::DeleteTree(folder))
            return FAILED_UNCHANGED;
    }
    bool ok = true;
    std::vector<std::string> written;
    for (std::size_t i = 0; i < copies.size() && ok; ++i) {
        // The slow part happens here while the card's own folders are still in use, so a failed
        // copy needs no undoing, only the removal of the staged folders.
        ok =
            CopyTreeFiles(CTreeCopy{copies[i].from, staged[i], copies[i].last}, progress, &written);
    }
    if (ok) {
        struct CMove {
            std::string from, to;
        };
        std::vector<CMove> done;
        // Records a rename only once it has succeeded, so the rollback undoes exactly what was
        // done.
        auto move = [&done](const std::string& from, const std::string& to) {
            if (!GT::RenameFile(from, to))
                return false;
            done.push_back(CMove{from, to});
            return true;
        };
        for (std::size_t i = 0; i < copies.size() && ok; ++i) {
            // A folder that is missing on the card has nothing to set aside, and the staged one
            // simply takes its name.
            ok = (!Exists(copies[i].to) || move(copies[i].to, old[i])) &&
                 move(staged[i], copies[i].to);
        }
        if (!ok) {
            bool restored = true;
            // Undone newest first, because a new folder has to leave the card's name before the
            // old one can return to it. If the second pattern rename fails, the old patterns go
            // back, the new samples return to their staged name, and then the old samples go back.
            // The rename stands before "&& restored" so that one failure does not skip the rest.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                restored = GT::RenameFile(it->to, it->from) && restored;
            // Returns ahead of the deletions below, because a folder still set aside may be the
            // only copy of the card's data.
            if (!restored)
                return FAILED_CHANGED;
        }
    }
    // The renames are synced before the old folders are deleted.
    GT::SyncDirectory(parent);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // A staged folder still here was not swapped in, so it belongs to a failed run. The old
        // folders go only after full success.
        if (Exists(staged[i]))
            GT::DeleteTree(staged[i]);
        if (ok && Exists(old[i]))
            GT::DeleteTree(old[i]);
    }
    return ok ? REPLACED : FAILED_UNCHANGED;
}

// For a card that cannot hold the old and the new folders at once: each
// folder is deleted and copied anew, the pad-information file last. A failed
// sample copy removes what it wrote and leaves an empty card with a
// pad-information file of default records.
EReplace ReplaceInPlace(const std::vector<CTreeCopy>& copies, const std::string& informationFile,
                        GT::IProgress& progress) {
    const CTreeCopy& samples = copies.front();
    std::vector<std::string> written;
    // From the moment the old samples are deleted there is no way back, so a failure from here on
    // is reported as FAILED_CHANGED.
    bool ok = (!Exists(samples.to) || GT::DeleteTree(samples.to)) &&
              CopyTreeFiles(samples, progress, &written);
    if (!ok) {
        for (const std::string& file : written) {
            // The list may name a file that was never created, since names are added before
            // copying.
            if (GT::FileExists(file))
                GT::RemoveFile(file);
        }
        // Gives the emptied folder records that do not point at the removed samples.
        if (GT::DirectoryExists(samples.to))
            SaveModel(informationFile, CModel(kCardKd770mx));
        return FAILED_CHANGED;
    }
    // A failure here keeps the new samples, which are already complete with their pad-information
    // file.
    for (std::size_t i = 1; i < copies.size() && ok; ++i) {
        ok = (!Exists(copies[i].to) || GT::DeleteTree(copies[i].to)) &&
             CopyTreeFiles(copies[i], progress, &written);
    }
    return ok ? REPLACED : FAILED_CHANGED;
}

}  // namespace

// The name is fixed, so PrepareTemporaryDirectory can find and clear what an earlier run left
// behind.
std::string GetTemporaryDirectory() {
    return GT::GetLongTemporaryDirectory() + "/___TARVIK_KD_TEMPORARY_DIRECTORY___";
}
std::string GetTemporaryWavesDirectory() {
    return GetTemporaryDirectory() + "/waves";
}
std::string GetTemporaryCardDirectory() {
    return GetTemporaryDirectory() + "/kd770mx";
}

// Starts from an empty folder, since an old wave or card image would otherwise mix with the new
// one. Returns false if the old folder cannot be deleted or one of the three folders cannot be
// made.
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
    if (Exists(folder))
        GT::DeleteTree(folder);
}

// Adds to both lists and calls itself for the subfolders, so ListDirectory has to append to files
// and give full paths. The subfolders are inserted before the recursion, which puts parents ahead
// of their children. A folder that cannot be listed adds nothing.
void CFileTree::AddFolder(const std::string& folder) {
    std::vector<std::string> subfolders;
    if (!GT::ListDirectory(folder, &subfolders, &files))
        return;
    folders.insert(folders.end(), subfolders.begin(), subfolders.end());
    for (const std::string& subfolder : subfolders)
        AddFolder(subfolder);
}

// Returns the full path and the number read from the name for the files that fit the KD770 mask.
// Subfolders are not searched. A pattern folder that cannot be listed gives an empty list, so the
// conversion goes on without patterns.
std::vector<std::pair<std::string, int>> ListPatternFiles(const std::string& volumeName) {
    std::vector<std::pair<std::string, int>> patterns;
    const std::string mask = volumeName + CTargetDescriptor(kCardKd770).GetPatternFileMask();
    std::vector<std::string> files;
    if (!GT::ListDirectory(MaskFolder(mask), nullptr, &files))
        return patterns;
    for (const std::string& file : files) {
        int number = 0;
        if (MatchPatternFileName(file, mask, &number))
            patterns.emplace_back(file, number);
    }
    return patterns;
}

// Needs an open KD770mx card, with a volume name and a bank selected. A failed export ends the
// run, whereas a failed import costs just that pad. A cancel is possible up to the last import and
// leaves the real card unwritten.
int ConvertAllFromKd770Card(CControllerKd770mx& controller, const std::string& path) {
    if (controller.GetPlayer())
        controller.GetPlayer()->Stop();
    CModel& real = *controller.GetModel();
    if (real.volumeName.empty() || real.bankId < 0) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }

    // Source and target have models of their own, so the one behind the window is not disturbed by
    // the bank and pad selections below. They are declared before the controllers that hold
    // pointers to them and so outlive them.
    CModel source(kCardKd770);
    const boost::shared_ptr<AController> sourceOwner =
        CreateController(controller.GetDomain(), &source, nullptr);
    AController& sourceController = *sourceOwner;
    CModel target(kCardKd770mx);
    const boost::shared_ptr<AController> targetOwner =
        CreateController(controller.GetDomain(), &target, nullptr);
    AController& targetController = *targetOwner;
    const CTargetDescriptor sourceDescriptor(kCardKd770);
    const CTargetDescriptor targetDescriptor(kCardKd770mx);
    const SL::CWaveFileFormat format = SL::CWaveFileFormat::AIFF;
    // Used only to form file names; it carries the fileType that the target records are given
    // later.
    CPadRecord namingRecord;
    namingRecord.fileType = 1;

    if (!sourceController.SelectDrive(path, 0, false)) {
        // The card's own "TARVIK" folder may have been picked.
        const std::size_t slash = path.rfind('/');
        // Retries with the parent, so "/card/TARVIK" is opened as "/card".
        if (slash == std::string::npos || path.substr(slash + 1) != "TARVIK" ||
            !sourceController.SelectDrive(path.substr(0, slash), 0, false)) {
            ShowMessage(MSG_NOT_KD770);
            return RESULT_FAILED;
        }
    }
    const std::vector<std::pair<std::string, int>> patterns = ListPatternFiles(source.volumeName);

    // Space is tested once, against the whole need of the run.
    std::uint64_t needed = 0;
    // Adds up what the pads will take on the target before any audio is decoded, so a card that is
    // too small is refused early.
    for (int i = 0; i < sourceDescriptor.GetBankCount(); ++i) {
        sourceController.SelectBank(i);
        for (int j = 0; j < sourceDescriptor.GetPadsPerBank(); ++j) {
            const CPadRecord& record =
                source.records.at(static_cast<std::size_t>(sourceDescriptor.GetPadIndex(i, j)));
            if (source.bankId >= 0 && sourceDescriptor.HasSample(record)) {
                needed += sourceController.EstimateExportSize(i, j, format) + kPadHeaderExtra;
            }
        }
    }
    needed += static_cast<std::uint64_t>(targetDescriptor.GetInformationFileSize());
    for (const auto& pattern : patterns)
        needed += SizeOfFiles({pattern.first});

    const std::string realSamples = real.volumeName + real.descriptor.GetSampleFolder();
    const std::string realPatterns =
        real.volumeName + MaskFolder(real.descriptor.GetPatternFileMask());
    std::uint64_t freeBytes = 0;
    // Unknown free space counts as 0 here, so the run then relies solely on the room held by the
    // folders it will replace.
    if (!GT::GetDiskSpace(real.volumeName, nullptr, &freeBytes))
        freeBytes = 0;
    // The present folders count as room because they will be replaced. With 10 MB free and 50 MB
    // in them, a need of 55 MB passes here, but old and new do not fit side by side, so
    // ReplaceInPlace is chosen later.
    const std::uint64_t available = freeBytes + SizeOfTree(realSamples) + SizeOfTree(realPatterns);
    if (available < needed) {
        ShowMessage(MSG_CARD_FULL);
        return RESULT_FAILED;
    }

    // Declared before the preparation, so that a half-made working folder is removed as well.
    CWorkingFolderScope workingFolder;
    if (!PrepareTemporaryDirectory() ||
        !targetController.InitialiseCard(GetTemporaryCardDirectory())) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }

    // Holds target pad indexes, already two banks higher, so they can be compared directly with
    // positions in target.records.
    std::set<int> failed;
    for (int i = 0; i < sourceDescriptor.GetBankCount(); ++i) {
        sourceController.SelectBank(i);
        targetController.SelectBank(i + 2);
        for (int j = 0; j < sourceDescriptor.GetPadsPerBank(); ++j) {
            const CPadRecord& record =
                source.records.at(static_cast<std::size_t>(sourceDescriptor.GetPadIndex(i, j)));
            if (source.bankId < 0 || !sourceDescriptor.HasSample(record))
                continue;
            sourceController.SelectPad(j);
            targetController.SelectPad(j);
            // Takes the file name the pad will have on the target card, so the exported waves get
            // their names from bank and pad.
            const std::string file =
                GetTemporaryWavesDirectory() + "/" +
                GT::CPathParts(targetDescriptor.GetSampleFilePath(i + 2, j, 0, namingRecord), '/')
                    .GetFileName();
            const int exported = sourceController.Export(file, format);
            if (exported == RESULT_CANCELLED)
                return RESULT_CANCELLED;
            if (exported != RESULT_DONE) {
                ShowMessage(MSG_CONVERT_ALL_FAILED);
                return RESULT_FAILED;
            }
            const int imported = targetController.Import(file);
            if (imported == RESULT_CANCELLED)
                return RESULT_CANCELLED;
            // The run continues without this pad; its record is reset below so that it does not
            // claim a sample.
            if (imported != RESULT_DONE)
                failed.insert(targetDescriptor.GetPadIndex(target.bankId, target.padId));
        }
    }

    // The source records, two banks higher; lo-fi pads decode to twice their frames.
    const std::size_t offset = static_cast<std::size_t>(2 * targetDescriptor.GetPadsPerBank());
    // Replaces the records written by the imports, which hold an estimated tempo and the full
    // frame range, with the values set on the source card. With 12 pads per bank, source record 0
    // goes to record 24. The second bound stops at the end of the target.
    for (std::size_t k = 0; k < source.records.size() && offset + k < target.records.size(); ++k) {
        target.records[offset + k] = source.records[k];
    }
    for (std::size_t k = 0; k < target.records.size(); ++k) {
        CPadRecord& record = target.records[k];
        // The reset comes first, so that an emptied record still receives the fileType below.
        if (failed.count(static_cast<int>(k)) != 0)
            record = CPadRecord();
        record.fileType = 1;
        // The exported wave of a lo-fi pad has twice the frames, so the points must move with it:
        // 500 to 1000 becomes 1000 to 2000. lofi is then cleared because the target holds the
        // audio at full length.
        if (record.lofi == 1) {
            record.startFrame *= 2;
            record.endFrame *= 2;
            record.secondStartFrame *= 2;
            record.secondEndFrame *= 2;
        }
        record.lofi = 0;
    }
    // Has to follow the imports, which write the pad-information file themselves and would undo
    // these records.
    if (!SaveModel(target.GetInformationFilePath(), target)) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        return RESULT_FAILED;
    }

    for (const auto& pattern : patterns) {
        // The number goes up by one for the new name, so 4 is written as 5. The conversion then
        // works on the copy, leaving the source card's pattern file as it is.
        const std::string name = PatternFileName(
            target.volumeName + real.descriptor.GetPatternFileMask(), pattern.second + 1);
        if (!GT::CopyFileTo(pattern.first, name, true) || !ConvertPatternFile(name)) {
            ShowMessage(MSG_CONVERT_ALL_FAILED);
            return RESULT_FAILED;
        }
    }

    // Only now is the real card written.
    const std::vector<CTreeCopy> copies{
        CTreeCopy{target.volumeName + targetDescriptor.GetSampleFolder(), realSamples,
                  GT::CPathParts(targetDescriptor.GetInformationFilePath(), '/').GetFileName()},
        CTreeCopy{target.volumeName + MaskFolder(targetDescriptor.GetPatternFileMask()),
                  realPatterns, std::string()}};
    std::uint64_t newBytes = 0;
    for (const CTreeCopy& copy : copies)
        newBytes += SizeOfTree(copy.from);
    std::uint64_t cardFree = 0;
    // Compared with the real size of the finished image, not the earlier estimate. If the free
    // space cannot be read, staging is tried, because running out of room there still leaves the
    // card's own folders in place.
    const bool roomForBoth = !GT::GetDiskSpace(real.volumeName, nullptr, &cardFree) ||
                             cardFree >= newBytes + kStagingMargin;

    const boost::shared_ptr<GT::IProgress> progress = controller.CreateProgress();
    progress->SetTitle(CatalogueText(MSG_COPYING));
    // From here a cancel could leave the card between old and new content.
    progress->SetCancellable(false);
    progress->SetRange(CountFiles(copies));
    progress->SetPos(0);
    progress->Begin();
    const EReplace replaced =
        roomForBoth ? ReplaceByStaging(copies, *progress)
                    : ReplaceInPlace(copies, real.GetInformationFilePath(), *progress);
    progress->End();

    if (replaced != REPLACED) {
        ShowMessage(MSG_CONVERT_ALL_FAILED);
        // The window shows what is on the card now.
        if (replaced == FAILED_CHANGED)
            controller.SelectDrive(real.volumeName, real.bankId, false);
        return RESULT_FAILED;
    }
    // Reads the card again, since its files were replaced without going through this controller's
    // model.
    controller.SelectDrive(real.volumeName, real.bankId, true);
    // Bank 2 is where the first source bank was placed.
    controller.SelectBank(2);
    controller.SelectPad(0);
    return RESULT_DONE;
}

}  // namespace KD

namespace KD {

int CControllerKd770mx::ConvertAllFromKd770Card(const std::string& path) {
    // The KD:: is needed: inside this method the plain name finds the member, which hides the free
    // function.
    return KD::ConvertAllFromKd770Card(*this, path);
}

}  // namespace KD
