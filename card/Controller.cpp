#include "card/Controller.h"

#include <boost/make_shared.hpp>

#include "card/CardCommit.h"
#include "card/Factories.h"
#include "card/Messages.h"
#include "card/Player.h"
#include "sound/files/FileDataSource.h"
#include "sound/files/WaveBuilder.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"
#include "toolkit/Seams.h"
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

bool CopyFileWithRetry(const std::string& source, const std::string& destination) {
    for (int attempt = 1;; ++attempt) {
        if (GT::CopyFileTo(source, destination, true))
            return true;
        if (attempt == kCopyAttempts)
            return false;
        GT::Sleep(kRetryPauseMilliseconds);
    }
}

bool ReplaceWithRetry(const std::string& replacement, const std::string& target) {
    for (int attempt = 1;; ++attempt) {
        if (GT::ReplaceExistingFile(replacement, target))
            return true;
        if (attempt == kCopyAttempts)
            return false;
        GT::Sleep(kRetryPauseMilliseconds);
    }
}

void DeleteListedFiles(std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (GT::FileExists(path))
            GT::RemoveFile(path);
    }
    paths.clear();
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string PrepareInformationFile(const CModel& changed, CTemporaryFileScope& scope) {
    const std::string localInformation = GetTemporaryFilePath(kTemporaryInformationFileName);
    scope.Add(localInformation);
    if (!SaveModel(localInformation, changed))
        return std::string();
    const std::string prepared =
        FolderOf(changed.GetInformationFilePath()) + "/" + kTemporaryInformationFileName;
    scope.Add(prepared);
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

bool AController::SelectDrive(const std::string& path, int bank, bool report) {
    StopPlayback();
    const int type = m_model->descriptor.GetType();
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
    // Written beside the final name and renamed, so that an existing card's
    // file is replaced whole or not at all.
    const std::string prepared = FolderOf(informationFile) + "/" + kTemporaryInformationFileName;
    if (!SaveModel(prepared, fresh) || !GT::ReplaceExistingFile(prepared, informationFile)) {
        if (GT::FileExists(prepared))
            GT::RemoveFile(prepared);
        return false;
    }
    m_model->Swap(fresh);
    RefreshAfterCardChange();
    return true;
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
    // The pad's files from the current record (on this card both names are one file).
    std::vector<std::string> sampleFiles;
    for (const std::string& file :
         {current.GetSampleFilePath(bank, pad), current.GetRightSampleFilePath(bank, pad)}) {
        bool listed = false;
        for (const std::string& f : sampleFiles)
            listed = listed || f == file;
        if (!listed)
            sampleFiles.push_back(file);
    }

    CModel changed(current);
    changed.records.at(static_cast<std::size_t>(changed.descriptor.GetPadIndex(bank, pad))) =
        CPadRecord();

    const std::string informationFile = changed.GetInformationFilePath();
    const std::string preparedInformation = PrepareInformationFile(changed, scope);
    if (preparedInformation.empty()) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }

    CCardCommit commit(FolderOf(informationFile));
    for (const std::string& file : sampleFiles) {
        if (GT::FileExists(file))
            commit.SetAside(file);
    }
    commit.ReplaceInformationFile(preparedInformation, informationFile);
    if (!commit.Run()) {
        ShowMessage(MSG_DELETE_FAILED);
        return false;
    }
    commit.Finish();
    m_model->Swap(changed);
    return true;
}

}  // namespace KD
