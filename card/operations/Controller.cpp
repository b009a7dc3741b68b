#include "card/operations/Controller.h"

#include <cctype>
#include <cerrno>
#include <functional>

#include <boost/make_shared.hpp>

#include "card/commit/CardCommit.h"
#include "card/commit/CardIntent.h"
#include "card/commit/CardRecovery.h"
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

bool PrepareInformationFile(const CModel& changed, const std::string& prepared,
                            CTemporaryFileScope& scope) {
    const std::string localInformation = GetTemporaryFilePath(kTemporaryInformationFileName);
    scope.Add(localInformation);
    return SaveModel(localInformation, changed) && CardStillInPlace(prepared) &&
           CopyFileWithRetry(localInformation, prepared);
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

namespace {

// What every change of a pad stages beside its files: the prepared
// pad-information file and the operation's record, a unit each.
std::uint64_t StagedBytes(const CModel& model, std::uint64_t unit) {
    return GT::RoundUpToAllocationUnit(
               static_cast<std::uint64_t>(model.descriptor.GetInformationFileSize()), unit) +
           GT::RoundUpToAllocationUnit(kLargestPadIntent, unit);
}

}  // namespace

bool AController::CheckCardRoom(const std::vector<std::uint64_t>& fileBytes) {
    const CModel& model = *m_model;
    // Measured through the card's folder, which the operation has locked: its
    // path reaches that card even when another one has taken the path.
    const std::string folder = CardLockFolder(model.descriptor, model.volumeName);
    const std::uint64_t unit = AllocationUnitOf(folder);
    std::uint64_t needed = StagedBytes(model, unit);
    for (const std::uint64_t bytes : fileBytes)
        needed += GT::RoundUpToAllocationUnit(bytes, unit);
    std::uint64_t freeBytes = 0;
    if (GT::GetFreeDiskSpace(folder, freeBytes) && freeBytes < needed) {
        ShowMessage(MSG_CARD_FULL);
        return false;
    }
    return true;
}

bool AController::HasRoomForInformationFile() const {
    const CModel& model = *m_model;
    const std::string folder = CardLockFolder(model.descriptor, model.volumeName);
    const std::uint64_t needed = StagedBytes(model, AllocationUnitOf(folder));
    std::uint64_t freeBytes = 0;
    return !GT::GetFreeDiskSpace(folder, freeBytes) || freeBytes >= needed;
}

bool AController::RemovePadFiles(int bank, int pad) {
    const std::string folder = m_model->volumeName + m_model->descriptor.GetSampleFolder();
    for (const std::string& file : FindPadFiles(*m_model, bank, pad)) {
        if (!CardStillInPlace(folder) || !GT::RemoveFile(file))
            return false;
    }
    return GT::SyncDirectory(folder);
}

void AController::TakeWrittenModel(CModel& written) {
    // What the card holds now is what was written: the next write compares
    // the card with these bytes.
    if (!InformationFileBytes(written, written.informationBytes))
        written.informationBytes.clear();
    m_model->Swap(written);
}

bool AController::ClearRecordInPlace(int bank, int pad) {
    // Only this pad's record differs from the bytes on the card, so a write
    // cut short leaves every other record as it was.
    CModel changed = WithRecord(bank, pad, CPadRecord());
    const std::string information = changed.GetInformationFilePath();
    const GT::ERenamed written = CardStillInPlace(information)
                                     ? RewriteModelInPlace(information, changed)
                                     : GT::ERenamed::NO;
    if (written != GT::ERenamed::NO)
        TakeWrittenModel(changed);
    if (written != GT::ERenamed::YES) {
        ShowCardFailure(MSG_DELETE_FAILED);
        return false;
    }
    return true;
}

CModel AController::WithRecord(int bank, int pad, const CPadRecord& record) const {
    CModel changed(*m_model);
    changed.records.at(static_cast<std::size_t>(changed.descriptor.GetPadIndex(bank, pad))) =
        record;
    return changed;
}

int AController::CopyToCard(const std::vector<std::string>& files, const CPadChange& change,
                            GT::IProgress& progress) {
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count && static_cast<std::size_t>(i) < change.CopyPaths().size(); ++i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        const std::string& cardCopy = change.CopyPaths()[static_cast<std::size_t>(i)];
        progress.SetMessage(
            GT::FormatString("%s %d/%d", CatalogueText(MSG_COPYING).c_str(), i + 1, count));
        // The staged name was free when the change was recorded.
        const bool ok =
            CardStillInPlace(cardCopy) && GT::CopyFileWithProgress(file, cardCopy, &progress);
        GT::LingerProgressBar(&progress);
        if (progress.IsCancelled())
            return RESULT_CANCELLED;
        if (!ok)
            return RESULT_FAILED;
    }
    return RESULT_DONE;
}

int AController::ImportOntoCard(int bank, int pad, const CPadRecord& record,
                                const std::vector<std::string>& localFiles, GT::IProgress& progress,
                                CTemporaryFileScope& scope) {
    CModel changed = WithRecord(bank, pad, record);
    CPadChange change(*m_model, bank, pad, "import");
    if (!change.Record(changed, localFiles)) {
        NotePadEntryInTheWay(bank, pad);
        ShowCardFailure(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    CSampleFolderCleanup cleanup(m_model->descriptor, m_model->volumeName);
    const int copied = CopyToCard(localFiles, change, progress);
    if (copied == RESULT_FAILED)
        ShowCardFailure(MSG_IMPORT_FAILED);
    if (copied != RESULT_DONE)
        return copied;
    progress.SetMessage(CatalogueText(MSG_FINALIZING));
    if (!CommitPad(change, changed, scope, cleanup)) {
        NotePadEntryInTheWay(bank, pad);
        ShowCardFailure(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    return RESULT_DONE;
}

bool AController::CommitPad(CPadChange& change, CModel& changed, CTemporaryFileScope& scope,
                            CSampleFolderCleanup& cleanup) {
    if (!PrepareInformationFile(changed, change.PreparedPath(), scope))
        return false;
    const CPadChange::EOutcome outcome = change.Run();
    cleanup.Dismiss();
    if (outcome == CPadChange::DONE || outcome == CPadChange::FAILED_NEW)
        TakeWrittenModel(changed);
    if (outcome == CPadChange::FAILED_NEW)
        m_cause = CAUSE_CHANGE_UNCONFIRMED;
    if (outcome == CPadChange::FAILED_UNKNOWN) {
        ReloadModel();
        // A card still there whose record stays says which; one that went
        // (or failed) can only be looked at again.
        const std::string& record = change.UnsettledRecord();
        if (!record.empty() && CardStillInPlace(record) && GT::FileExists(record)) {
            m_cause = CAUSE_RECORD_UNSETTLED;
            m_causeDetail = record;
        } else {
            m_cause = CAUSE_CARD_REMOVED;
        }
    }
    return outcome == CPadChange::DONE;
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
    m_cause = CAUSE_NONE;
    m_causeDetail.clear();
    if (model.volumeName.empty())
        return false;
    if (!LockCard(lock, model.descriptor, model.volumeName)) {
        // Another writer at work has changed nothing of ours and is not
        // waited for; a card whose folder has gone is shown as it is.
        if (errno == EWOULDBLOCK) {
            m_cause = CAUSE_CARD_BUSY;
        } else {
            if (CardWasRemoved())
                m_cause = CAUSE_CARD_REMOVED;
            ShowCardAsItIs();
        }
        return false;
    }
    const CRecovery recovery = RecoverCard(model.descriptor, model.volumeName);
    bool ready = recovery.consistent && recovery.clean;
    if (!recovery.unsettled.empty()) {
        m_cause = CAUSE_RECORD_UNSETTLED;
        m_causeDetail = recovery.unsettled;
    }
    if (ready) {
        // The records committed are the card's own with one pad changed, so
        // the card must still hold the very bytes the model was read from, all
        // of them: a card written by another program, or another card put at
        // the same path, is never overwritten. Bytes the model does not keep
        // (a reserved byte, a flag it normalises, bytes past the records) are
        // no change.
        std::string bytes;
        ready = GT::ReadFileStart(model.GetInformationFilePath(), model.informationBytes.size() + 1,
                                  bytes) &&
                !bytes.empty() && bytes == model.informationBytes;
    }
    if (!ready) {
        lock.Release();
        if (CardWasRemoved()) {
            m_cause = CAUSE_CARD_REMOVED;
            m_causeDetail.clear();
        }
        ShowCardAsItIs();
    }
    return ready;
}

void AController::ShowCardFailure(int message) {
    int cause = m_cause;
    std::string detail = m_causeDetail;
    m_cause = CAUSE_NONE;
    m_causeDetail.clear();
    if (cause != CAUSE_CARD_BUSY && CardWasRemoved()) {
        // Whatever else the write met, the card is gone: the window shows
        // none rather than the pads of a card it cannot reach.
        cause = CAUSE_CARD_REMOVED;
        detail.clear();
        CModel none(m_model->descriptor.GetType());
        m_model->Swap(none);
        RefreshAfterCardChange();
    }
    // A read-only card is why a record could not be settled; the card's end
    // while it was written and another writer say more.
    if ((cause == CAUSE_NONE || cause == CAUSE_RECORD_UNSETTLED) && !m_model->volumeName.empty()) {
        const std::string samples = m_model->volumeName + m_model->descriptor.GetSampleFolder();
        for (const std::string& folder : {samples, GT::ParentFolder(samples)}) {
            if (GT::IsReadOnlyFolder(folder)) {
                cause = CAUSE_CARD_READ_ONLY;
                detail = folder;
                break;
            }
        }
    }
    ShowMessage(message, cause, detail);
}

bool AController::CardWasRemoved() const {
    const CModel& model = *m_model;
    if (model.volumeName.empty())
        return false;
    // The lock's folder is reached through the held folder while an operation
    // holds it (a card whose file system has ended answers there too); its
    // parent and the card's root by their paths, where an unmounted card has
    // left nothing, or an empty mount point.
    const std::string lockFolder = CardLockFolder(model.descriptor, model.volumeName);
    for (const std::string& folder : {model.volumeName, GT::ParentFolder(lockFolder), lockFolder}) {
        if (GT::IsGoneFolder(folder))
            return true;
    }
    return false;
}

void AController::NotePadEntryInTheWay(int bank, int pad) {
    if (m_cause != CAUSE_NONE)
        return;
    // Neither set aside nor replaced by the pad's file: a folder, a pipe or
    // a device under one of the pad's names (a link counts as what it leads
    // to).
    const CModel& model = *m_model;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    if (!GT::ListDirectory(model.volumeName + model.descriptor.GetSampleFolder(), &folders, &files))
        return;
    files.insert(files.end(), folders.begin(), folders.end());
    const std::vector<std::string> names = PadFileNames(model, bank, pad);
    for (const std::string& entry : files) {
        if (IsAmongCardNames(GT::CPathParts(entry, '/').GetFileName(), names) &&
            !GT::GetFileSize(entry, nullptr)) {
            m_cause = CAUSE_PAD_ENTRY_IN_THE_WAY;
            m_causeDetail = entry;
            return;
        }
    }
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
    EInformationFault fault = EInformationFault::NONE;
    const boost::shared_ptr<CModel> loaded = LoadModel(CTargetDescriptor(type), path, &fault);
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
            // A folder without the file is simply no card; a file that is
            // there but cannot serve is named, with what is wrong with it.
            const int cause = fault == EInformationFault::UNREADABLE ? CAUSE_INFORMATION_UNREADABLE
                              : fault == EInformationFault::SHORT    ? CAUSE_INFORMATION_SHORT
                              : fault == EInformationFault::TOO_LONG ? CAUSE_INFORMATION_TOO_LONG
                              : fault == EInformationFault::DAMAGED  ? CAUSE_INFORMATION_DAMAGED
                                                                     : CAUSE_NONE;
            ShowMessage(type == kCardKd770   ? MSG_NOT_KD770
                        : type == kCardKd330 ? MSG_NOT_KD330
                                             : MSG_NOT_KD770MX,
                        cause, path + CTargetDescriptor(type).GetInformationFilePath());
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
    CTakenNames names;
    std::vector<std::string> files;
    if (!InformationFileBytes(fresh, fresh.informationBytes) ||
        !GT::ListDirectory(GT::ParentFolder(informationFile), nullptr, &files)) {
        return false;
    }
    for (const std::string& file : files)
        names.Add(GT::CPathParts(file, '/').GetFileName());
    // Written whole beside the final name and renamed (SaveModel), so that an
    // existing card's file is replaced whole or not at all; the record names
    // the staging file, so that recovery knows it for this operation's.
    CIntent intent;
    intent.operation = "initialise";
    intent.process = GT::SystemCalls().GetProcessId();
    intent.base = CFileMark::OfFile(informationFile);
    intent.prepared = GT::CPathParts(GT::StagingPath(informationFile), '/').GetFileName();
    intent.preparedMark = CFileMark::Of(fresh.informationBytes);
    std::string intentPath;
    if (!WriteIntent(GT::ParentFolder(informationFile), intent, names, &intentPath))
        return false;
    const GT::ERenamed replaced = SaveModelTracked(informationFile, fresh);
    if (replaced == GT::ERenamed::NO) {
        // Recovery settles the record; the failure is reported already.
        static_cast<void>(RecoverSampleFolder(fresh.descriptor, path));
        return false;
    }
    // The file is in place: the record has done its work. One that cannot
    // be removed is settled by the next recovery.
    if (GT::RemoveFile(intentPath))
        static_cast<void>(GT::SyncDirectory(GT::ParentFolder(informationFile)));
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
        ShowCardFailure(MSG_DELETE_FAILED);
        return false;
    }

    // Every file of the pad goes, in whatever case and (on this card) container
    // it was written. A card without room for the prepared file and the record
    // beside it has the pad's record cleared where it lies first, then loses
    // the files: cut off in between, the pad is empty and its file an orphan
    // that the next change of the pad removes, and no record names a missing
    // file.
    if (!HasRoomForInformationFile()) {
        if (!ClearRecordInPlace(bank, pad))
            return false;
        if (!RemovePadFiles(bank, pad)) {
            ShowCardFailure(MSG_DELETE_FAILED);
            return false;
        }
        return true;
    }
    CModel changed = WithRecord(bank, pad, CPadRecord());
    CPadChange change(current, bank, pad, "delete");
    if (!change.Record(changed, {})) {
        NotePadEntryInTheWay(bank, pad);
        ShowCardFailure(MSG_DELETE_FAILED);
        return false;
    }
    CSampleFolderCleanup cleanup(current.descriptor, current.volumeName);
    if (!CommitPad(change, changed, scope, cleanup)) {
        ShowCardFailure(MSG_DELETE_FAILED);
        return false;
    }
    return true;
}

}  // namespace KD
