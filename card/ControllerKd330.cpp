/*
 * Moves audio between wave files on disk and the selected pad of a card. Export decodes the pad's
 * one or two card files into a temporary wave file next to the destination and then replaces the
 * destination with it. Import goes the other way: it checks the wave file, encodes it, copies the
 * result onto the card under temporary names and leaves the final renames to a commit. Both stop
 * playback first and compare free space with the estimates defined here. Both touch the old
 * content only in their last step, so a cancel or an earlier failure leaves it in place.
 */
#include "card/ControllerKd330.h"

#include <limits>
#include <vector>

#include "card/CardCommit.h"
#include "card/CardRecovery.h"
#include "card/CardSampleFiles.h"
#include "card/Messages.h"
#include "sound/model/ChannelCollection.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

namespace KD {

const char* const kTemporaryWaveFileName = "___KD_TEMPORARY_WAVE_FILE___";

namespace {

constexpr double kCardRate = 44100.0;
// Coded audio is counted in whole blocks of this many frames, so lengths are rounded up: 100
// frames take 7 blocks and become 112.
constexpr std::int64_t kBlockFrames = 16;

std::string CatalogueText(int id) {
    return GT::GetMessageTable().GetMessageText(id);
}

// A wave without a channel collection counts as 0 channels, which IsImportable refuses and
// EstimateImportSize turns into an estimate of 0.
int ChannelCount(const SL::IWave& wave) {
    const SL::CChannelCollection* channels = wave.GetChannelsPtr();
    return channels ? static_cast<int>(channels->size()) : 0;
}

// The range need not begin at 0, so the length is end minus start, widened first so that the
// subtraction is done in 64 bits.
std::int64_t FrameCount(const SL::IWave& wave) {
    const SL::CLocationRange range = wave.GetRange();
    return static_cast<std::int64_t>(range.end) - range.start;
}

// Ends a begun progress on every way out.
class CProgressSession {
public:
    // The progress must not be null and must already have begun, because the destructor calls End
    // without a test.
    explicit CProgressSession(const boost::shared_ptr<GT::IProgress>& progress)
        : m_progress(progress) {}
    ~CProgressSession() { m_progress->End(); }
    // A copy would end the same progress a second time.
    CProgressSession(const CProgressSession&) = delete;
    CProgressSession& operator=(const CProgressSession&) = delete;

private:
    boost::shared_ptr<GT::IProgress> m_progress;
};

// Convert All fills the target bank two above the source bank, so the text
// names that bank: source bank A, pad 1 reads "Bank C / Pad 1".
std::string PadText(int bank, int pad) {
    return GT::FormatString("Bank %c / Pad %d", static_cast<char>('C' + bank), pad + 1);
}

}  // namespace

// Keeps the trailing slash so that a file name can be appended directly: "a/b.wav" gives "a/". A
// path without a slash gives an empty string, and the appended name is then relative, just as the
// path was.
std::string GetParentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

CControllerKd330::CControllerKd330(CModel* model, CPlayer* player, CDomain* domain)
    : AController(model, player, domain) {}

// The rate is compared for exact equality, so a 48000 Hz file is refused, as is a 24-bit one.
// Import relies on this test before it divides by the channel count and the rate.
bool CControllerKd330::IsImportable(const SL::IWave& wave) {
    const int channels = ChannelCount(wave);
    return (channels == 1 || channels == 2) &&
           wave.GetOriginalBitDepth() == SL::CBitDepth::INTEGER16 &&
           wave.GetSampleRate() == kCardRate;
}

// Gives the coded size of the channels together, or 0 when the wave or the descriptor yields
// nothing to count. A stereo wave of 100 frames at 8 bits per sample gives 2 * 7 * 128 / 8 = 224
// bytes. The format plays no part.
std::uint64_t CControllerKd330::EstimateImportSize(const SL::IWave& wave,
                                                   const SL::CWaveFileFormat&) {
    const std::int64_t frames = FrameCount(wave);
    const std::int64_t channels = ChannelCount(wave);
    const int bits = GetModel()->descriptor.GetBitsPerSample();
    if (frames <= 0 || channels <= 0 || bits <= 0)
        return 0;
    // 64-bit: a 32-bit product wraps for long files and would pass the
    // free-space check with a tiny estimate.
    const std::uint64_t blocks =
        static_cast<std::uint64_t>((frames + kBlockFrames - 1) / kBlockFrames);
    // The division comes last because 128 / bits on its own would lose its fraction for a bit
    // count that does not divide 128.
    return static_cast<std::uint64_t>(channels) * blocks * 128u / static_cast<std::uint64_t>(bits);
}

std::uint64_t CControllerKd330::EstimateExportSize(int bank, int pad,
                                                   const SL::CWaveFileFormat& format) {
    const CModel& model = *GetModel();
    // These tests must come before GetPadIndex, whose result is used as an index into the records.
    if (model.bankId < 0 || bank < 0 || bank >= model.descriptor.GetBankCount() || pad < 0 ||
        pad >= model.descriptor.GetPadsPerBank()) {
        return 0;
    }
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record))
        return 0;
    // Counts from frame 0 to endFrame, the same length that Export decodes; startFrame is not
    // subtracted. A stereo lo-fi pad with endFrame 1000 has 2000 frames, so 2 * 2 * 2000 = 8000
    // bytes, or 8054 with the AIFF header.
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

// A failure shows a message before it returns, while a cancel returns without one.
int CControllerKd330::Export(const std::string& destination, const SL::CWaveFileFormat& format) {
    UL::CWaitCursor waitCursor;
    StopPlayback();
    const CModel& model = *GetModel();
    // Nothing to decode without a pad that holds a sample.
    if (!HasValidSelection()) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    const int bank = model.bankId;
    const int pad = model.padId;
    const CPadRecord& record =
        model.records.at(static_cast<std::size_t>(model.descriptor.GetPadIndex(bank, pad)));
    if (!model.descriptor.HasSample(record) || !GT::IsOverwritableFile(destination)) {
        ShowMessage(MSG_EXPORT_FAILED);
        return RESULT_FAILED;
    }
    std::uint64_t freeBytes = 0;
    // Only a known shortage stops the export; when the free space cannot be read, the export goes
    // ahead.
    if (GT::GetFreeDiskSpace(freeBytes, destination) &&
        freeBytes < EstimateExportSize(bank, pad, format)) {
        ShowMessage(MSG_DISK_FULL);
        return RESULT_FAILED;
    }
    // DecodeCardFiles takes the frame count as an int, so the doubled length is worked out in 64
    // bits and tested first. A lo-fi endFrame of 1500000000 doubles to 3000000000 and is refused.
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
    CTemporaryFileScope scope(nullptr, false);
    const std::string temporary = GetParentPath(destination) + kTemporaryWaveFileName;
    // Added before decoding starts, so that the returns after a failed or cancelled decode are
    // covered as well.
    scope.Add(temporary);

    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_EXPORTING));
    progress->SetCancellable(true);
    progress->Begin();
    // Locals are destroyed in reverse order, so the progress ends before the temporary file scope
    // is left.
    CProgressSession session(progress);
    progress->SetMessage(PadText(bank, pad));

    const bool decoded = DecodeCardFiles(progress.get(), sources, temporary, format,
                                         static_cast<int>(frames), record.lofi == 1);
    GT::LingerProgressBar(progress.get());
    // Tested before the decode result, since a cancelled decode that also reports failure would
    // otherwise bring up an error message.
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

// The model in memory stays as it was until the commit has run, so the early returns need not undo
// anything in it.
int CControllerKd330::Import(const std::string& path) {
    UL::CWaitCursor waitCursor;
    StopPlayback();
    CModel& model = *GetModel();
    if (!HasValidSelection()) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    const int bank = model.bankId;
    const int pad = model.padId;

    const CLoadedWave loaded = LoadWaveFile(path);
    if (!loaded.wave || !IsImportable(*loaded.wave)) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    const std::int64_t frames = FrameCount(*loaded.wave);
    const std::int64_t blockFrames = (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    // The upper limit is tested on the rounded length because that is what goes into the 32-bit
    // endFrame. The largest length that passes is 2147483632, the last multiple of 16 within the
    // range.
    if (static_cast<double>(frames) / loaded.wave->GetSampleRate() <
            kMinimumFirstGenerationSeconds ||
        blockFrames > std::numeric_limits<std::int32_t>::max()) {
        ShowMessage(MSG_LOAD_FAILED_FIRST_GENERATION);
        return RESULT_FAILED;
    }
    // Comes after the checks of the wave file, so a refused file does not start a recovery, and
    // before the free space is read, so the figure describes the card as recovery left it.
    if (!RecoverBeforeOperation()) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    // Each coded file and the prepared pad-information file take whole
    // allocation units of the card.
    const std::uint64_t unit = AllocationUnitOf(model.volumeName);
    const int channels = ChannelCount(*loaded.wave);
    // One channel's share is needed because each file is rounded up by itself. With a unit of
    // 32768, 40000 bytes per channel take 65536 each, so stereo needs 131072 plus the
    // pad-information file.
    const std::uint64_t perChannel =
        EstimateImportSize(*loaded.wave, loaded.fileFormat) / static_cast<std::uint64_t>(channels);
    const std::uint64_t needed =
        static_cast<std::uint64_t>(channels) * GT::RoundUpToAllocationUnit(perChannel, unit) +
        GT::RoundUpToAllocationUnit(
            static_cast<std::uint64_t>(model.descriptor.GetInformationFileSize()), unit);
    std::uint64_t freeBytes = 0;
    // The pad's present files are not counted as room, since they stay on the card until the
    // commit.
    if (GT::GetFreeDiskSpace(freeBytes, model.volumeName) && freeBytes < needed) {
        ShowMessage(MSG_CARD_FULL);
        return RESULT_FAILED;
    }

    // Unlike Export, this passes the controller and true, because an import does change the card.
    CTemporaryFileScope scope(this, true);
    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_IMPORTING));
    progress->SetCancellable(true);
    progress->Begin();
    CProgressSession session(progress);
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
    // An empty list means that encoding failed, and more than two files would overrun the two
    // names used at the commit.
    if (coded.empty() || coded.size() > 2) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }

    // Copies on the card under temporary names; the card's pad is untouched.
    // On every way out the card is left as recovery leaves it.
    CSampleFolderCleanup cleanup(model.descriptor, model.volumeName);
    const int count = static_cast<int>(coded.size());
    std::vector<std::string> cardCopies;
    for (int i = 0; i < count; ++i) {
        const std::string cardCopy = model.GetCardFilePath(coded[static_cast<std::size_t>(i)]);
        cardCopies.push_back(cardCopy);
        // A leftover under the temporary name has to go first; if it cannot be removed, ok stays
        // false and the copy is not tried.
        bool ok = !GT::FileExists(cardCopy) || GT::RemoveFile(cardCopy);
        progress->SetMessage(
            GT::FormatString("%s %d/%d", CatalogueText(MSG_COPYING).c_str(), i + 1, count));
        ok = ok &&
             GT::CopyFileWithProgress(coded[static_cast<std::size_t>(i)], cardCopy, progress.get());
        GT::LingerProgressBar(progress.get());
        if (progress->IsCancelled())
            return RESULT_CANCELLED;
        if (!ok) {
            ShowMessage(MSG_IMPORT_FAILED);
            return RESULT_FAILED;
        }
    }
    progress->SetMessage(CatalogueText(MSG_FINALIZING));

    // Both frame ranges cover the whole block-rounded length, so 100 imported frames give an
    // endFrame of 112.
    CPadRecord record;
    record.startFrame = 0;
    record.endFrame = static_cast<std::int32_t>(blockFrames);
    record.secondStartFrame = 0;
    record.secondEndFrame = record.endFrame;
    record.stereo = count == 2;
    record.flagA = 1;
    // The tempo is estimated from the frames before rounding, so the padding of the last block
    // does not shift it.
    record.tempo = record.secondTempo =
        static_cast<std::int32_t>(EstimateTempo(static_cast<std::uint32_t>(frames)));

    // The edit is made on a copy, because the current model must keep describing the card if the
    // commit does not take effect.
    CModel changed(model);
    changed.records.at(static_cast<std::size_t>(changed.descriptor.GetPadIndex(bank, pad))) =
        record;

    const std::string informationFile = changed.GetInformationFilePath();
    const std::string preparedInformation = PrepareInformationFile(changed, scope);
    if (preparedInformation.empty()) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }

    // Both channel files go aside, in whatever case they were written (a
    // stereo pad may become mono), the copies take their names, and the
    // pad-information file is replaced last.
    const std::string names[2] = {changed.GetSampleFilePath(bank, pad),
                                  changed.GetRightSampleFilePath(bank, pad)};
    CCardCommit commit(model.descriptor, model.volumeName);
    // Uses the old model, since the files to set aside belong to the pad's previous record.
    for (const std::string& file : FindPadFiles(model, bank, pad))
        commit.SetAside(file);
    for (int i = 0; i < count; ++i)
        commit.Rename(cardCopies[static_cast<std::size_t>(i)], names[i]);
    commit.ReplaceInformationFile(preparedInformation, informationFile);
    const CCardCommit::EOutcome outcome = commit.Run();
    // Dismissed whatever the outcome: until here an early return cleans up the copies, but once
    // Run has been called its outcome decides what the card holds.
    cleanup.Dismiss();
    // The model must match the card even when the import is reported as failed. FAILED_NEW
    // therefore takes the new records just as DONE does, FAILED_UNKNOWN reads the card again, and
    // another failure keeps the old records.
    if (outcome == CCardCommit::DONE || outcome == CCardCommit::FAILED_NEW)
        model.Swap(changed);
    if (outcome == CCardCommit::FAILED_UNKNOWN)
        ReloadModel();
    if (outcome != CCardCommit::DONE) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    return RESULT_DONE;
}

}  // namespace KD
