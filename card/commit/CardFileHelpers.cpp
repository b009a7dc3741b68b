#include "card/commit/CardFileHelpers.h"

#include <cerrno>
#include <functional>

#include <boost/make_shared.hpp>

#include "sound/files/FileDataSource.h"
#include "sound/files/WaveBuilder.h"
#include "toolkit/CardLock.h"
#include "toolkit/FileSystem.h"
#include "toolkit/FolderEntries.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"

namespace KD {

const char* const kTemporarySampleFileName = "___KD_TEMPORARY_SAMPLE_FILE___";
const char* const kTemporaryInformationFileName = "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
const char* const kTemporaryOldSampleFileName = "___KD_TEMPORARY_OLD_SAMPLE_FILE___";

namespace {

constexpr int kCopyAttempts = 102;
constexpr int kRetryPauseMilliseconds = 200;

}  // namespace

CLoadedWave LoadWaveFile(const std::string& path) {
    CLoadedWave result;
    // Only regular files are opened: a FIFO or a device would block or never end.
    SL::CFileDataSource source(path, false);
    const boost::shared_ptr<std::istream> stream = source.OpenInput();
    if (!stream)
        return result;
    // The chunk tree is read header-only: sample bytes are sought over, and the
    // wave's channels hold no samples, only the frame range the data chunk
    // recorded. Every size in the file is bounded by the chunk readers.
    SL::CRiffWaveDto wav(
        boost::make_shared<SL::CRiffWaveFileChunks::CRiffWaveChunk::CDefaultChunkFactory>(false));
    if (wav.IsReadable(*stream)) {
        if (!wav.Read(*stream))
            return result;
        result.fileFormat = SL::CWaveFileFormat::WINWAVE;
        result.wave.reset(SL::BuildWaveFromRiffWave(wav, SL::CBitDepth::FLOAT64).release());
        return result;
    }
    SL::CFormAiffDto aiff(
        boost::make_shared<SL::CFormAiffFileChunks::CFormAiffChunk::CDefaultChunkFactory>(false));
    if (aiff.IsReadable(*stream)) {
        if (!aiff.Read(*stream))
            return result;
        result.fileFormat = SL::CWaveFileFormat::AIFF;
        result.wave.reset(SL::BuildWaveFromAiff(aiff, SL::CBitDepth::FLOAT64).release());
    }
    return result;
}

bool IsPassingError(int error) {
    // A file another program holds open shows as one of these (or as no error
    // at all). A full or read-only card, a refused permission or an I/O error
    // (ENOSPC, EROFS, EACCES, EPERM, EIO) stays as it is however often the
    // step is tried, so those fail at once instead of after every retry.
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == EBUSY;
}

bool CopyFileWithRetry(const std::string& source, const std::string& destination) {
    for (int attempt = 1;; ++attempt) {
        if (GT::CopyFileTo(source, destination, true))
            return true;
        if (attempt == kCopyAttempts || !IsPassingError(errno))
            return false;
        GT::Sleep(kRetryPauseMilliseconds);
    }
}

GT::ERenamed ReplaceWithRetry(const std::string& replacement, const std::string& target) {
    for (int attempt = 1;; ++attempt) {
        const GT::ERenamed replaced = GT::ReplaceExistingFileTracked(replacement, target);
        if (replaced != GT::ERenamed::NO || attempt == kCopyAttempts || !IsPassingError(errno))
            return replaced;
        GT::Sleep(kRetryPauseMilliseconds);
    }
}

std::uint64_t AllocationUnitOf(const std::string& volumeName) {
    std::uint64_t unit = 1;
    if (!GT::GetAllocationUnit(volumeName, unit) || unit == 0)
        unit = 1;
    return unit;
}

std::string CardLockFolder(const CTargetDescriptor& descriptor, const std::string& volumeName) {
    return GT::ParentFolder(volumeName + descriptor.GetSampleFolder());
}

bool LockCard(GT::CFolderLock& lock, const CTargetDescriptor& descriptor,
              const std::string& volumeName) {
    return lock.TryLock(CardLockFolder(descriptor, volumeName));
}

bool CardStillInPlace(const std::string& path) {
    return GT::IsStillTheHeldFolder(path);
}

std::vector<std::string> FindCardFiles(const std::string& folder,
                                       const std::vector<std::string>& names) {
    std::vector<std::string> found;
    std::vector<std::string> files;
    if (!GT::ListDirectory(folder, nullptr, &files))
        return found;
    for (const std::string& file : files)
        if (IsAmongCardNames(GT::CPathParts(file, '/').GetFileName(), names))
            found.push_back(file);
    return found;
}

bool DeleteFolderLosingLast(const std::string& folder, const std::string& last) {
    GT::CFolderEntry self;
    if (!GT::ExamineEntry(folder, &self))
        return errno == ENOENT;
    if (self.kind != GT::CFolderEntry::FOLDER)
        return false;                             // a link or a file is not this folder's to delete
    static_cast<void>(GT::MakeWritable(folder));  // only helps the delete, whose result counts
    std::vector<GT::CFolderEntry> entries;
    if (!GT::ListFolderEntries(folder, &entries))
        return false;
    std::string kept;
    bool ok = true;
    for (const GT::CFolderEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.kind == GT::CFolderEntry::FILE && kept.empty() &&
            SameCardName(entry.name, last)) {
            kept = path;
        } else if (entry.kind == GT::CFolderEntry::FOLDER) {
            static_cast<void>(GT::MakeWritable(path));
            ok = GT::DeleteTree(path) && ok;
        } else {
            ok = GT::RemoveFile(path) && ok;
        }
    }
    if (!ok)
        return false;
    // The rest is gone for good before the file that names the folder goes.
    if (!kept.empty() && (!GT::SyncDirectory(folder) || !GT::RemoveFile(kept)))
        return false;
    return GT::DeleteTree(folder);
}

std::vector<std::string> PadFileNames(const CTargetDescriptor& descriptor, int padIndex) {
    std::vector<std::string> names;
    if (padIndex < 0 || padIndex >= descriptor.GetPadCount())
        return names;
    const int bank = padIndex / descriptor.GetPadsPerBank();
    const int pad = padIndex % descriptor.GetPadsPerBank();
    const bool mx = descriptor.GetType() == kCardKd770mx;
    for (int k = 0; k < 2; ++k) {
        // Either container on this card, whatever the record names now; a
        // first-generation pad's name does not depend on its record.
        CPadRecord record;
        record.fileType = mx ? 1 + k : 0;
        names.push_back(
            GT::CPathParts(descriptor.GetSampleFilePath(bank, pad, mx ? 0 : k, record), '/')
                .GetFileName());
    }
    return names;
}

std::vector<std::string> PadFileNames(const CModel& model, int bank, int pad) {
    return PadFileNames(model.descriptor, model.descriptor.GetPadIndex(bank, pad));
}

std::vector<std::string> FindPadFiles(const CModel& model, int bank, int pad) {
    return FindCardFiles(model.volumeName + model.descriptor.GetSampleFolder(),
                         PadFileNames(model, bank, pad));
}

void DeleteListedFiles(std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Temporary files only: one that stays is harmless and the operation
        // has reported its own result.
        if (GT::FileExists(path))
            static_cast<void>(GT::RemoveFile(path));
    }
    paths.clear();
}

}  // namespace KD
