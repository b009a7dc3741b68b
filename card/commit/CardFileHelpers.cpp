#include "card/commit/CardFileHelpers.h"

#include <cctype>
#include <cerrno>
#include <functional>

#include <boost/make_shared.hpp>

#include "sound/files/FileDataSource.h"
#include "sound/files/WaveBuilder.h"
#include "toolkit/FileSystem.h"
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
    const std::string folder = CardLockFolder(descriptor, volumeName);
    for (int attempt = 1;; ++attempt) {
        if (lock.TryLock(folder))
            return true;
        if (attempt == kCopyAttempts || !IsPassingError(errno))
            return false;
        GT::Sleep(kRetryPauseMilliseconds);
    }
}

namespace {

// Card file systems (FAT32, exFAT) do not tell names apart by case: a file
// written as "a0000001.aif" is the pad's "A0000001.AIF", and two names that
// differ only in case are one file.
std::string LowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::vector<std::string> FindFiles(const std::string& folder,
                                   const std::function<bool(const std::string&)>& matches) {
    std::vector<std::string> found;
    std::vector<std::string> files;
    if (!GT::ListDirectory(folder, nullptr, &files))
        return found;
    for (const std::string& file : files) {
        if (matches(LowerCase(GT::CPathParts(file, '/').GetFileName())))
            found.push_back(file);
    }
    return found;
}

}  // namespace

std::vector<std::string> FindCardFiles(const std::string& folder,
                                       const std::vector<std::string>& names) {
    return FindFiles(folder, [&names](const std::string& name) {
        for (const std::string& wanted : names) {
            if (LowerCase(wanted) == name)
                return true;
        }
        return false;
    });
}

std::vector<std::string> FindCardFilesWithStem(const std::string& folder, const std::string& stem) {
    const std::string wanted = LowerCase(stem);
    return FindFiles(folder, [&wanted](const std::string& name) {
        return name.substr(0, name.find('.')) == wanted;
    });
}

std::vector<std::string> FindPadFiles(const CModel& model, int bank, int pad) {
    const std::string folder = model.volumeName + model.descriptor.GetSampleFolder();
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (model.descriptor.GetType() == kCardKd770mx) {
        const std::string name =
            GT::CPathParts(model.descriptor.GetSampleFilePath(bank, pad, 0, record), '/')
                .GetFileName();
        return FindCardFilesWithStem(folder, name.substr(0, name.find('.')));
    }
    std::vector<std::string> names;
    for (int channel = 0; channel < 2; ++channel) {
        names.push_back(
            GT::CPathParts(model.descriptor.GetSampleFilePath(bank, pad, channel, record), '/')
                .GetFileName());
    }
    return FindCardFiles(folder, names);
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
