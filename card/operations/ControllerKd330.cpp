#include "card/operations/ControllerKd330.h"

#include <limits>
#include <vector>

#include "card/commit/CardRecovery.h"
#include "card/files/CardSampleFiles.h"
#include "card/interface/Messages.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Progress.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

namespace KD {

const char* const kTemporaryWaveFileName = "___KD_TEMPORARY_WAVE_FILE___";

namespace {

constexpr double kCardRate = 44100.0;
constexpr std::int64_t kBlockFrames = 16;

std::int64_t FrameCount(const SL::IWave& wave) {
    const SL::CLocationRange range = wave.GetRange();
    return static_cast<std::int64_t>(range.end) - range.start;
}

// Convert All fills the target bank two above the source bank, so the text
// names that bank: source bank A, pad 1 reads "Bank C / Pad 1".
std::string PadText(int bank, int pad) {
    return GT::FormatString("Bank %c / Pad %d", static_cast<char>('C' + bank), pad + 1);
}

}  // namespace

std::string GetParentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

CControllerKd330::CControllerKd330(CModel* model, CPlayer* player, CDomain* domain)
    : AController(model, player, domain) {}

bool CControllerKd330::IsImportable(const SL::IWave& wave) {
    const int channels = SL::ChannelCount(wave);
    return (channels == 1 || channels == 2) &&
           wave.GetOriginalBitDepth() == SL::CBitDepth::INTEGER16 &&
           wave.GetSampleRate() == kCardRate;
}

std::uint64_t CControllerKd330::EstimateImportSize(const SL::IWave& wave,
                                                   const SL::CWaveFileFormat&) {
    const std::int64_t frames = FrameCount(wave);
    const std::int64_t channels = SL::ChannelCount(wave);
    const int bits = GetModel()->descriptor.GetBitsPerSample();
    if (frames <= 0 || channels <= 0 || bits <= 0)
        return 0;
    // 64-bit: a 32-bit product wraps for long files and would pass the
    // free-space check with a tiny estimate.
    const std::uint64_t blocks =
        static_cast<std::uint64_t>((frames + kBlockFrames - 1) / kBlockFrames);
    return static_cast<std::uint64_t>(channels) * blocks * 128u / static_cast<std::uint64_t>(bits);
}

std::uint64_t CControllerKd330::EstimateExportSize(int bank, int pad,
                                                   const SL::CWaveFileFormat& format) {
    const CModel& model = *GetModel();
    if (model.bankId < 0 || bank < 0 || bank >= model.descriptor.GetBankCount() || pad < 0 ||
        pad >= model.descriptor.GetPadsPerBank()) {
        return 0;
    }
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record))
        return 0;
    std::int64_t frames = record.endFrame;
    if (record.lofi == 1)
        frames *= 2;
    const std::int64_t channels = record.stereo ? 2 : 1;
    const std::int64_t bytes = 2 * channels * frames;
    std::uint64_t total = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0u;
    if (format == SL::CWaveFileFormat::WINWAVE)
        total += 46;
    if (format == SL::CWaveFileFormat::AIFF)
        total += 54;
    return total;
}

int CControllerKd330::Export(const std::string& destination, const SL::CWaveFileFormat& format) {
    UL::CWaitCursor waitCursor;
    // Nothing to decode without a pad that holds a sample.
    if (!StartPadOperation(MSG_EXPORT_FAILED))
        return RESULT_FAILED;
    const CModel& model = *GetModel();
    const int bank = model.bankId;
    const int pad = model.padId;
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record) || !GT::IsOverwritableFile(destination)) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    std::uint64_t freeBytes = 0;
    if (GT::GetFreeDiskSpace(destination, freeBytes) &&
        freeBytes < EstimateExportSize(bank, pad, format)) {
        ShowMessage(MSG_DISK_FULL);
        return RESULT_FAILED;
    }
    const std::int64_t frames =
        static_cast<std::int64_t>(record.endFrame) * (record.lofi == 1 ? 2 : 1);
    if (frames <= 0 || frames > std::numeric_limits<std::int32_t>::max()) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    std::vector<std::string> sources{model.GetSampleFilePath(bank, pad)};
    if (record.stereo)
        sources.push_back(model.GetRightSampleFilePath(bank, pad));

    // No refresh: an export does not change the card.
    CTemporaryFileScope scope;
    const std::string temporary = GetParentPath(destination) + kTemporaryWaveFileName;
    scope.Add(temporary);

    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_EXPORTING));
    progress->SetCancellable(true);
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(PadText(bank, pad));

    const bool decoded = DecodeCardFiles(progress.get(), sources, temporary, format,
                                         static_cast<int>(frames), record.lofi == 1);
    GT::LingerProgressBar(progress.get());
    if (progress->IsCancelled())
        return RESULT_CANCELLED;
    if (!decoded) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    progress->SetMessage(CatalogueText(MSG_FINALIZING));
    if (!GT::ReplaceExistingFile(temporary, destination)) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    return RESULT_DONE;
}

int CControllerKd330::Import(const std::string& path) {
    UL::CWaitCursor waitCursor;
    if (!StartPadOperation(MSG_IMPORT_FAILED))
        return RESULT_FAILED;
    CModel& model = *GetModel();
    const int bank = model.bankId;
    const int pad = model.padId;

    const CLoadedWave loaded = LoadWaveFile(path);
    if (!loaded.wave || !IsImportable(*loaded.wave)) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    const std::int64_t frames = FrameCount(*loaded.wave);
    const std::int64_t blockFrames = (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    if (static_cast<double>(frames) / loaded.wave->GetSampleRate() <
            kMinimumFirstGenerationSeconds ||
        blockFrames > std::numeric_limits<std::int32_t>::max()) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    // The card stays locked until the import has finished with it.
    GT::CFolderLock lock;
    if (!BeginCardWrite(lock)) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    // Each coded file and the prepared pad-information file take whole
    // allocation units of the card.
    const int channels = SL::ChannelCount(*loaded.wave);
    const std::uint64_t perChannel =
        EstimateImportSize(*loaded.wave, loaded.fileFormat) / static_cast<std::uint64_t>(channels);
    if (!CheckCardRoom(std::vector<std::uint64_t>(static_cast<std::size_t>(channels), perChannel)))
        return RESULT_FAILED;

    CTemporaryFileScope scope;
    const CRefreshOnReturn refresh(*this, true);
    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_IMPORTING));
    progress->SetCancellable(true);
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(PadText(bank, pad));

    const std::string base = GetTemporaryFilePath(kTemporarySampleFileName);
    const std::vector<std::string> coded = EncodeToCardFiles(path, progress.get(), base);
    for (const std::string& file : coded)
        scope.Add(file);
    // A failed encoding may leave files under every channel's name.
    scope.Add(base);
    scope.Add(base + "0");
    scope.Add(base + "1");
    GT::LingerProgressBar(progress.get());
    if (progress->IsCancelled())
        return RESULT_CANCELLED;
    if (coded.empty() || coded.size() > 2) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }

    // Copies on the card under temporary names; the card's pad is untouched.
    // On every way out the card is left as recovery leaves it.
    CSampleFolderCleanup cleanup(model.descriptor, model.volumeName);
    std::vector<std::string> cardCopies;
    const int copied = CopyToCard(coded, *progress, cardCopies);
    if (copied == RESULT_FAILED)
        ShowMessage(MSG_IMPORT_FAILED);
    if (copied != RESULT_DONE)
        return copied;
    progress->SetMessage(CatalogueText(MSG_FINALIZING));

    CPadRecord record;
    record.startFrame = 0;
    record.endFrame = static_cast<std::int32_t>(blockFrames);
    record.secondStartFrame = 0;
    record.secondEndFrame = record.endFrame;
    record.stereo = cardCopies.size() == 2;
    record.flagA = 1;
    record.tempo = record.secondTempo =
        static_cast<std::int32_t>(EstimateTempo(static_cast<std::uint32_t>(frames)));

    // Both channel files go aside, in whatever case they were written (a
    // stereo pad may become mono), the copies take their names, and the
    // pad-information file is replaced last.
    if (!CommitPad(bank, pad, record, cardCopies, scope, cleanup)) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    return RESULT_DONE;
}

}  // namespace KD
