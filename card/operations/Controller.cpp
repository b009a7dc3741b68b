#include "card/operations/Controller.h"

#include <cctype>
#include <cerrno>
#include <functional>
#include <sstream>

#include <boost/make_shared.hpp>

#include "card/commit/CardCommit.h"
#include "card/commit/CardRecovery.h"
#include "card/files/SampleInformation.h"
#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "card/playback/Player.h"
#include "sound/files/FileDataSource.h"
#include "sound/files/WaveBuilder.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

namespace KD {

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

CTemporaryFileScope::~CTemporaryFileScope() {
    DeleteListedFiles(m_paths);
}

AController::CRefreshOnReturn::~CRefreshOnReturn() {
    if (!m_controller.GetView())
        return;
    if (m_refreshBanks)
        m_controller.RefreshAfterCardChange();
    else
        m_controller.RefreshAfterPadChange();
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
    CTemporaryFileScope scope;
    const CRefreshOnReturn refresh(*this, false);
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
