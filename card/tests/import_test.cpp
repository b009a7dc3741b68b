// Importing a WAV or AIFF file into a pad of the card: the pad file and its
// record, validation before anything is written, free space, cancellation,
// failures at every file step, and the conversion against sox.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/make_shared.hpp>

#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "controller_support.h"
#include "fault_support.h"
#include "fs_folders.h"
#include "sound/model/ChannelCollection.h"
#include "toolkit/Seams.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/core/WaitCursor.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CCardTest;
using kdtest::Hex;
using kdtest::ShownMessages;

using kdtest::WriteFile;

// Each byte passes through uint8_t first, because a plain char of 0x80 or more may be negative and
// would then set all the higher bits: 80 5A 01 00 has to read as 88 704. The top byte is widened
// to 32 unsigned bits before its shift by 24, which could overflow an int. The caller must see to
// it that at + 3 lies inside the string.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// The same reading with the highest byte first, for the AIFF fields: 00 01 58 87 gives 88 199.
std::uint32_t Be32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24 |
           static_cast<std::uint8_t>(b[at + 1]) << 16 | static_cast<std::uint8_t>(b[at + 2]) << 8 |
           static_cast<std::uint8_t>(b[at + 3]);
}

// Spells out expected record fields, which are big-endian on the card for WAV and AIFF pads alike:
// 512 becomes 00 00 02 00. The braces build the string from exactly four characters, so its zero
// bytes do not end it.
std::string Be32Bytes(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Interleaved 16-bit samples of a raw little-endian file.
std::vector<int> Samples16(const std::string& raw) {
    // Two bytes make one sample, and the division drops an odd byte at the end. Channels stay
    // interleaved, so a stereo frame takes two entries.
    std::vector<int> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The bytes are joined unsigned and the cast to int16_t then brings the sign back: FF 7F
        // is 32 767 and 00 80 is -32 768.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                               static_cast<std::uint8_t>(raw[2 * i + 1]) << 8);
    }
    return samples;
}

// SetUp gives each test a card of its own. Most tests go through ImportExpecting, which selects
// the pad itself, so the test of an import without a selection has to call the controller
// directly.
class ImportTest : public CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it is checked
        // here before a card is made on top of it.
        KD_RETURN_IF_SETUP_ENDED();
        MakeCard();
    }

    // Imports into bank/pad and expects the result and the messages.
    void ImportExpecting(const std::string& file, int bank, int pad, int result,
                         std::vector<int> messages = {}) {
        // The messages are cleared after the selection, so that just those of the import are
        // compared. The comparison covers number and order, and the empty default means that no
        // message may be shown at all.
        Select(bank, pad);
        kdtest::ClearShownMessages();
        EXPECT_EQ(controller->Import(file), result);
        EXPECT_EQ(ShownMessages(), messages);
    }

    // Nothing of an import is left behind, locally or on the card.
    void ExpectNoTemporaryFiles() {
        // The local folder must be empty altogether. On the card a name counts as temporary if it
        // contains three underscores in a row, so a test that plants such a file there itself
        // cannot use this check.
        EXPECT_TRUE(List(localTemp).empty()) << ::testing::PrintToString(List(localTemp));
        for (const std::string& name : List(SampleFolder())) {
            EXPECT_EQ(name.find("___"), std::string::npos) << name;
        }
    }

    std::string Mono1s() {
        // One second of mono sound that needs no conversion. The file is made on the first call
        // and reused within the test, so loops may call this freely; make it before installing
        // faulty system calls if its creation is not to run under them.
        const std::string path = Input("mono.wav");
        if (!fs::exists(path)) {
            // EXPECT, because ASSERT cannot be used in a function that returns a value. If sox
            // fails, the path is still returned and the import that follows reports the failure
            // too.
            EXPECT_TRUE(MakeSine(path, "wavpcm", 44100, 16, 1, 44100));
        }
        return path;
    }
};

// Writes the cursor calls down as one string, so that a test can compare their order. Install it
// with InstallCursorDisplay and put the previous display back before this object goes away.
class CRecordingDisplay : public UL::ICursorDisplay {
public:
    // Records changes of what is shown: nested wait cursors show it again.
    void Show(bool system, int resource) override {
        // Anything but the system wait cursor is written as "other", so a wrong cursor shows up in
        // the comparison instead of passing as a wait cursor.
        const std::string shown = system && resource == UL::SYSTEM_CURSOR_WAIT ? "show " : "other ";
        if (shown != m_shown)
            calls += shown;
        m_shown = shown;
    }
    // Each restore is written down, and the shown state is forgotten so that a later Show counts
    // as a change again. Show, Show, Restore gives "show restore ", while Show, Restore, Show
    // gives "show restore show ".
    void Restore() override {
        calls += "restore ";
        m_shown.clear();
    }
    std::string calls;

private:
    std::string m_shown;
};

// Pins down every byte of a WAV pad file, then its record on the card, the model in memory and
// what the user interface was told.
TEST_F(ImportTest, MonoWavBecomesAPadFileAndItsRecord) {
    const std::string source = Mono1s();
    CRecordingDisplay cursor;
    UL::ICursorDisplay* previous = UL::InstallCursorDisplay(&cursor);
    ImportExpecting(source, 0, 0, KD::RESULT_DONE);
    // The previous display returns before the first ASSERT that could leave the test, as the
    // recording one is a local object and its pointer must not stay installed.
    UL::InstallCursorDisplay(previous);
    EXPECT_EQ(cursor.calls, "show restore ");  // one wait cursor for the whole import
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.WAV", "PAD_INFO.BIN"}));
    const std::string pad = kdtest::ReadFile(SampleFolder() + "/A0000001.WAV");
    // 512 bytes before the samples and 44 100 frames of 2 bytes: 512 + 88 200 = 88 712. The RIFF
    // size further down leaves out its own 8-byte header and is 88 704.
    ASSERT_EQ(pad.size(), 88712u);
    EXPECT_EQ(pad.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(pad, 4), 88704u);
    EXPECT_EQ(pad.substr(8, 8), "WAVEfmt ");
    // A format chunk of 18 bytes: PCM, 1 channel, 44 100 Hz (0xAC44), 88 200 bytes a second
    // (0x15888), 2 bytes a frame, 16 bits, and an extension length of 0.
    EXPECT_EQ(pad.substr(16, 22), Hex("12000000 0100 0100 44AC0000 88580100 0200 1000 0000"));
    // The chunk's length 0x1CA is 458. Its content starts at 46 and so ends at 504, where the data
    // chunk must begin; that chunk's own 8 bytes bring the samples to byte 512. The last number is
    // 0 here for index 0 and 35 for the pad of index 35 in the AIFF test.
    EXPECT_EQ(pad.substr(38, 24),
              std::string("TRVK") + Hex("CA010000") + "tkifkdmx" + Hex("04000000 00000000"));
    // The rest of that chunk is zero: 16 bytes are used from 46 on, and 62 + 442 = 504.
    EXPECT_EQ(pad.substr(62, 442), std::string(442, '\0'));
    EXPECT_EQ(pad.substr(504, 4), "data");
    EXPECT_EQ(Le32(pad, 508), 88200u);
    // The samples are the source's, unchanged at 16 bits and 44 100 Hz.
    const std::string src = kdtest::ReadFile(source);
    // The source's samples are taken from its end, so the test does not depend on the length of
    // the header that sox writes.
    EXPECT_EQ(pad.substr(512), src.substr(src.size() - 88200));

    // The first four numbers are byte positions in the pad file, 512 and 88 712 (0x15A88), each
    // pair given twice. The last two are the tempo 1200 (0x4B0), also twice.
    EXPECT_EQ(Record(0),
              Hex("00000200 00015A88 00000200 00015A88 7F000001 00010100 000004B0 000004B0"));
    // The model counts in frames where the card counts in bytes: (88 712 - 512) / 2 = 44 100. Its
    // fileType is 2 for WAV, although the record's byte 21 holds 1.
    const KD::CPadRecord& r = model.records[0];
    EXPECT_EQ(r.endFrame, 44100);
    EXPECT_EQ(r.secondEndFrame, 44100);
    EXPECT_EQ(r.fileType, 2);
    EXPECT_FALSE(r.stereo);
    EXPECT_EQ(r.tempo, 1200);
    EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
    EXPECT_EQ(progress->GetTitle(), "Importing...");
    // The whole list is compared, so an added, lost or reordered progress message fails here. The
    // cancellation test uses the beginnings of these texts as the names of its phases.
    EXPECT_EQ(progress->messages,
              (std::vector<std::string>{"Bank A / Pad 1", "Copying... 1/1", "Finalizing..."}));
    EXPECT_GE(progress->ends, 1);
    ExpectNoTemporaryFiles();
}

// The same checks for the other container, with resampling and two channels. The numbers inside
// the file are big-endian here.
TEST_F(ImportTest, StereoAiffAt48kHzBecomesAnAiffPad) {
    ASSERT_TRUE(MakeSine(Input("st.aif"), "aiff", 48000, 16, 2, 96000));
    ImportExpecting(Input("st.aif"), 2, 11, KD::RESULT_DONE);  // bank C, pad 12: index 35
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"C0000012.AIF", "PAD_INFO.BIN"}));
    const std::string pad = kdtest::ReadFile(SampleFolder() + "/C0000012.AIF");
    // 96 000 frames at 48 000 Hz would come to 88 200, but the converter delivers one less. The
    // size follows from that: 512 + 88 199 * 4 = 353 308.
    ASSERT_EQ(pad.size(), 353308u);  // 88 199 frames
    EXPECT_EQ(pad.substr(0, 4), "FORM");
    EXPECT_EQ(Be32(pad, 4), 353308u - 8);
    // Two channels, 0x00015887 = 88 199 frames, 16 bits.
    EXPECT_EQ(pad.substr(20, 8), Hex("0002 0001 5887 0010"));
    // The rate as an 80-bit extended number: the exponent 0x400E stands for 2 to the 15th, and the
    // mantissa starts with 0xAC44, which is 44 100.
    EXPECT_EQ(pad.substr(28, 10), Hex("400EAC44000000000000"));
    EXPECT_EQ(pad.substr(38, 4), "APPL");
    EXPECT_EQ(pad.substr(46, 20), std::string("TRVKtkifkdmx") + Hex("00000004 00000023"));
    EXPECT_EQ(pad.substr(496, 4), "SSND");
    // The chunk's length counts 8 bytes of offset and block size before the samples. From 496 on,
    // 8 bytes of chunk header and these 8 again put the first sample at byte 512.
    EXPECT_EQ(Be32(pad, 500), 88199u * 4 + 8);

    // The tempo is taken from the function itself, so this test checks that it is worked out from
    // the converted length and stored twice, not its value. The mono test fixes a value: 1200 for
    // 44 100 frames.
    const std::uint32_t tempo = KD::EstimateTempo(88199);
    EXPECT_EQ(Record(35), Be32Bytes(512) + Be32Bytes(353308) + Be32Bytes(512) + Be32Bytes(353308) +
                              Hex("7F000001 00000200") + Be32Bytes(tempo) + Be32Bytes(tempo));
    EXPECT_EQ(model.records[35].fileType, 1);
    EXPECT_TRUE(model.records[35].stereo);
    EXPECT_EQ(model.records[35].endFrame, 88199);
    EXPECT_EQ(progress->messages.front(), "Bank C / Pad 12");
    ExpectNoTemporaryFiles();
}

// Each case is imported into a pad of its own and compared with sox in two ways: soxi reads the
// header of the pad file, and sox decodes both the pad and the source to raw samples.
TEST_F(ImportTest, EveryFileKindSoxMakesImportsAndMatchesSoxConversion) {
    struct Case {
        const char* type;
        int bits;
        const char* encoding;
        int rate;
        int channels;
        int tolerance;  // LSB of the 16-bit result against sox's own conversion
    };
    // 44.1 kHz sources differ from sox only by rounding; resampled ones by the
    // two resamplers' passband differences on a 440 Hz tone (1 LSB measured).
    const Case cases[] = {
        {"wavpcm", 8, "unsigned-integer", 44100, 1, 1},
        {"wavpcm", 16, "signed-integer", 44100, 2, 1},
        {"wavpcm", 24, "signed-integer", 48000, 1, 2},
        {"wavpcm", 32, "signed-integer", 22050, 2, 2},
        {"wavpcm", 32, "floating-point", 96000, 2, 2},
        {"wavpcm", 64, "floating-point", 32000, 1, 2},
        {"aiff", 8, "signed-integer", 44100, 2, 1},
        {"aiff", 16, "signed-integer", 88200, 1, 2},
        {"aiff", 24, "signed-integer", 44100, 1, 1},
        {"aiff", 32, "signed-integer", 48000, 2, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Gives names such as wavpcm-8u-44100-1: type, bits with the first letter of the encoding,
        // rate and channels.
        const std::string name = std::string(c.type) + "-" + std::to_string(c.bits) +
                                 c.encoding[0] + "-" + std::to_string(c.rate) + "-" +
                                 std::to_string(c.channels);
        SCOPED_TRACE(name);
        const bool aiff = std::string(c.type) == "aiff";
        const std::string source = Input(name + (aiff ? ".aif" : ".wav"));
        // A quarter of a second at the source's rate, which is about 11 025 frames after
        // conversion whatever the rate was.
        ASSERT_TRUE(MakeSine(source, c.type, c.rate, c.bits, c.channels, c.rate / 4, c.encoding));
        // Twelve pads to a bank. Bank and pad are taken before index moves on, so the first case
        // goes to index 0; these cases all fit into the first bank.
        const int bank = index / 12;
        const int pad = index % 12;
        ++index;
        ImportExpecting(source, bank, pad, KD::RESULT_DONE);
        // The path is asked for after the import, as its extension follows the kind of file the
        // pad now holds: AIFF sources stay AIFF and WAV sources stay WAV.
        const std::string padFile = model.GetSampleFilePath(bank, pad);
        ASSERT_EQ(padFile.substr(padFile.size() - 4), aiff ? ".AIF" : ".WAV");

        std::string out;
        ASSERT_TRUE(Run({"soxi", "-r", padFile}, &out));
        EXPECT_EQ(out, "44100\n");
        ASSERT_TRUE(Run({"soxi", "-b", padFile}, &out));
        EXPECT_EQ(out, "16\n");
        ASSERT_TRUE(Run({"soxi", "-c", padFile}, &out));
        EXPECT_EQ(out, std::to_string(c.channels) + "\n");

        const std::string ours = root + "/ours.raw";
        const std::string theirs = root + "/theirs.raw";
        // The pad file is only unpacked, without a rate, so that any resampling in it is the
        // importer's. The source is brought to 44 100 Hz by sox.
        ASSERT_TRUE(Sox({padFile, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", ours}));
        ASSERT_TRUE(Sox({source, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-r",
                         "44100", theirs}));
        const std::vector<int> a = Samples16(kdtest::ReadFile(ours));
        std::vector<int> b = Samples16(kdtest::ReadFile(theirs));
        if (c.bits == 8) {
            // sox widens 8-bit samples by a shift (x 256); the converter scales
            // full scale to full scale (x 32767 / 127).
            for (int& v : b)
                v = static_cast<int>(std::lround(v / 256.0 * 32767.0 / 127.0));
        }
        // The two resamplers may end a frame apart, so the shorter result sets the range, and the
        // next lines allow a difference of one frame at most.
        const std::size_t frames = std::min(a.size(), b.size()) / c.channels;
        // This has to end the test when it fails: frames is unsigned, and with fewer than 100 the
        // loop's upper limit, frames - 100, would wrap round to a huge number.
        ASSERT_GT(frames, 1000u);
        EXPECT_LE(std::max(a.size(), b.size()) / c.channels - frames, 1u);
        // The first and last frames depend on how each resampler treats the edges.
        int worst = 0;
        // i counts single samples, so 100 frames are 200 entries in stereo.
        for (std::size_t i = 100 * c.channels; i < (frames - 100) * c.channels; ++i) {
            worst = std::max(worst, std::abs(a[i] - b[i]));
        }
        EXPECT_LE(worst, c.tolerance);
        // The measured difference goes into the test report and to the output even when it passes,
        // which shows how near a case is to its tolerance.
        RecordProperty(name, worst);
        std::printf("%s: largest difference %d LSB\n", name.c_str(), worst);
    }
    ExpectNoTemporaryFiles();
}

// Files that cannot become a pad are turned down before the card, the view or the progress display
// is touched.
TEST_F(ImportTest, RefusedFilesWriteNothing) {
    // 3 042 frames last 0.06898 s: just under the shortest pad; 3 043 pass.
    ASSERT_TRUE(MakeSine(Input("short.wav"), "wavpcm", 44100, 16, 1, 3042));
    ASSERT_TRUE(MakeSine(Input("min.wav"), "wavpcm", 44100, 16, 1, 3043));
    // 0.05 s at 48 000 Hz: too short by its duration, with another rate and channel count than the
    // first file.
    ASSERT_TRUE(MakeSine(Input("005.wav"), "wavpcm", 48000, 16, 2, 2400));
    ASSERT_TRUE(MakeSine(Input("three.wav"), "wav", 44100, 16, 3, 44100));
    ASSERT_TRUE(MakeSine(Input("three.aif"), "aiff", 44100, 16, 3, 44100));
    WriteFile(Input("text.wav"), "not audio\n");
    // 30 000 frames at 1 Hz are 1.323e9 frames at 44 100 Hz: 2.6 GB as a pad,
    // though the file itself is tiny.
    {
        // A WAV header written by hand: 16 bytes of format with PCM, 1 channel, 1 Hz and 8 bits,
        // then 0x7530 = 30 000 bytes of data. 0x80 is the middle level of unsigned 8-bit samples.
        // The four zero bytes are the place of the RIFF size.
        std::string wav = std::string("RIFF") + std::string(4, '\0') + "WAVEfmt " +
                          Hex("10000000 0100 0100 01000000 01000000 0100 0800") + "data" +
                          Hex("30750000") + std::string(30000, '\x80');
        // 44 bytes of headers and 30 000 of data, less the 8 that the size does not count, give 30
        // 036; the loop stores it with the lowest byte first.
        const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
        for (int i = 0; i < 4; ++i)
            wav[4 + i] = static_cast<char>(riff >> (8 * i));
        WriteFile(Input("huge.wav"), wav);
    }
    struct Case {
        const char* file;
        int result;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {"short.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"005.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"three.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"three.aif", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"text.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"missing.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
        {"huge.wav", KD::RESULT_FAILED, {KD::MSG_LOAD_FAILED}},
    };
    // Taken once for all cases, because none of them may change the card; a change made by one
    // would fail in those after it as well.
    const auto before = Tree(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        view.calls.clear();
        ImportExpecting(Input(c.file), 0, 0, c.result, c.messages);
        EXPECT_EQ(Tree(card), before);
        EXPECT_TRUE(view.calls.empty());  // nothing changed, nothing to refresh
        EXPECT_TRUE(progress->messages.empty());
        ExpectNoTemporaryFiles();
    }
    // One frame more than the first refused file is enough, which holds the limit from its other
    // side.
    ImportExpecting(Input("min.wav"), 0, 0, KD::RESULT_DONE);
    EXPECT_EQ(model.records[0].endFrame, 3043);
}

// The estimate is frames * 44 100 / rate, rounded, times 2 bytes and the channels, plus 512 for a
// WAV or AIFF header. The wave in memory is FLOAT64, but the pad's 16 bits are what counts.
TEST_F(ImportTest, SizeEstimateAndImportability) {
    struct Case {
        int frames;
        double rate;
        int channels;
        SL::CWaveFileFormat format;
        std::uint64_t bytes;
        bool importable;
    };
    // The fifth case comes to exactly 2 to the 31st bytes and is still importable. Zero and three
    // channels are not, though they get an estimate. A single frame is importable here, so the
    // shortest length that Import demands is not part of IsImportable.
    const Case cases[] = {
        {44100, 44100.0, 1, SL::CWaveFileFormat::WINWAVE, 88712, true},
        {96000, 48000.0, 2, SL::CWaveFileFormat::AIFF, 352800 + 512,
         true},                                                    // 88 200 frames by rounding
        {1, 96000.0, 1, SL::CWaveFileFormat::WINWAVE, 512, true},  // 0.46 frames round to none
        {3, 88200.0, 2, SL::CWaveFileFormat::INVALID, 8, true},    // 1.5 frames round to 2
        {1073741568, 44100.0, 1, SL::CWaveFileFormat::WINWAVE, (std::uint64_t(1) << 31) - 512 + 512,
         true},
        {1000, 44100.0, 3, SL::CWaveFileFormat::WINWAVE, 6512, false},
        {1000, 44100.0, 0, SL::CWaveFileFormat::WINWAVE, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::unique_ptr<SL::IWave> wave =
            SL::CreateWave(SL::CWaveFormat::WAVE, SL::CBitDepth::FLOAT64);
        const auto channels = boost::make_shared<SL::CChannelCollection>(SL::CWaveFormat::WAVE);
        channels->SetChannelCount(c.channels);
        channels->SetRange(SL::CLocationRange{0, c.frames});
        wave->SetChannels(channels);
        wave->SetSampleRate(c.rate);
        EXPECT_EQ(controller->EstimateImportSize(*wave, c.format), c.bytes);
        EXPECT_EQ(controller->IsImportable(*wave), c.importable);
    }
    // No pad holds a sample yet, so there is nothing to estimate. Export then fails without a
    // message, unlike Import without a selected pad.
    EXPECT_EQ(controller->EstimateExportSize(0, 0, SL::CWaveFileFormat::WINWAVE), 0u);
    EXPECT_EQ(controller->Export(root + "/x.wav", SL::CWaveFileFormat::WINWAVE), KD::RESULT_FAILED);
    EXPECT_TRUE(ShownMessages().empty());
}

// The limit from both sides: 88 712 + 3840 + 1024 = 93 576 free bytes are enough, one less is
// refused as a full card.
TEST_F(ImportTest, FreeSpaceEqualToTheEstimateIsEnough) {
    const std::string source = Mono1s();
    struct Case {
        std::uint64_t free;
        int result;
        std::vector<int> messages;
    };
    // The pad file and, beside the card's, the new pad-information file of
    // 3840 bytes and the operation's record of at most 1024 (here on a file
    // system of 1-byte allocation units).
    for (const Case& c : {Case{88712 + 3840 + 1024 - 1, KD::RESULT_FAILED, {KD::MSG_CARD_FULL}},
                          Case{88712 + 3840 + 1024, KD::RESULT_DONE, {}}}) {
        SCOPED_TRACE(c.free);
        const auto before = Tree(card);
        // calls is declared before the scope object that uses it, so it is destroyed after the
        // real system calls are back in place.
        kdtest::CFaultyCalls calls;
        calls.reportFree = true;
        calls.freeBytes = c.free;
        GT::CScopedSystemCalls use(calls);
        ImportExpecting(source, 0, 0, c.result, c.messages);
        if (c.result == KD::RESULT_FAILED) {
            // The refused case runs first and must leave the card untouched, so the second starts
            // from the same empty pad.
            EXPECT_EQ(Tree(card), before);
        }
    }
    EXPECT_TRUE(fs::exists(SampleFolder() + "/A0000001.WAV"));
}

TEST_F(ImportTest, CancellingLeavesTheCardAsItWas) {
    // An old pad to keep, and a new file of three conversion blocks whose pad
    // file is more than one copy chunk.
    ImportExpecting(Mono1s(), 0, 0, KD::RESULT_DONE);
    // 160 000 frames at 48 000 Hz become about 147 000 at 44 100, some 588 000 bytes as a 16-bit
    // stereo pad.
    ASSERT_TRUE(MakeSine(Input("long.wav"), "wavpcm", 48000, 16, 2, 160000));
    struct Case {
        const char* phase;
        int query;
    };
    // The converter asks before it starts and before every block; the copy
    // before it starts and after every chunk.
    for (const Case& c :
         {Case{"Bank", 1}, Case{"Bank", 3}, Case{"Copying", 1}, Case{"Copying", 2}}) {
        SCOPED_TRACE(std::string(c.phase) + " " + std::to_string(c.query));
        const auto before = Tree(card);
        // The phase is the beginning of a progress text: "Bank" covers the conversion. Its query 3
        // comes with one block converted, and query 2 of "Copying" with one chunk already on the
        // card.
        progress->cancelPhase = c.phase;
        progress->cancelAtQuery = c.query;
        ImportExpecting(Input("long.wav"), 0, 0, KD::RESULT_CANCELLED);
        EXPECT_EQ(Tree(card), before);
        // The old pad's 44 100 frames; the view is refreshed after a cancelled import just as
        // after a finished one.
        EXPECT_EQ(model.records[0].endFrame, 44100);
        EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
        ExpectNoTemporaryFiles();
        progress->Reset();
    }
}

// Each case breaks a different step of replacing a pad. Whichever it is, the card must be the same
// as before, down to the old sample, and one message is shown.
TEST_F(ImportTest, AFailureAtAnyFileStepLeavesTheOldPadAndItsRecord) {
    struct Case {
        const char* step;
        std::function<void(kdtest::CFaultyCalls&, const std::string& localTemp)> arm;
    };
    const Case cases[] = {
        {"conversion",
         [](kdtest::CFaultyCalls&, const std::string& temp) {
             // A folder under the name of the temporary file makes it impossible to create that
             // file, without any faulty system call. The next case does the same for the
             // pad-information file.
             fs::create_directories(temp + "/___KD_TEMPORARY_SAMPLE_FILE___.___TEMPORARY___");
         }},
        {"local pad-information file",
         [](kdtest::CFaultyCalls&, const std::string& temp) {
             fs::create_directories(temp + "/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___");
         }},
        {"copy to the card",
         [](kdtest::CFaultyCalls& c, const std::string&) {
             c.failWriteOf = "SMPL/___KD_TEMPORARY_SAMPLE_FILE___";
         }},
        {"pad-information file on the card",
         [](kdtest::CFaultyCalls& c, const std::string&) {
             c.failWriteOf = "SMPL/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
             c.failWriteAt = 0;
         }},
        {"setting the old pad file aside",
         [](kdtest::CFaultyCalls& c, const std::string&) {
             c.failRenameTo = "___KD_TEMPORARY_OLD_SAMPLE_FILE___";
         }},
        {"renaming the copy to the pad's name",
         [](kdtest::CFaultyCalls& c, const std::string&) {
             c.failRenameTo = "SMPL/A0000001.WAV";
             // Only the first rename to this name fails, so the undo, which renames the old file
             // back to it, can go through. The next test leaves this out and has both fail.
             c.failRenameAt = 1;
         }},
        {"replacing the pad-information file",
         [](kdtest::CFaultyCalls& c, const std::string&) {
             c.failRenameTo = "SMPL/PAD_INFO.BIN";
         }},
    };
    // The old pad: half a second; the new one would be a second.
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 22050));
    ImportExpecting(Input("old.wav"), 0, 0, KD::RESULT_DONE);
    const std::string source = Mono1s();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto before = Tree(card);
        kdtest::CFaultyCalls calls;
        // Arming comes before the faulty calls are installed, so the folders made by the first two
        // cases are created normally.
        c.arm(calls, localTemp);
        {
            GT::CScopedSystemCalls use(calls);
            ImportExpecting(source, 0, 0, KD::RESULT_FAILED, {KD::MSG_IMPORT_FAILED});
        }
        std::error_code ignored;
        for (const char* name : {"/___KD_TEMPORARY_SAMPLE_FILE___.___TEMPORARY___",
                                 "/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"}) {
            // Removes the folders that the test itself put in the way, or the check for temporary
            // files would find them. An ordinary file under these names is left for that check to
            // report.
            if (fs::is_directory(localTemp + name))
                fs::remove(localTemp + name, ignored);
        }
        EXPECT_EQ(Tree(card), before);
        // Still 22 050 frames, the old half second, in memory as on the card. Each case therefore
        // starts from the same pad.
        EXPECT_EQ(model.records[0].endFrame, 22050);
        EXPECT_EQ(view.Joined(), "Banks Pads Import Reserved Delete");
        ExpectNoTemporaryFiles();
    }
    // With the faults gone the same import goes through.
    ImportExpecting(source, 0, 0, KD::RESULT_DONE);
    EXPECT_EQ(model.records[0].endFrame, 44100);
    // Reads the card afresh and compares, so that the record in memory is known to be the one
    // written.
    EXPECT_EQ(KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card)->records[0],
              model.records[0]);
}

// The worst end of a replacement: the new file cannot be put in place and the old one cannot be
// moved back. The sample must survive, and the next selection of the card must finish the
// rollback.
TEST_F(ImportTest, WhenEvenTheUndoFailsTheOldSampleIsKept) {
    ASSERT_TRUE(MakeSine(Input("old.wav"), "wavpcm", 44100, 16, 1, 22050));
    ImportExpecting(Input("old.wav"), 0, 0, KD::RESULT_DONE);
    const std::string old = kdtest::ReadFile(SampleFolder() + "/A0000001.WAV");
    kdtest::CFaultyCalls calls;
    calls.failRenameTo = "SMPL/A0000001.WAV";  // the move into place and its undo
    {
        GT::CScopedSystemCalls use(calls);
        ImportExpecting(Mono1s(), 0, 0, KD::RESULT_FAILED, {KD::MSG_IMPORT_FAILED});
    }
    // The old sample waits under its temporary name instead of being lost,
    // and the prepared pad-information file stays to say that the import is
    // to be rolled back.
    EXPECT_EQ(kdtest::ReadFile(SampleFolder() + "/___KD_TEMPORARY_OLD_SAMPLE_FILE___.A0000001.WAV"),
              old);
    // This file must not be cleaned up here, since the next selection depends on it.
    EXPECT_TRUE(fs::exists(SampleFolder() + "/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___"));
    EXPECT_EQ(model.records[0].endFrame, 22050);
    // Once the card works again the next selection puts the old sample back.
    ASSERT_TRUE(controller->SelectDrive(card, 0, false));
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.WAV", "PAD_INFO.BIN"}));
    EXPECT_EQ(kdtest::ReadFile(SampleFolder() + "/A0000001.WAV"), old);
    EXPECT_EQ(model.records[0].endFrame, 22050);
    // Shows that the rolled-back card takes new imports and that nothing of the failed one stands
    // in their way.
    ImportExpecting(Mono1s(), 0, 0, KD::RESULT_DONE);
    EXPECT_EQ(model.records[0].endFrame, 44100);
    ExpectNoTemporaryFiles();
}

// Opens the new pad-information file on the card with a chosen error and counts the attempts. The
// outcome is the same for every error; only the waiting differs.
TEST_F(ImportTest, OnlyErrorsThatCanPassAreRetried) {
    // A file held by another program may be free a moment later; a full or
    // read-only card, a refusal or an I/O error is not: message 14 at once.
    struct Case {
        int error;
        int attempts;
    };
    for (const Case& c : {Case{EBUSY, 102}, Case{ENOSPC, 1}, Case{EROFS, 1}, Case{EACCES, 1},
                          Case{EPERM, 1}, Case{EIO, 1}}) {
        SCOPED_TRACE(c.error);
        const auto before = Tree(card);
        kdtest::CFaultyCalls calls;
        calls.failOpenForWriting = "SMPL/___KD_TEMPORARY_SAMPLE_INFORMATION_FILE___";
        calls.openError = c.error;
        {
            GT::CScopedSystemCalls use(calls);
            ImportExpecting(Mono1s(), 0, 0, KD::RESULT_FAILED, {KD::MSG_IMPORT_FAILED});
        }
        EXPECT_EQ(calls.openForWritingAttempts, c.attempts);
        // One wait of 200 between two attempts: 101 for the 102 attempts at a busy file, and an
        // empty list where the first error is final.
        EXPECT_EQ(calls.sleeps, std::vector<int>(static_cast<std::size_t>(c.attempts - 1), 200));
        EXPECT_EQ(Tree(card), before);
        ExpectNoTemporaryFiles();
    }
}

// The container decides the file's extension, so the new pad file does not overwrite the old one
// by name; the old AIFF file has to be removed as well.
TEST_F(ImportTest, AWavOverAnAiffPadLeavesOnlyTheWav) {
    ASSERT_TRUE(MakeSine(Input("old.aif"), "aiff", 44100, 16, 2, 22050));
    ImportExpecting(Input("old.aif"), 0, 0, KD::RESULT_DONE);
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.AIF", "PAD_INFO.BIN"}));
    // A file under the copy's name that no operation of this program left: it
    // stays, and the import stages under another name.
    WriteFile(SampleFolder() + "/___KD_TEMPORARY_SAMPLE_FILE___", "stale");
    ImportExpecting(Mono1s(), 0, 0, KD::RESULT_DONE);
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.WAV", "PAD_INFO.BIN",
                                                              "___KD_TEMPORARY_SAMPLE_FILE___"}));
    EXPECT_EQ(kdtest::ReadFile(SampleFolder() + "/___KD_TEMPORARY_SAMPLE_FILE___"), "stale");
    // ExpectNoTemporaryFiles is not used here, as the planted file would count as a temporary one.
    EXPECT_EQ(model.records[0].fileType, 2);
    EXPECT_FALSE(model.records[0].stereo);
    EXPECT_EQ(Record(0).substr(21, 2), Hex("0101"));  // WAV, one channel
}

// Convert All's road into its working card writes the bytes and the record
// that an import onto a card writes, replaces the pad's file of the other
// container, and a pad-information file that cannot be written leaves
// neither the new file nor a new record.
TEST_F(ImportTest, AWorkingCardImportWritesWhatACardImportWrites) {
    // 0.2 s, well above the shortest pad.
    ASSERT_TRUE(MakeSine(Input("st.aif"), "aiff", 48000, 16, 2, 9600));
    ImportExpecting(Input("st.aif"), 0, 0, KD::RESULT_DONE);
    // The bytes and the record of a normal card import are kept as the pattern to compare with.
    const std::string padBytes = kdtest::ReadFile(SampleFolder() + "/A0000001.AIF");
    const std::string record = Record(0);
    // Puts a WAV with another record into the same pad, so the import that follows cannot pass by
    // finding its result already there.
    ImportExpecting(Mono1s(), 0, 0, KD::RESULT_DONE);

    Select(0, 0);
    kdtest::ClearShownMessages();
    EXPECT_EQ(controller->ImportIntoWorkingCard(Input("st.aif")), KD::RESULT_DONE);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(List(SampleFolder()), (std::vector<std::string>{"A0000001.AIF", "PAD_INFO.BIN"}));
    EXPECT_EQ(kdtest::ReadFile(SampleFolder() + "/A0000001.AIF"), padBytes);
    EXPECT_EQ(Record(0), record);
    EXPECT_TRUE(kdtest::ModelMatchesCard(model));
    ExpectNoTemporaryFiles();

    // An empty pad for the failing half: the sample file written before the failure has no old
    // file to give way to and must be removed again.
    Select(0, 1);
    const auto before = Tree(card);
    // A copy of all the records, so that a change to any pad in memory is noticed and not just one
    // to the selected pad.
    const std::vector<KD::CPadRecord> records = model.records;
    kdtest::ClearShownMessages();
    kdtest::CFaultyCalls calls;
    // The fault is set on the final name; the card import tests set it on the temporary one.
    calls.failWriteOf = "PAD_INFO.BIN";
    calls.failWriteAt = 0;
    {
        GT::CScopedSystemCalls use(calls);
        EXPECT_EQ(controller->ImportIntoWorkingCard(Mono1s()), KD::RESULT_FAILED);
    }
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
    EXPECT_EQ(Tree(card), before);
    EXPECT_EQ(model.records, records);
    ExpectNoTemporaryFiles();
}

// Calls Import directly, since ImportExpecting would select a pad. The refusal is reported, not
// passed over in silence.
TEST_F(ImportTest, WithoutASelectedPadNothingIsImported) {
    const auto before = Tree(card);
    kdtest::ClearShownMessages();
    EXPECT_EQ(controller->Import(Mono1s()), KD::RESULT_FAILED);  // bank A, no pad
    EXPECT_EQ(ShownMessages(), std::vector<int>{KD::MSG_IMPORT_FAILED});
    EXPECT_EQ(Tree(card), before);
}

// Bank 1 and pad 4 count from zero: the file is B0000005.WAV and the record has index 1 * 12 + 4 =
// 16. DeletePad takes the pad's number within the selected bank.
TEST_F(ImportTest, AnImportedPadCanBeDeleted) {
    ImportExpecting(Mono1s(), 1, 4, KD::RESULT_DONE);
    EXPECT_TRUE(fs::exists(SampleFolder() + "/B0000005.WAV"));
    view.calls.clear();
    EXPECT_TRUE(controller->DeletePad(4));
    EXPECT_EQ(List(SampleFolder()), std::vector<std::string>{"PAD_INFO.BIN"});
    // The record goes back to that of an empty pad, and the information file stays. The banks are
    // not refreshed by a deletion, only the pads and the commands.
    EXPECT_EQ(model.records[16], KD::CPadRecord());
    EXPECT_EQ(view.Joined(), "Pads Import Reserved Delete");
    ExpectNoTemporaryFiles();
}

}  // namespace
