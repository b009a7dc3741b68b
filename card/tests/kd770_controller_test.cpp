// The first-generation card controller: export of a pad by decoding its coded
// files (read back by an independent reader), the size estimates, import of
// a 16-bit file into coded files with its 23-byte record, and the card left
// as it was by every refusal, failure and cancellation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "card/files/CardSampleFiles.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd330.h"
#include "fs_folders.h"
#include "kd770_support.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::Be;
using kdtest::CFirstGenerationTest;
using kdtest::CReadWave;
using kdtest::Le;
using kdtest::ShownMessages;

// Fixture for the tests of `first`, the controller under test, working on a source card whose
// model is `source`. The base class supplies the controller, the recorders for progress, view
// calls and messages, and the temporary root; this class adds the source card and an output folder
// for exports.
class Kd770ControllerTest : public CFirstGenerationTest {
protected:
    // The base SetUp has to run first: `root`, from which the output folder is named, comes from
    // it. If it ended the test, nothing further is built on the half-made state.
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        KD_RETURN_IF_SETUP_ENDED();
        MakeSourceCard();
        out = root + "/out";
        fs::create_directories(out);
    }

    // Messages and progress are reset after the selection, not before it, so that a test sees just
    // what its next Export or Import reports. Tests that count begins and ends for each case
    // depend on this. A failed ASSERT here leaves this helper only; the calling test goes on.
    void SelectSource(int bank, int pad) {
        ASSERT_TRUE(first->SelectBank(bank));
        ASSERT_TRUE(first->SelectPad(pad));
        kdtest::ClearShownMessages();
        progress->Reset();
    }

    // Holds nothing but what the tests put or export there, so a listing of it shows any partial
    // or temporary file left behind.
    std::string out;
};

// Exports each pad and checks the file three ways: against its own decoding of the pad's coded
// files, against the tone they were coded from, and against the size estimate, which has to be
// exact to the byte.
TEST_F(Kd770ControllerTest, ExportWritesTheDecodedPadAsWavOrAiff) {
    struct Case {
        int bank, pad, channels, frames;
        bool lofi;
        bool aiff;
        const char* progressText;
    };
    // Mono and stereo, lofi and not, each occur with both file formats across the four cases.
    // Banks are shown as letters counted from C and pads from 1, so bank 7, pad 11 reads "Bank J /
    // Pad 12".
    const Case cases[] = {
        {0, 0, 1, 2000, false, false, "Bank C / Pad 1"},
        {7, 11, 2, 1600, false, true, "Bank J / Pad 12"},
        {3, 5, 1, 2000, true, true, "Bank F / Pad 6"},
        {1, 2, 2, 3000, true, false, "Bank D / Pad 3"},
    };
    int seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progressText);
        AddSourcePad(c.bank, c.pad, c.channels, c.frames, c.lofi, seed++);
        SelectSource(c.bank, c.pad);
        const SL::CWaveFileFormat format =
            c.aiff ? SL::CWaveFileFormat::AIFF : SL::CWaveFileFormat::WINWAVE;
        // The seed has already been stepped by AddSourcePad's argument, so the first file is
        // pad2.wav. Each case gets its own name, and no export replaces an earlier one.
        const std::string destination =
            out + "/pad" + std::to_string(seed) + (c.aiff ? ".aif" : ".wav");
        EXPECT_EQ(first->Export(destination, format), KD::RESULT_DONE);
        EXPECT_TRUE(ShownMessages().empty());

        CReadWave read;
        ASSERT_TRUE(ReadWithPython(destination, c.aiff ? "aiff" : "wav", &read));
        EXPECT_EQ(read.channels, c.channels);
        EXPECT_EQ(read.bytesPerSample, 2);
        // Lofi pads are expected at 44100 Hz too, with the full frame count; a reader of the
        // exported file cannot tell them by the rate.
        EXPECT_EQ(read.rate, 44100);
        EXPECT_EQ(read.frames, c.frames);
        // Samples are interleaved, so the stereo case of 1600 frames has to give 3200 values. The
        // sizes are asserted before the comparison with the tone below indexes into the samples.
        const std::vector<int> decoded = DecodeSourcePad(c.bank, c.pad);
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.frames * c.channels));
        EXPECT_EQ(read.samples, decoded);
        // Only full-rate pads are compared with the tone. The tone is made again with seed - 1,
        // because the seed was stepped after the pad was coded with it.
        if (!c.lofi) {
            // The coding is lossy, but the tone must survive it.
            const std::vector<short> tone = kdtest::Tone(c.channels, c.frames, seed - 1);
            double error = 0, energy = 0;
            for (std::size_t i = 0; i < tone.size(); ++i) {
                error += std::pow(read.samples[i] - tone[i], 2);
                energy += std::pow(tone[i], 2);
            }
            // The squared error has to stay under 1 % of the tone's energy, a signal-to-noise
            // ratio of more than 20 dB. The bound is relative, so it holds whatever the tone's
            // level.
            EXPECT_LT(error, 0.01 * energy);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(fs::file_size(destination)),
                  first->EstimateExportSize(c.bank, c.pad, format));
        EXPECT_EQ(progress->GetTitle(), "Exporting...");
        EXPECT_EQ(progress->messages.front(), c.progressText);
        EXPECT_EQ(progress->begins, 1);
        EXPECT_EQ(progress->ends, 1);
        // The export must not leave its temporary file beside the finished one, even though it
        // succeeded.
        EXPECT_FALSE(fs::exists(out + "/" + KD::kTemporaryWaveFileName));
    }
    // The source card is only read.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(Kd770ControllerTest, SizeEstimates) {
    KD::CPadRecord mono;
    mono.endFrame = 44100;
    KD::CPadRecord stereoLofi;
    stereoLofi.endFrame = 1000;
    stereoLofi.stereo = true;
    stereoLofi.lofi = 1;
    // Records are indexed as bank x 12 + pad, so index 13 is bank 1, pad 1. They are set directly
    // in the model, without coded files: the estimate needs only the record.
    source.records[0] = mono;
    source.records[13] = stereoLofi;
    // 44100 mono frames of 2 bytes make 88200 bytes, and the AIFF headers add 54.
    EXPECT_EQ(first->EstimateExportSize(0, 0, SL::CWaveFileFormat::AIFF), 88254u);
    // A lofi record's frames count double in the export: 1000 x 2 x 2 channels x 2 bytes = 8000,
    // plus 46 bytes of WAV headers. The default format below adds no header and gives the bare
    // 8000.
    EXPECT_EQ(first->EstimateExportSize(1, 1, SL::CWaveFileFormat::WINWAVE), 8046u);
    EXPECT_EQ(first->EstimateExportSize(1, 1, SL::CWaveFileFormat()), 8000u);
    EXPECT_EQ(first->EstimateExportSize(0, 1, SL::CWaveFileFormat::AIFF), 0u);  // empty pad
    EXPECT_EQ(first->EstimateExportSize(8, 0, SL::CWaveFileFormat::AIFF), 0u);  // no such bank
    source.bankId = -1;
    // Bank 0, pad 0 still has the record that gave 88254 above; the model's bankId of -1 alone
    // turns the estimate into 0.
    EXPECT_EQ(first->EstimateExportSize(0, 0, SL::CWaveFileFormat::AIFF), 0u);

    // Import: 16 bytes per 16-frame block and channel, in 64 bits.
    const std::string wav = Input("st.wav");
    ASSERT_TRUE(MakeSine(wav, "wavpcm", 44100, 16, 2, 1000));
    const KD::CLoadedWave loaded = KD::LoadWaveFile(wav);
    ASSERT_TRUE(loaded.wave);
    // 1000 frames fill 62.5 blocks, rounded up to 63. At 16 bytes a block and two channels that is
    // 2016 bytes.
    EXPECT_EQ(first->EstimateImportSize(*loaded.wave, loaded.fileFormat), 2u * 63u * 16u);
}

TEST_F(Kd770ControllerTest, ExportRefusalsWriteNothing) {
    AddSourcePad(0, 0, 2, 1000, false);
    AddSourcePad(0, 1, 1, 1000, false);
    // Pad 0 keeps its stereo record but loses its right-hand file, which makes the "missing right
    // file" case. The record alone must not be enough for an export to begin writing.
    fs::remove(source.GetRightSampleFilePath(0, 0));
    AddSourcePad(0, 2, 1, 1000, false);
    const std::string readOnly = out + "/ro.wav";
    std::ofstream(readOnly) << "keep";
    ::chmod(readOnly.c_str(), 0444);

    struct Case {
        const char* name;
        int pad;
        std::string destination;
        bool full;
        int message;
    };
    const Case cases[] = {
        {"read-only destination", 1, readOnly, false, KD::MSG_EXPORT_FAILED},
        {"folder as destination", 1, out, false, KD::MSG_EXPORT_FAILED},
        {"empty pad", 3, out + "/e.wav", false, KD::MSG_EXPORT_FAILED},
        {"missing right file", 0, out + "/m.wav", false, KD::MSG_EXPORT_FAILED},
        {"missing folder", 1, out + "/none/x.wav", false, KD::MSG_EXPORT_FAILED},
        {"disk full", 2, out + "/f.wav", true, KD::MSG_DISK_FULL},
    };
    // Taken after the read-only file is made, so that each refusal is held to the same tree: no
    // new file, no temporary file, and the existing one still there.
    const auto before = Tree(out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectSource(0, c.pad);
        kdtest::CFaultyCalls calls;
        calls.reportFree = c.full;
        // One byte less than the export needs, the tightest shortage there is. It matters only in
        // the disk-full case, where reportFree is set.
        calls.freeBytes = first->EstimateExportSize(0, c.pad, SL::CWaveFileFormat::WINWAVE) - 1;
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(first->Export(c.destination, SL::CWaveFileFormat::WINWAVE), KD::RESULT_FAILED);
        EXPECT_EQ(ShownMessages(), std::vector<int>{c.message});
        EXPECT_EQ(Tree(out), before);
    }
    EXPECT_EQ(kdtest::ReadFile(readOnly), "keep");

    // Without a selected pad nothing is decoded either.
    source.padId = -1;
    // SelectSource is not used here, since it would select a pad again. The last case's message
    // therefore has to be cleared by hand.
    kdtest::ClearShownMessages();
    EXPECT_EQ(first->Export(out + "/n.wav", SL::CWaveFileFormat::WINWAVE), KD::RESULT_FAILED);
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_EXPORT_FAILED});
}

TEST_F(Kd770ControllerTest, CancelledExportLeavesNoFile) {
    AddSourcePad(2, 3, 2, 4000, false);
    SelectSource(2, 3);
    // The phase matches the start of the progress text, "Bank ...", which is shown while the pad
    // is being exported, so the cancellation comes after the work has begun.
    progress->cancelPhase = "Bank";
    EXPECT_EQ(first->Export(out + "/c.aif", SL::CWaveFileFormat::AIFF), KD::RESULT_CANCELLED);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_TRUE(List(out).empty());
    // Progress has to be ended once on this path as well, although the export did not finish.
    EXPECT_EQ(progress->ends, 1);
}

// Follows one stereo import through the coded files, the record in memory, the record read back
// from the card, the progress texts and the view calls. It then exports the pad to compare the
// sound, and last imports a mono file over it.
TEST_F(Kd770ControllerTest, ImportEncodesIntoThePadFilesAndRecord) {
    const std::string stereo = Input("st.wav");
    ASSERT_TRUE(MakeSine(stereo, "wavpcm", 44100, 16, 2, 4001));
    SelectSource(1, 2);  // index 14
    // Cleared before the view is attached, so that the sequence checked below starts at this
    // point.
    view.calls.clear();
    first->SetView(&view);
    EXPECT_EQ(first->Import(stereo), KD::RESULT_DONE);
    EXPECT_EQ(ShownMessages(), std::vector<int>{});
    // Pad index 14 appears as E in the file names, followed by L or R for the channel. The exact
    // list also proves that no temporary or set-aside file stays on the card.
    EXPECT_EQ(List(SourceSampleFolder()),
              (std::vector<std::string>{"QRXINFO0.KDD", "SMP000EL.KDD", "SMP000ER.KDD"}));
    // 8 bits per coded sample: one byte per frame, in whole 16-frame blocks.
    EXPECT_EQ(fs::file_size(SourceSampleFolder() + "/SMP000EL.KDD"), 4016u);
    EXPECT_EQ(fs::file_size(SourceSampleFolder() + "/SMP000ER.KDD"), 4016u);
    // One 23-byte record for each of the 8 x 12 = 96 pads, 2208 bytes in all. The file is written
    // whole even though a single pad is filled.
    EXPECT_EQ(fs::file_size(SourceSampleFolder() + "/QRXINFO0.KDD"), 96u * 23u);

    KD::CPadRecord expected;
    // The end frame is the padded length: 4001 frames take 251 blocks, and 251 x 16 = 4016. The
    // tempo, however, is estimated from the 4001 frames of the source, before padding.
    expected.endFrame = expected.secondEndFrame = 4016;
    expected.stereo = true;
    expected.flagA = 1;
    expected.tempo = expected.secondTempo = static_cast<std::int32_t>(KD::EstimateTempo(4001));
    EXPECT_EQ(source.records[14], expected);
    // Loading the card afresh checks that the file holds what the model in memory says; comparing
    // the model alone would miss a record that was never written.
    const boost::shared_ptr<KD::CModel> reread =
        KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770), sourceCard);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->records, source.records);
    EXPECT_EQ(progress->GetTitle(), "Importing...");
    EXPECT_EQ(progress->messages, (std::vector<std::string>{"Bank D / Pad 3", "Copying... 1/2",
                                                            "Copying... 2/2", "Finalizing..."}));
    EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
    EXPECT_TRUE(List(localTemp).empty()) << ::testing::PrintToString(List(localTemp));

    // What was imported decodes to the source, within the coding's loss.
    const std::string back = out + "/back.wav";
    SelectSource(1, 2);
    ASSERT_EQ(first->Export(back, SL::CWaveFileFormat::WINWAVE), KD::RESULT_DONE);
    CReadWave original, decoded;
    ASSERT_TRUE(ReadWithPython(stereo, "wav", &original));
    ASSERT_TRUE(ReadWithPython(back, "wav", &decoded));
    // The export is 15 frames longer than the source because the last block was filled up. The
    // loop below runs over the source's samples only, so the padding is not compared, and this
    // assertion keeps its indexes in range.
    ASSERT_EQ(decoded.frames, 4016);
    double error = 0, energy = 0;
    for (std::size_t i = 0; i < original.samples.size(); ++i) {
        error += std::pow(decoded.samples[i] - original.samples[i], 2);
        energy += std::pow(original.samples[i], 2);
    }
    EXPECT_LT(error, 0.01 * energy);

    // A mono file over the stereo pad leaves no right-channel file behind.
    const std::string mono = Input("mono.aif");
    // 5000 frames fill 312.5 blocks, so the record has to end at 313 x 16 = 5008. The stereo flag
    // has to go together with the right-hand file, or the record would name a file that is gone.
    ASSERT_TRUE(MakeSine(mono, "aiff", 44100, 16, 1, 5000));
    SelectSource(1, 2);
    EXPECT_EQ(first->Import(mono), KD::RESULT_DONE);
    EXPECT_EQ(List(SourceSampleFolder()),
              (std::vector<std::string>{"QRXINFO0.KDD", "SMP000EL.KDD"}));
    EXPECT_EQ(source.records[14].endFrame, 5008);
    EXPECT_FALSE(source.records[14].stereo);
}

// A 16-bit 44 100 Hz WAV or AIFF file of the interleaved samples whose
// sample-data chunk holds `stray` bytes more: a recording that ends in part of
// a frame. The common chunk counts the whole frames.
std::string SixteenBitFile(bool aiff, int channels, const std::vector<short>& samples, int stray) {
    std::string body;
    for (const short v : samples)
        body += aiff ? Be(static_cast<std::uint16_t>(v), 2) : Le(static_cast<std::uint16_t>(v), 2);
    // The values are 0x5A, 0x8B and 0xBC. Two stray bytes thus read as the sample -29862 in a WAV
    // and 23179 in an AIFF; if they were coded as a frame, the coded bytes would change visibly.
    for (int i = 0; i < stray; ++i)
        body.push_back(static_cast<char>(0x5A + 0x31 * i));  // a lone sample far from the tone
    // Chunks in both formats start at even offsets. The filler byte counts in the outer FORM or
    // RIFF size but not in the chunk's own: 4001 stereo frames and 3 stray bytes give a data size
    // of 16007 followed by one filler byte.
    const std::string pad = body.size() % 2 ? std::string(1, '\0') : std::string();
    const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
    if (aiff) {
        // An 80-bit extended number: exponent 0x400E is 16383 + 15, and the mantissa begins with
        // 0xAC44, which is 44100 with its top bit at 2^15. The six zero bytes are the rest of the
        // mantissa.
        const std::string rate = Be(0x400EAC44, 4) + std::string(6, '\0');  // 44 100, extended
        const std::string comm =
            "COMM" + Be(18, 4) + Be(channels, 2) + Be(frames, 4) + Be(16, 2) + rate;
        // The chunk size includes the two 4-byte fields, offset and block size, that stand before
        // the samples.
        const std::string ssnd = "SSND" + Be(static_cast<std::uint32_t>(8 + body.size()), 4) +
                                 Be(0, 4) + Be(0, 4) + body + pad;
        return "FORM" + Be(static_cast<std::uint32_t>(4 + comm.size() + ssnd.size()), 4) + "AIFF" +
               comm + ssnd;
    }
    // A WAV has no frame count here, so a reader has to derive it from the data size: 16002 bytes
    // at 4 bytes a frame are 4000 whole frames and 2 bytes over.
    const std::string fmt = "fmt " + Le(16, 4) + Le(1, 2) + Le(channels, 2) + Le(44100, 4) +
                            Le(88200 * channels, 4) + Le(2 * channels, 2) + Le(16, 2);
    const std::string data = "data" + Le(static_cast<std::uint32_t>(body.size()), 4) + body + pad;
    return "RIFF" + Le(static_cast<std::uint32_t>(4 + fmt.size() + data.size()), 4) + "WAVE" + fmt +
           data;
}

// The card codes whole frames only: a file whose sample data ends in part of
// a frame gives the record and the coded bytes of its whole frames, exactly
// as the same frames without the stray bytes. A lone right-hand sample once
// became one more frame: after whole 16-frame blocks it made coded files one
// block longer than the record, inside the last block it changed the coding
// of the real frames there.
TEST_F(Kd770ControllerTest, ImportCodesTheWholeFramesOfDataEndingInPartOfAFrame) {
    struct Case {
        const char* name;
        bool aiff;
        int channels;
        int frames;
        int stray;  // bytes behind the whole frames
    };
    // 4000 frames are exactly 250 blocks, so one frame too many would show as a 251st block. 4001
    // frames already need 251, so there the sizes would agree and only the comparison of bytes can
    // show the difference.
    const Case cases[] = {
        {"WAV stereo, half a frame after whole blocks", false, 2, 4000, 2},
        {"WAV stereo, half a frame inside the last block", false, 2, 4001, 2},
        {"WAV stereo, a sample and a byte", false, 2, 4001, 3},
        {"WAV stereo, one byte", false, 2, 4001, 1},
        {"AIFF stereo, half a frame", true, 2, 4000, 2},
        {"WAV mono, one byte", false, 1, 4001, 1},
    };
    int pad = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<short> tone = kdtest::Tone(c.channels, c.frames, 3);
        const std::string whole = Input("whole.wav");
        const std::string cut = Input(c.aiff ? "cut.aif" : "cut.wav");
        ASSERT_TRUE(kdtest::WriteFile(whole, SixteenBitFile(false, c.channels, tone, 0)));
        ASSERT_TRUE(kdtest::WriteFile(cut, SixteenBitFile(c.aiff, c.channels, tone, c.stray)));
        // Each import gets a pad of its own, so both results can be compared afterwards. The six
        // cases use all twelve pads of bank 0; a further case would need another bank.
        const int wholePad = pad++;
        const int cutPad = pad++;
        SelectSource(0, wholePad);
        ASSERT_EQ(first->Import(whole), KD::RESULT_DONE);
        SelectSource(0, cutPad);
        ASSERT_EQ(first->Import(cut), KD::RESULT_DONE);
        // Selecting the second pad cleared the messages, so this covers the cut file's import; the
        // first one is covered by its result.
        EXPECT_EQ(ShownMessages(), std::vector<int>{});

        // The frames in whole 16-frame blocks, coded at a byte a frame.
        const int blockFrames = (c.frames + 15) / 16 * 16;
        const KD::CPadRecord& expected = source.records[static_cast<std::size_t>(wholePad)];
        EXPECT_EQ(expected.endFrame, blockFrames);
        EXPECT_EQ(expected.stereo, c.channels == 2);
        EXPECT_EQ(source.records[static_cast<std::size_t>(cutPad)], expected);
        std::vector<std::pair<std::string, std::string>> files = {
            {source.GetSampleFilePath(0, wholePad), source.GetSampleFilePath(0, cutPad)}};
        if (c.channels == 2) {
            files.emplace_back(source.GetRightSampleFilePath(0, wholePad),
                               source.GetRightSampleFilePath(0, cutPad));
        }
        for (const auto& [wholeFile, cutFile] : files) {
            SCOPED_TRACE(cutFile);
            const kdtest::Bytes wholeBytes = kdtest::ReadFileBytes(wholeFile);
            const kdtest::Bytes cutBytes = kdtest::ReadFileBytes(cutFile);
            EXPECT_EQ(wholeBytes.size(), static_cast<std::size_t>(blockFrames));
            EXPECT_EQ(cutBytes.size(), wholeBytes.size());
            // The four-iterator form stops at the shorter range, so files of different length are
            // compared without reading past an end, and the first differing byte can be reported.
            const auto differ = std::mismatch(cutBytes.begin(), cutBytes.end(), wholeBytes.begin(),
                                              wholeBytes.end());
            EXPECT_TRUE(differ.first == cutBytes.end() && differ.second == wholeBytes.end())
                << "first difference at byte " << (differ.first - cutBytes.begin());
        }
    }
}

TEST_F(Kd770ControllerTest, ImportRefusesWhatTheCardCannotHold) {
    struct Case {
        const char* name;
        int rate, bits, channels, frames;
        int result;
    };
    // The shortest length taken is 0.07 s, and 0.07 x 44100 = 3087 frames, so the last two cases
    // sit on either side of the limit. The accepted one stands last: the refusals run while the
    // pad is still empty.
    const Case cases[] = {
        {"48 kHz", 48000, 16, 1, 48000, KD::RESULT_FAILED},
        {"24-bit", 44100, 24, 1, 44100, KD::RESULT_FAILED},
        {"three channels", 44100, 16, 3, 44100, KD::RESULT_FAILED},
        {"3086 frames", 44100, 16, 1, 3086, KD::RESULT_FAILED},
        {"3087 frames: exactly 0.07 s", 44100, 16, 1, 3087, KD::RESULT_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Input(std::string(c.name) + ".wav");
        ASSERT_TRUE(MakeSine(file, "wavpcm", c.rate, c.bits, c.channels, c.frames));
        SelectSource(0, 0);
        const auto before = Tree(sourceCard);
        EXPECT_EQ(first->Import(file), c.result);
        if (c.result == KD::RESULT_FAILED) {
            EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_LOAD_FAILED_FIRST_GENERATION});
            EXPECT_EQ(Tree(sourceCard), before);
        } else {
            // 3087 frames round up to 193 blocks, 3088 frames.
            EXPECT_EQ(source.records[0].endFrame, 3088);
        }
    }
    // Reuses the file of the accepted case, so that only the lack of space can refuse it: the
    // coded sample needs 3088 bytes and 100 are reported free.
    SelectSource(0, 1);
    kdtest::CFaultyCalls full;
    full.reportFree = true;
    full.freeBytes = 100;
    GT::CScopedSystemCalls use(full);
    EXPECT_EQ(first->Import(Input("3087 frames: exactly 0.07 s.wav")), KD::RESULT_FAILED);
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_CARD_FULL});
}

TEST_F(Kd770ControllerTest, FailedOrCancelledImportLeavesTheCardAsItWas) {
    // The pad holds a stereo sample and the imported file is mono, so a restored card needs both
    // old files back, the right-hand one included, though the import has no right channel of its
    // own.
    AddSourcePad(0, 0, 2, 2000, false);
    const std::string file = Input("st.wav");
    ASSERT_TRUE(MakeSine(file, "wavpcm", 44100, 16, 1, 4000));
    const KD::CModel modelBefore = source;
    struct Case {
        const char* name;
        std::string failRenameTo;
        int failRenameAt;
        std::string failWriteOf;
        std::string cancelPhase;
        int result;
    };
    // The cases stop the import at different stages: encoding, writing the local pad-information
    // file, copying to the card, and renaming into place. The later the stage, the more there is
    // to undo.
    const Case cases[] = {
        {"left file cannot take its name", "SMP0000L.KDD", 1, "", "", KD::RESULT_FAILED},
        {"pad-information file cannot be replaced", "QRXINFO0.KDD", 0, "", "", KD::RESULT_FAILED},
        {"copy to the card fails", "", 0, "KD770/___KD_TEMPORARY_SAMPLE_FILE___", "",
         KD::RESULT_FAILED},
        {"local pad-information file cannot be written", "", 0,
         "___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___", "", KD::RESULT_FAILED},
        {"cancelled while copying", "", 0, "", "Copying", KD::RESULT_CANCELLED},
        {"cancelled while encoding", "", 0, "", "Bank", KD::RESULT_CANCELLED},
    };
    // Taken once for all cases, so that a leftover of one case also fails those after it.
    const auto before = Tree(sourceCard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectSource(0, 0);
        progress->cancelPhase = c.cancelPhase;
        kdtest::CFaultyCalls calls;
        calls.failRenameTo = c.failRenameTo;
        calls.failRenameAt = c.failRenameAt;
        calls.failWriteOf = c.failWriteOf;
        calls.failWriteAt = 0;
        {
            // The faulty calls are in force during the import only. The checks that follow read
            // the folders through the ordinary ones.
            GT::CScopedSystemCalls use(calls);
            EXPECT_EQ(first->Import(file), c.result);
        }
        EXPECT_EQ(ShownMessages(), c.result == KD::RESULT_FAILED
                                       ? std::vector<int>{KD::MSG_IMPORT_FAILED}
                                       : std::vector<int>{});
        EXPECT_EQ(Tree(sourceCard), before);
        // The model has to go back as well: a record for the new sample over the old files would
        // make later exports wrong.
        EXPECT_EQ(source.records, modelBefore.records);
        EXPECT_TRUE(List(localTemp).empty()) << ::testing::PrintToString(List(localTemp));
    }
}

// Jobs handed to the export threads all run, whether the system gives every
// thread asked for, only the first, or none (the caller then does the work).
TEST(ExportThreads, EveryJobTakenRunsOnTheThreadsThatCouldBeHad) {
    // Refuses every thread after the first `allowed`.
    class CFewThreads : public GT::CPosixSystemCalls {
    public:
        explicit CFewThreads(int allowed) : m_allowed(allowed) {}
        std::thread StartThread(std::function<void()> body) override {
            // fetch_add returns the count before this request, so with one thread allowed the
            // first request sees 0 and passes and the second sees 1 and is refused. Refused
            // requests are counted too.
            if (asked.fetch_add(1) >= m_allowed)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            return GT::CPosixSystemCalls::StartThread(std::move(body));
        }
        std::atomic<int> asked{0};

    private:
        const int m_allowed;
    };
    struct Case {
        int allowed;
        bool taken;
        int asked;  // the first refusal is the last question
    };
    // With all three threads granted, eight jobs still cause just three requests. With one
    // granted, the second request is refused and no more are made, yet every job is taken. With
    // none, Post returns false each time.
    const Case cases[] = {{3, true, 3}, {1, true, 2}, {0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        CFewThreads calls(c.allowed);
        std::atomic<int> ran{0};
        std::set<std::thread::id> threads;
        std::mutex mutex;
        {
            // Declared before the pool, so it is destroyed after it: the replaced calls stay in
            // force until the pool has joined its threads.
            const GT::CScopedSystemCalls use(calls);
            KD::CExportThreads pool(3);
            for (int k = 0; k < 8; ++k) {
                // The jobs capture by reference. The counter, the set and the mutex are declared
                // outside this block and so outlive every thread that uses them.
                EXPECT_EQ(pool.Post([&] {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        threads.insert(std::this_thread::get_id());
                    }
                    // Long enough that the next jobs find the threads busy.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ran.fetch_add(1);
                }),
                          c.taken);
            }
        }  // joined after the jobs they hold
        // Read after the pool is gone, when no job can still be running. Where Post returned false
        // the count is 0: it does not run a refused job itself, which is left to the caller.
        EXPECT_EQ(ran.load(), c.taken ? 8 : 0);
        EXPECT_EQ(calls.asked.load(), c.asked);
        // How many took jobs depends on the scheduler; never more than were had.
        EXPECT_LE(static_cast<int>(threads.size()), std::min(c.allowed, 3));
        // No job may run on the posting thread, not even when threads are short.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
}

}  // namespace
