#include "card/operations/ControllerKd770mx.h"

#include <vector>

#include <boost/make_shared.hpp>

#include "card/files/PadFile.h"
#include "card/interface/Messages.h"
#include "sound/convert/SampleFileConverter.h"
#include "toolkit/FileSystem.h"
#include "toolkit/LingerProgress.h"
#include "toolkit/Numbers.h"
#include "toolkit/Path.h"
#include "toolkit/Progress.h"
#include "toolkit/Text.h"
#include "ui/core/WaitCursor.h"

namespace KD {

namespace {

constexpr double kCardRate = 44100.0;
constexpr int kBlockFrames = 57344;
constexpr int kOverlapFrames = 4096;

}  // namespace

std::int64_t FramesAtCardRate(const SL::IWave& wave) {
    const SL::CLocationRange range = wave.GetRange();
    std::int64_t frames = static_cast<std::int64_t>(range.end) - range.start;
    const double rate = wave.GetSampleRate();
    if (rate != kCardRate)
        frames = GT::Round<int>(static_cast<double>(frames) * kCardRate / rate);
    return frames;
}

bool ConvertToCardWave(GT::IProgress* progress, const std::string& destination,
                       const std::string& source, const SL::CWaveFileFormat& format) {
    const std::string intermediate = destination + ".___TEMPORARY___";
    if (GT::FileExists(destination)) {
        // Only helps the removal, whose result counts.
        static_cast<void>(GT::MakeWritable(destination));
        if (!GT::RemoveFile(destination))
            return false;
    }
    const boost::shared_ptr<SL::IFileSampleBufferFactory> factory =
        boost::make_shared<KD::CFileSampleBufferFactory>();
    SL::CSampleFileConverter converter(format, SL::CBitDepth::INTEGER16, kCardRate, 0, kBlockFrames,
                                       kOverlapFrames, progress);
    // Never skipped, even for a file that is already 16-bit 44 100 Hz: only a
    // converted file has its samples at byte 512.
    const int result = converter.Convert(source, intermediate, factory, false);
    switch (result) {
        case SL::CSampleFileConverter::CONVERTED:
            if (GT::FileExists(destination) && !GT::RemoveFile(destination))
                break;
            if (!GT::RenameFile(intermediate, destination))
                break;
            // The file is in place: a mode left as it was is no failure.
            static_cast<void>(GT::MakeWritable(destination));
            return true;
        case SL::CSampleFileConverter::CANCELLED:
            return !GT::FileExists(intermediate) || GT::RemoveFile(intermediate);
        default:
            break;
    }
    if (GT::FileExists(intermediate))
        static_cast<void>(GT::RemoveFile(intermediate));  // best effort: failing already
    return false;
}

CControllerKd770mx::CControllerKd770mx(CModel* model, CPlayer* player, CDomain* domain)
    : AController(model, player, domain) {}

bool CControllerKd770mx::IsImportable(const SL::IWave& wave) {
    const int channels = SL::ChannelCount(wave);
    return channels == 1 || channels == 2;
}

std::uint64_t CControllerKd770mx::EstimateImportSize(const SL::IWave& wave,
                                                     const SL::CWaveFileFormat& format) {
    const std::int64_t frames = FramesAtCardRate(wave);
    const std::int64_t channels = SL::ChannelCount(wave);
    std::uint64_t bytes =
        frames > 0 && channels > 0 ? static_cast<std::uint64_t>(frames) * channels * 2u : 0u;
    if (format == SL::CWaveFileFormat::WINWAVE || format == SL::CWaveFileFormat::AIFF)
        bytes += PAD_FILE_DATA_START;
    return bytes;
}

std::uint64_t CControllerKd770mx::EstimateExportSize(int, int, const SL::CWaveFileFormat&) {
    return 0;
}

int CControllerKd770mx::Export(const std::string&, const SL::CWaveFileFormat&) {
    return RESULT_FAILED;
}

int CControllerKd770mx::Import(const std::string& path) {
    return ImportPad(path, true, std::string());
}

int CControllerKd770mx::ImportIntoWorkingCard(const std::string& path,
                                              const std::string& converted) {
    return ImportPad(path, false, converted);
}

int CControllerKd770mx::ImportPad(const std::string& path, bool sharedCard,
                                  const std::string& readyConverted) {
    // What was converted ahead goes on every way out unless it is used.
    CTemporaryFileScope readyScope;
    if (!readyConverted.empty())
        readyScope.Add(readyConverted);
    UL::CWaitCursor waitCursor;
    if (!StartPadOperation(MSG_IMPORT_FAILED))
        return RESULT_FAILED;
    CModel& model = *GetModel();
    const int bank = model.bankId;
    const int pad = model.padId;

    // Validation: nothing is written before these checks have passed.
    const CLoadedWave loaded = LoadWaveFile(path);
    if (!loaded.wave || !IsImportable(*loaded.wave)) {
        ShowMessage(MSG_LOAD_FAILED);
        return RESULT_FAILED;
    }
    const double seconds = static_cast<double>(FramesAtCardRate(*loaded.wave)) / kCardRate;
    if (seconds < kMinimumImportSeconds) {
        ShowMessage(MSG_LOAD_FAILED);
        return RESULT_FAILED;
    }
    const std::uint64_t estimate = EstimateImportSize(*loaded.wave, loaded.fileFormat);
    if (estimate >= kMaximumPadBytes) {
        ShowMessage(MSG_LOAD_FAILED);
        return RESULT_FAILED;
    }
    // A card left by an operation that was cut short is put right first, and
    // the card locked until the import has finished with it.
    GT::CFolderLock lock;
    if (sharedCard && !BeginCardWrite(lock)) {
        ShowCardFailure(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    // The card allocates whole clusters: the new pad file, the prepared
    // pad-information file and the operation's record each take their size
    // rounded up to one.
    if (!CheckCardRoom({estimate}))
        return RESULT_FAILED;

    CTemporaryFileScope scope;
    const CRefreshOnReturn refresh(*this, true);
    const boost::shared_ptr<GT::IProgress> progress = CreateProgress();
    progress->SetTitle(CatalogueText(MSG_IMPORTING));
    progress->SetCancellable(true);
    const GT::CProgressScope progressScope(*progress);
    progress->SetMessage(
        GT::FormatString("Bank %c / Pad %d", static_cast<char>('A' + bank), pad + 1));

    const bool ready = !readyConverted.empty() && loaded.fileFormat == SL::CWaveFileFormat::AIFF &&
                       GT::FileExists(readyConverted);
    const std::string converted =
        ready ? readyConverted : GetTemporaryFilePath(kTemporarySampleFileName);
    scope.Add(converted);
    scope.Add(converted + ".___TEMPORARY___");
    GT::LingerProgressBar(progress.get());

    if (!ready && !ConvertToCardWave(progress.get(), converted, path, loaded.fileFormat)) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    if (progress->IsCancelled())
        return RESULT_CANCELLED;

    const CLoadedWave result = LoadWaveFile(converted);
    if (!result.wave) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }
    const SL::CLocationRange range = result.wave->GetRange();
    const std::int32_t frames = range.end - range.start;
    const int channels = SL::ChannelCount(*result.wave);
    const unsigned padIndex = static_cast<unsigned>(model.descriptor.GetPadIndex(bank, pad));
    if (!WriteMakerChunk(converted, padIndex)) {
        ShowMessage(MSG_IMPORT_FAILED);
        return RESULT_FAILED;
    }

    CPadRecord record;
    record.startFrame = 0;
    record.endFrame = frames;
    record.secondStartFrame = 0;
    record.secondEndFrame = frames;
    record.fileType = loaded.fileFormat == SL::CWaveFileFormat::AIFF ? 1 : 2;
    record.flagA = 1;
    record.stereo = channels == 2;
    record.tempo = record.secondTempo =
        static_cast<std::int32_t>(EstimateTempo(static_cast<std::uint32_t>(frames)));
    record.volume = 127;

    if (!sharedCard) {
        // The working card is this run's own: the converted file becomes the
        // pad's by a rename, but the user sees the copy's step and may cancel
        // there as in any import, leaving the working card as it was.
        progress->SetMessage(
            GT::FormatString("%s %d/%d", CatalogueText(MSG_COPYING).c_str(), 1, 1));
        GT::LingerProgressBar(progress.get());
        if (progress->IsCancelled())
            return RESULT_CANCELLED;
        progress->SetMessage(CatalogueText(MSG_FINALIZING));
        if (!PlaceOnWorkingCard(bank, pad, record, converted)) {
            ShowMessage(MSG_IMPORT_FAILED);
            return RESULT_FAILED;
        }
        return RESULT_DONE;
    }

    // The new pad file's name carries the new record's extension; the old
    // container's file goes once the new record is in place.
    return ImportOntoCard(bank, pad, record, {converted}, *progress, scope);
}

bool CControllerKd770mx::PlaceOnWorkingCard(int bank, int pad, const CPadRecord& record,
                                            const std::string& converted) {
    CModel& model = *GetModel();
    CModel changed(model);
    changed.records.at(static_cast<std::size_t>(changed.descriptor.GetPadIndex(bank, pad))) =
        record;
    const std::string name = changed.GetSampleFilePath(bank, pad);
    // Only this process names the working card's files, so the pad's file of
    // the other container can have only its own name: no listing is needed.
    CPadRecord other = record;
    other.fileType = record.fileType == 1 ? 2 : 1;
    const std::string otherName =
        model.volumeName + model.descriptor.GetSampleFilePath(bank, pad, 0, other);
    if (GT::FileExists(otherName) && !GT::RemoveFile(otherName))
        return false;
    if (!GT::ReplaceExistingFile(converted, name))
        return false;
    if (!SaveModel(changed.GetInformationFilePath(), changed)) {
        // Best effort: the record still names no new file, and Convert All
        // leaves a failed pad empty.
        static_cast<void>(GT::RemoveFile(name));
        return false;
    }
    model.Swap(changed);
    return true;
}

}  // namespace KD
