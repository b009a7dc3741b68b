#include "card/Controller.h"

#include <cctype>
#include <cerrno>
#include <functional>
#include <sstream>

#include <boost/make_shared.hpp>

#include "card/CardCommit.h"
#include "card/CardRecovery.h"
#include "card/Factories.h"
#include "card/Messages.h"
#include "card/Player.h"
#include "card/SampleInformation.h"
#include "sound/files/FileDataSource.h"
#include "sound/files/WaveBuilder.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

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

namespace {

// The model's records as its pad-information file gives them back: the file
// keeps some fields in fewer states than a record has (an empty pad's file
// type), so records are compared in the file's terms. None when the model
// cannot be written.
std::vector<CPadRecord> StoredRecords(const CModel& model) {
    const boost::shared_ptr<ASampleInformationDto> written = ToSampleInformationDto(model);
    std::ostringstream out(std::ios::out | std::ios::binary);
    if (!written || !written->Write(out))
        return {};
    std::istringstream in(out.str(), std::ios::in | std::ios::binary);
    const boost::shared_ptr<ASampleInformationDto> read =
        CreateSampleInformationDto(model.descriptor.GetType());
    if (!read || !read->Read(in))
        return {};
    const boost::shared_ptr<CModel> back = ToModel(*read);
    return back ? back->records : std::vector<CPadRecord>();
}

}  // namespace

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

std::string PrepareInformationFile(const CModel& changed, CTemporaryFileScope& scope) {
    const std::string localInformation = GetTemporaryFilePath(kTemporaryInformationFileName);
    scope.Add(localInformation);
    if (!SaveModel(localInformation, changed))
        return std::string();
    const std::string prepared =
        GT::ParentFolder(changed.GetInformationFilePath()) + "/" + kTemporaryInformationFileName;
    if (!CopyFileWithRetry(localInformation, prepared))
        return std::string();
    return prepared;
}

// ---------------------------------------------------------------------------

CTemporaryFileScope::CTemporaryFileScope(AController* controller, bool refreshBanks)
    : m_controller(controller), m_refreshBanks(refreshBanks) {}

CTemporaryFileScope::~CTemporaryFileScope() {
    if (m_controller && m_controller->GetView()) {
        if (m_refreshBanks) {
            m_controller->RefreshAfterCardChange();
        } else {
            m_controller->RefreshAfterPadChange();
        }
    }
    DeleteListedFiles(m_paths);
}

// ---------------------------------------------------------------------------

AController::AController(CModel* model, CPlayer* player, CDomain* domain)
    : m_model(model), m_player(player), m_domain(domain) {}

void AController::StopPlayback() {
    if (m_player)
        m_player->Stop();
}

bool AController::HasValidSelection() const {
    const CModel& m = *m_model;
    return !m.volumeName.empty() && m.bankId >= 0 && m.bankId < m.descriptor.GetBankCount() &&
           m.padId >= 0 && m.padId < m.descriptor.GetPadsPerBank();
}

bool AController::StartPadOperation(int failureMessage) {
    StopPlayback();
    if (HasValidSelection())
        return true;
    ShowMessage(failureMessage);
    return false;
}

bool AController::CheckCardRoom(const std::vector<std::uint64_t>& fileBytes) {
    const CModel& model = *m_model;
    const std::uint64_t unit = AllocationUnitOf(model.volumeName);
    std::uint64_t needed = GT::RoundUpToAllocationUnit(
        static_cast<std::uint64_t>(model.descriptor.GetInformationFileSize()), unit);
    for (const std::uint64_t bytes : fileBytes)
        needed += GT::RoundUpToAllocationUnit(bytes, unit);
    std::uint64_t freeBytes = 0;
    if (GT::GetFreeDiskSpace(model.volumeName, freeBytes) && freeBytes < needed) {
        ShowMessage(MSG_CARD_FULL);
        return false;
    }
    return true;
}

bool AController::HasRoomForInformationFile() const {
    const CModel& model = *m_model;
    const std::uint64_t needed = GT::RoundUpToAllocationUnit(
        static_cast<std::uint64_t>(model.descriptor.GetInformationFileSize()),
        AllocationUnitOf(model.volumeName));
    std::uint64_t freeBytes = 0;
    return !GT::GetFreeDiskSpace(model.volumeName, freeBytes) || freeBytes >= needed;
}

bool AController::RemovePadFiles(int bank, int pad) {
    // The user asked for the pad's sample to go: cut off after this, the card
    // keeps a record naming a missing file, which the next delete clears.
    for (const std::string& file : FindPadFiles(*m_model, bank, pad)) {
        if (!GT::RemoveFile(file))
            return false;
    }
    return GT::SyncDirectory(m_model->volumeName + m_model->descriptor.GetSampleFolder());
}

int AController::CopyToCard(const std::vector<std::string>& files, GT::IProgress& progress,
                            std::vector<std::string>& cardCopies) {
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count; ++i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        const std::string cardCopy = m_model->GetCardFilePath(file);
        cardCopies.push_back(cardCopy);
        bool ok = !GT::FileExists(cardCopy) || GT::RemoveFile(cardCopy);
        progress.SetMessage(
            GT::FormatString("%s %d/%d", CatalogueText(MSG_COPYING).c_str(), i + 1, count));
        ok = ok && GT::CopyFileWithProgress(file, cardCopy, &progress);
        GT::LingerProgressBar(&progress);
        if (progress.IsCancelled())
            return RESULT_CANCELLED;
        if (!ok)
            return RESULT_FAILED;
    }
    return RESULT_DONE;
}

bool AController::CommitPad(int bank, int pad, const CPadRecord& record,
                            const std::vector<std::string>& cardCopies, CTemporaryFileScope& scope,
                            CSampleFolderCleanup& cleanup) {
    CModel& model = *m_model;
    CModel changed(model);
    changed.records.at(static_cast<std::size_t>(changed.descriptor.GetPadIndex(bank, pad))) =
        record;

    const std::string informationFile = changed.GetInformationFilePath();
    const std::string preparedInformation = PrepareInformationFile(changed, scope);
    if (preparedInformation.empty())
        return false;

    // The new names carry the new record's extension and case. Every file of
    // the pad is set aside first, whatever its case and container, so that
    // what the new record no longer names goes once it is in place.
    const std::string names[2] = {changed.GetSampleFilePath(bank, pad),
                                  changed.GetRightSampleFilePath(bank, pad)};
    CCardCommit commit(model.descriptor, model.volumeName);
    for (const std::string& file : FindPadFiles(model, bank, pad))
        commit.SetAside(file);
    for (std::size_t i = 0; i < cardCopies.size() && i < 2; ++i)
        commit.Rename(cardCopies[i], names[i]);
    commit.ReplaceInformationFile(preparedInformation, informationFile);
    const CCardCommit::EOutcome outcome = commit.Run();
    cleanup.Dismiss();
    if (outcome == CCardCommit::DONE || outcome == CCardCommit::FAILED_NEW)
        model.Swap(changed);
    if (outcome == CCardCommit::FAILED_UNKNOWN)
        ReloadModel();
    return outcome == CCardCommit::DONE;
}

void AController::RefreshAfterCardChange() {
    if (!m_view)
        return;
    m_view->RefreshBanks();
    RefreshAfterPadChange();
}

void AController::RefreshAfterPadChange() {
    if (!m_view)
        return;
    m_view->RefreshPads();
    m_view->RefreshImportButton();
    m_view->RefreshReserved();
    m_view->RefreshDeleteButton();
}

boost::shared_ptr<GT::IProgress> AController::CreateProgress() {
    // Only a controller of the application's domain shows a dialog.
    boost::shared_ptr<GT::IProgress> progress;
    if (m_domain)
        progress = CreateProgressBar();
    if (!progress)
        progress = boost::make_shared<GT::IProgress>();
    return progress;
}

bool AController::BeginCardWrite(GT::CFolderLock& lock) {
    CModel& model = *m_model;
    if (model.volumeName.empty())
        return false;
    if (!LockCard(lock, model.descriptor, model.volumeName)) {
        // Another writer still at work has changed nothing of ours; a card
        // whose folder has gone is shown as it is.
        if (errno != EWOULDBLOCK)
            ShowCardAsItIs();
        return false;
    }
    const CRecovery recovery = RecoverCard(model.descriptor, model.volumeName);
    bool ready = recovery.consistent && recovery.clean;
    if (ready) {
        // The records committed are the card's own with one pad changed, so
        // the model must be the card's: a card written by another program, or
        // another card put at the same path, is never overwritten. Nor is a
        // file of another size, which holds bytes the model does not.
        std::int64_t size = 0;
        const boost::shared_ptr<CModel> onCard = LoadModel(model.descriptor, model.volumeName);
        ready = onCard && onCard->records == StoredRecords(model) &&
                GT::GetFileSize(model.GetInformationFilePath(), &size) &&
                size == model.descriptor.GetInformationFileSize();
    }
    if (!ready) {
        lock.Release();
        ShowCardAsItIs();
    }
    return ready;
}

void AController::ShowCardAsItIs() {
    const boost::shared_ptr<CModel> loaded = LoadModel(m_model->descriptor, m_model->volumeName);
    if (loaded) {
        loaded->volumeName = m_model->volumeName;
        loaded->bankId = m_model->bankId;
        loaded->padId = m_model->padId;
        m_model->Swap(*loaded);
    } else {
        CModel none(m_model->descriptor.GetType());
        m_model->Swap(none);
    }
    RefreshAfterCardChange();
}

void AController::ReloadModel() {
    const boost::shared_ptr<CModel> loaded = LoadModel(m_model->descriptor, m_model->volumeName);
    if (!loaded)
        return;
    loaded->bankId = m_model->bankId;
    loaded->padId = m_model->padId;
    m_model->Swap(*loaded);
}

bool AController::SelectDrive(const std::string& path, int bank, bool report) {
    StopPlayback();
    const int type = m_model->descriptor.GetType();
    // A card left by an operation that was cut short is put right first. What
    // cannot be settled stays for the next operation to refuse. While another
    // writer holds the card its files are its own, not leftovers: no recovery.
    if (!path.empty()) {
        GT::CFolderLock lock;
        if (LockCard(lock, CTargetDescriptor(type), path))
            static_cast<void>(RecoverCard(CTargetDescriptor(type), path));
    }
    const boost::shared_ptr<CModel> loaded = LoadModel(CTargetDescriptor(type), path);
    bool found = false;
    if (loaded) {
        loaded->volumeName = path;
        // A bank kept from an earlier run may not be one of this card's.
        loaded->bankId = bank >= 0 && bank < loaded->descriptor.GetBankCount() ? bank : 0;
        loaded->padId = -1;
        m_model->Swap(*loaded);
        found = true;
    } else {
        if (report) {
            ShowMessage(type == kCardKd770   ? MSG_NOT_KD770
                        : type == kCardKd330 ? MSG_NOT_KD330
                                             : MSG_NOT_KD770MX);
        }
        CModel empty(type);
        m_model->Swap(empty);
    }
    RefreshAfterCardChange();
    return found;
}

bool AController::SelectBank(int bank) {
    StopPlayback();
    bool set = false;
    if (m_model->bankId >= 0 && bank >= 0 && bank < m_model->descriptor.GetBankCount()) {
        m_model->bankId = bank;
        set = true;
    }
    RefreshAfterCardChange();
    return set;
}

bool AController::SelectPad(int pad) {
    bool set = false;
    if (m_model->bankId >= 0 && pad >= 0 && pad < m_model->descriptor.GetPadsPerBank()) {
        m_model->padId = pad;
        set = true;
    }
    RefreshAfterPadChange();
    return set;
}

bool AController::InitialiseCard(const std::string& path) {
    StopPlayback();
    CModel fresh(m_model->descriptor.GetType());
    fresh.volumeName = path;
    fresh.bankId = 0;
    const std::string informationFile = fresh.GetInformationFilePath();
    const std::string informationFolder = GT::CPathParts(informationFile, '/').directory;
    const std::string patternFolder = GT::CPathParts(fresh.GetPatternFileMask(), '/').directory;
    if (!GT::CreateDirectories(informationFolder, true))
        return false;
    if (!GT::CreateDirectories(patternFolder, true))
        return false;
    GT::CFolderLock lock;
    if (!LockCard(lock, fresh.descriptor, path))
        return false;
    // What an earlier operation left there is settled before the card's
    // records are replaced; whatever stays, the new card names none of it.
    static_cast<void>(RecoverCard(m_model->descriptor, path));
    // Written beside the final name and renamed, so that an existing card's
    // file is replaced whole or not at all.
    const std::string prepared =
        GT::ParentFolder(informationFile) + "/" + kTemporaryInformationFileName;
    if (!SaveModel(prepared, fresh)) {
        // Recovery settles the prepared file; the failure is reported already.
        static_cast<void>(RecoverSampleFolder(fresh.descriptor, path));
        return false;
    }
    const GT::ERenamed replaced = GT::ReplaceExistingFileTracked(prepared, informationFile);
    if (replaced == GT::ERenamed::NO) {
        // As above; the card keeps its old file.
        static_cast<void>(RecoverSampleFolder(fresh.descriptor, path));
        return false;
    }
    // Replaced but not known to be on the card: still the card's state now,
    // so the model follows it, and the caller hears of the failure.
    m_model->Swap(fresh);
    RefreshAfterCardChange();
    return replaced == GT::ERenamed::YES;
}

bool AController::DeletePad(int pad) {
    UL::CWaitCursor waitCursor;
    StopPlayback();
    CTemporaryFileScope scope(this, false);
    const CModel& current = *m_model;
    const int bank = current.bankId;
    if (current.volumeName.empty() || bank < 0 || bank >= current.descriptor.GetBankCount() ||
        pad < 0 || pad >= current.descriptor.GetPadsPerBank()) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }
    GT::CFolderLock lock;
    if (!BeginCardWrite(lock)) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }

    // Every file of the pad goes, in whatever case and (on this card) container
    // it was written.
    CSampleFolderCleanup cleanup(current.descriptor, current.volumeName);
    if (!HasRoomForInformationFile() && !RemovePadFiles(bank, pad)) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }
    if (!CommitPad(bank, pad, CPadRecord(), {}, scope, cleanup)) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }
    return true;
}

}  // namespace KD
