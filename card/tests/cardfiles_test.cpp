// First-generation card sample files: coded files per channel opened as one
// stream, decoded into WAV/AIFF, encoded from 16-bit files; the lo-fi hold.
#include "card/files/CardSampleFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "fs_folders.h"
#include "sound/files/FileSampleIterator.h"
#include "toolkit/Progress.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Samples = std::vector<short>;
namespace fs = std::filesystem;

// Published blocks of the codec: samples 0, 100, ..., 1500 after a carry of 0.
const Bytes kBlock8 = {0xE5, 0x78, 0x0B, 0xBB, 0x0F, 0xF0, 0xF0, 0x00,
                       0x3E, 0x7F, 0x3F, 0xF0, 0xF9, 0xE7, 0x00, 0x3F};
const Samples kDecoded8 = {1,   101, 200,  301,  401,  500,  601,  701,
                           800, 901, 1001, 1100, 1201, 1301, 1400, 1501};
const Bytes kBlock4 = {0xE5, 0x40, 0xFE, 0x3A, 0x2B, 0x80, 0xC0, 0xC0};
const Samples kDecoded4 = {2,   100, 214, 296,  386,  508,  614,  688,
                           816, 912, 992, 1104, 1192, 1312, 1416, 1488};
// Sixteen zero samples, 8 bits per coded sample.
const Bytes kZero8 = {0xC0, 0x00, 0xE0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

Samples Ramp() {
    Samples s;
    for (int i = 0; i < 16; ++i)
        s.push_back(static_cast<short>(100 * i));
    return s;
}

// Every sample of a reading iterator.
template <class Iterator>
Samples Drain(Iterator& it) {
    Samples s;
    for (; it.IsValid(); it.Next())
        s.push_back(it.Get());
    return s;
}

// Every sample, in chunks through ReadSamples, each followed by one sample
// through Get and Next, so that chunks begin at every step of a rhythm.
Samples DrainInChunks(KD::CCardInputIterator& it, int chunk) {
    Samples s;
    Samples buffer(static_cast<std::size_t>(chunk));
    while (it.IsValid()) {
        const int n = it.ReadSamples(buffer.data(), chunk);
        s.insert(s.end(), buffer.begin(), buffer.begin() + n);
        if (!it.IsValid())
            break;
        s.push_back(it.Get());
        it.Next();
    }
    return s;
}

// A 16-bit source over fixed samples.
class CVectorSource : public KD::CCardInputIterator {
public:
    CVectorSource(const Samples& samples, int channels)
        : m_samples(samples),
          m_attribute(SL::CBitDepth(SL::INTEGER16), 44100.0, channels,
                      static_cast<int>(samples.size()) / channels, GT::CEndianness::LITTLE) {}
    bool IsValid() const override { return m_at < m_samples.size(); }
    void Next() override { ++m_at; }
    const SL::CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count * 3; }
    short Get() const override { return m_samples.at(m_at); }
    void Seek(std::int32_t frame) override {
        m_at = static_cast<std::size_t>(frame * m_attribute.GetChannels());
    }
    std::int32_t GetPosition() const override {
        return static_cast<std::int32_t>(m_at) / m_attribute.GetChannels();
    }
    std::int32_t GetPosition(std::int32_t offset) const override { return GetPosition() + offset; }

private:
    Samples m_samples;
    SL::CSampleAttribute m_attribute;
    std::size_t m_at = 0;
};

class CRecordingProgress : public GT::IProgress {
public:
    void SetRange(int range) override { m_range = range; }
    int GetRange() override { return m_range; }
    void SetPos(int pos) override { positions.push_back(pos); }
    bool IsCancelled() override {
        ++cancelQuestions;
        return cancel;
    }

    int m_range = -1;
    std::vector<int> positions;
    int cancelQuestions = 0;
    bool cancel = false;
};

class CardFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The coded files are card files.
        KD_MAKE_CARD_FOLDER(m_dir, "cardfiles_test_");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A plain WAV or AIFF file of interleaved samples of the format.
    template <SL::BitDepthCode N>
    void WriteSampleFile(const std::string& path, const SL::CWaveFileFormat& kind, int channels,
                         const std::vector<SL::ElementTypeOf<N>>& samples) {
        const SL::CBitDepth depth(N);
        const SL::CSampleAttribute attribute(depth, 44100.0, channels,
                                             static_cast<int>(samples.size()) / channels,
                                             GT::CEndianness::LITTLE);
        SL::CFileSampleIteratorFactory factory;
        const auto writer = boost::dynamic_pointer_cast<SL::CFileOutputSampleIterator<N>>(
            factory.OpenOutputSampleIterator(attribute, path, kind));
        ASSERT_TRUE(writer);
        for (const auto& v : samples) {
            ASSERT_TRUE(writer->IsValid());
            writer->Set(v);
            writer->Next();
        }
        ASSERT_TRUE(writer->Finish());
    }

    std::string m_dir;
};

// The coded files of a pad are one interleaved stream: 16-bit, 44 100 Hz,
// one channel per file, frames from the first file's length when not given.
TEST_F(CardFilesTest, CodedFilesOpenAsOneStreamWithOneChannelPerFile) {
    kdtest::WriteFile(Path("L"), kBlock8);
    kdtest::WriteFile(Path("R"), kZero8);
    const auto stream = KD::OpenCardSampleFiles({Path("L"), Path("R")}, false, -1);
    ASSERT_TRUE(stream);
    const SL::CSampleAttribute& a = stream->GetAttribute();
    EXPECT_EQ(a.GetBitDepth().GetCode(), SL::INTEGER16);
    EXPECT_EQ(a.GetSampleRate(), 44100.0);
    EXPECT_EQ(a.GetChannels(), 2);
    EXPECT_EQ(a.GetFrames(), 16);
    EXPECT_EQ(a.GetEndianness(), GT::CEndianness::LITTLE);
    Samples expected;
    for (short v : kDecoded8) {
        expected.push_back(v);
        expected.push_back(0);
    }
    EXPECT_EQ(Drain(*stream), expected);

    // Lo-fi files hold two frames per byte.
    kdtest::WriteFile(Path("lofi"), kBlock4);
    const auto lofi = KD::OpenCardSampleFiles({Path("lofi")}, true, -1);
    ASSERT_TRUE(lofi);
    EXPECT_EQ(lofi->GetAttribute().GetChannels(), 1);
    EXPECT_EQ(lofi->GetAttribute().GetFrames(), 16);
    EXPECT_EQ(Drain(*lofi), kDecoded4);
}

// A file shorter than the frames need is refused, checked in 64 bits and for
// every channel file.
TEST_F(CardFilesTest, FilesShorterThanTheFramesAskedAreRefused) {
    struct Case {
        const char* name;
        std::size_t leftBytes;
        std::size_t rightBytes;
        bool lofi;
        int frames;
        bool opens;
    };
    // rightBytes 0: a mono pad.
    const Case cases[] = {
        {"stereo, 1000 bytes each for 1000 frames", 1000, 1000, false, 1000, true},
        {"stereo, 999 bytes for 1000 frames", 999, 999, false, 1000, false},
        {"second channel shorter", 1000, 999, false, 1000, false},
        {"lo-fi, 1000 bytes for 2000 frames", 1000, 1000, true, 2000, true},
        {"lo-fi, 999 bytes for 2000 frames", 999, 999, true, 2000, false},
        {"frame count whose byte count overflows 32 bits", 1000, 0, false, INT_MAX, false},
        {"lo-fi frame count whose byte count overflows 32 bits", 1000, 0, true, INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kdtest::WriteFile(Path("L"), Bytes(c.leftBytes, 0));
        kdtest::WriteFile(Path("R"), Bytes(c.rightBytes, 0));
        std::vector<std::string> files = {Path("L")};
        if (c.rightBytes > 0)
            files.push_back(Path("R"));
        EXPECT_EQ(static_cast<bool>(KD::OpenCardSampleFiles(files, c.lofi, c.frames)), c.opens);
        const std::string out = Path("out.wav");
        fs::remove(out);
        EXPECT_EQ(KD::DecodeCardFiles(nullptr, files, out, SL::CWaveFileFormat::WINWAVE, c.frames,
                                      c.lofi),
                  c.opens);
        if (c.opens) {
            // Every sample of both channels reached the file.
            EXPECT_EQ(fs::file_size(out),
                      46u + 2u * files.size() * static_cast<unsigned>(c.frames));
        }
    }
    EXPECT_FALSE(KD::OpenCardSampleFiles({Path("L"), Path("missing")}, false, -1));
    EXPECT_FALSE(KD::OpenCardSampleFiles({}, false, -1));
    EXPECT_FALSE(KD::DecodeCardFiles(nullptr, {Path("missing")}, Path("x.wav"),
                                     SL::CWaveFileFormat::WINWAVE, -1, false));
}

// The published blocks decode to the published values in both containers
// (read back by Python), the lo-fi pad with its four-frame hold.
TEST_F(CardFilesTest, DecodingKnownBlocksGivesThePublishedValues) {
    kdtest::WriteFile(Path("n.L"), kBlock8);
    kdtest::WriteFile(Path("n.R"), kZero8);
    kdtest::WriteFile(Path("lofi"), kBlock4);

    Samples stereo;
    for (short v : kDecoded8) {
        stereo.push_back(v);
        stereo.push_back(0);
    }
    Samples held;
    for (int i = 0; i < 16; ++i)
        held.push_back(kDecoded4[i / 4 * 4]);

    struct Case {
        std::vector<std::string> files;
        bool lofi;
        Samples expected;
        int channels;
    };
    const Case cases[] = {
        {{Path("n.L")}, false, kDecoded8, 1},
        {{Path("n.L"), Path("n.R")}, false, stereo, 2},
        {{Path("lofi")}, true, held, 1},
    };
    std::string files;
    std::string expected;
    int index = 0;
    for (const Case& c : cases) {
        for (const SL::CWaveFileFormat& kind :
             {SL::CWaveFileFormat::WINWAVE, SL::CWaveFileFormat::AIFF}) {
            const bool wav = kind == SL::CWaveFileFormat::WINWAVE;
            const std::string out =
                Path("decoded" + std::to_string(index++) + (wav ? ".wav" : ".aif"));
            ASSERT_TRUE(KD::DecodeCardFiles(nullptr, c.files, out, kind, -1, c.lofi)) << out;
            files += " '" + out + "'";
            expected += std::to_string(c.channels) + " 2 44100";
            for (short v : c.expected)
                expected += " " + std::to_string(v);
            expected += "\n";
        }
    }
    int status = 0;
    const std::string py = kdtest::RunCommand(
        "python3 -c \"import sys, wave, aifc, array\n"
        "for p in sys.argv[1:]:\n"
        "  wav = p.endswith('.wav')\n"
        "  f = (wave if wav else aifc).open(p, 'rb')\n"
        "  a = array.array('h', f.readframes(f.getnframes()))\n"
        "  if not wav: a.byteswap()\n"
        "  print(f.getnchannels(), f.getsampwidth(), f.getframerate(), *a)\"" +
            files + " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(py, expected);
}

// Of every four source frames the first is delivered four times; the source
// is still read frame by frame and its attribute passes through unchanged.
// Reads in chunks keep the rhythm wherever a chunk begins.
TEST_F(CardFilesTest, LofiDecoratorHoldsEveryFourthFrame) {
    struct Case {
        int channels;
        Samples source;
        Samples expected;
    };
    const Case cases[] = {
        // L0 R0 ... L4 R4 as 100+i / 200+i.
        {2,
         {100, 200, 101, 201, 102, 202, 103, 203, 104, 204},
         {100, 200, 100, 200, 100, 200, 100, 200, 104, 204}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 4, 4, 4, 4, 8, 8}},
        {3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 13, 14, 15}},
        {1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.channels) + ", samples " +
                     std::to_string(c.source.size()));
        const auto source = boost::make_shared<CVectorSource>(c.source, c.channels);
        KD::CSampleIteratorLofiDecorator lofi(source);
        EXPECT_EQ(lofi.GetAttribute().GetChannels(), c.channels);
        EXPECT_EQ(lofi.GetAttribute().GetFrames(), source->GetAttribute().GetFrames());
        EXPECT_EQ(lofi.ToSourcePosition(7), 21);
        EXPECT_EQ(Drain(lofi), c.expected);
        for (const int chunk : {1, 3, 5, 1000}) {
            KD::CSampleIteratorLofiDecorator chunked(
                boost::make_shared<CVectorSource>(c.source, c.channels));
            EXPECT_EQ(DrainInChunks(chunked, chunk), c.expected) << "chunks of " << chunk;
        }
    }
}

// Encoding writes the names the card uses and codes the published block; a
// partial last block is written once per file however many files there are.
TEST_F(CardFilesTest, EncodingWritesTheCardNamesAndCodedBlocks) {
    Samples mono = Ramp();
    WriteSampleFile<SL::INTEGER16>(Path("mono.wav"), SL::CWaveFileFormat::WINWAVE, 1, mono);
    const std::string base = Path("A01");
    const std::vector<std::string> names = KD::EncodeToCardFiles(Path("mono.wav"), nullptr, base);
    EXPECT_EQ(names, std::vector<std::string>{base});
    EXPECT_EQ(kdtest::ReadFileBytes(base), kBlock8);

    // 40 stereo frames from an AIFF file: frames 32-39 plus 8 zeros complete
    // the third block of each file, and the ramp sits in the left file.
    Samples stereo;
    for (int f = 0; f < 40; ++f) {
        stereo.push_back(f < 16 ? static_cast<short>(100 * f) : 0);
        stereo.push_back(0);
    }
    WriteSampleFile<SL::INTEGER16>(Path("stereo.aif"), SL::CWaveFileFormat::AIFF, 2, stereo);
    const std::string pair = Path("B07");
    CRecordingProgress progress;
    const std::vector<std::string> pairNames =
        KD::EncodeToCardFiles(Path("stereo.aif"), &progress, pair);
    ASSERT_EQ(pairNames, (std::vector<std::string>{pair + "0", pair + "1"}));
    EXPECT_EQ(fs::file_size(pair + "0"), 48u);
    EXPECT_EQ(fs::file_size(pair + "1"), 48u);
    const Bytes left = kdtest::ReadFileBytes(pair + "0");
    EXPECT_EQ(Bytes(left.begin(), left.begin() + 16), kBlock8);
    // 80 samples: the progress is moved at every sample (80 / 100 = 0).
    EXPECT_EQ(progress.m_range, 80);
    ASSERT_EQ(progress.positions.size(), 81u);  // 0 first, then every sample
    EXPECT_EQ(progress.positions.back(), 79);

    // The coded pair decodes back into the same number of frames.
    const auto back = KD::OpenCardSampleFiles(pairNames, false, 40);
    ASSERT_TRUE(back);
    const Samples decoded = Drain(*back);
    ASSERT_EQ(decoded.size(), 80u);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(decoded[2 * f], kDecoded8[f]);

    // Anything but a 16-bit WAV or AIFF gives nothing and writes nothing.
    WriteSampleFile<SL::INTEGER24>(Path("deep.wav"), SL::CWaveFileFormat::WINWAVE, 1, {1, 2, 3});
    EXPECT_TRUE(KD::EncodeToCardFiles(Path("deep.wav"), nullptr, Path("C01")).empty());
    EXPECT_FALSE(fs::exists(Path("C01")));
    kdtest::WriteFile(Path("text.wav"), Bytes(100, 'x'));
    EXPECT_TRUE(KD::EncodeToCardFiles(Path("text.wav"), nullptr, Path("C02")).empty());
    EXPECT_FALSE(fs::exists(Path("C02")));
    // Coded files that cannot be created.
    EXPECT_TRUE(
        KD::EncodeToCardFiles(Path("mono.wav"), nullptr, Path("no/such/folder/C03")).empty());
}

// A cancelled copy stops at once and reports like a finished one; the caller
// learns of the cancellation from the progress.
TEST_F(CardFilesTest, CancelledCopiesReturnLikeFinishedOnes) {
    WriteSampleFile<SL::INTEGER16>(Path("mono.wav"), SL::CWaveFileFormat::WINWAVE, 1, Ramp());
    CRecordingProgress cancelled;
    cancelled.cancel = true;
    EXPECT_EQ(KD::EncodeToCardFiles(Path("mono.wav"), &cancelled, Path("E")),
              std::vector<std::string>{Path("E")});
    EXPECT_EQ(cancelled.cancelQuestions, 1);
    EXPECT_EQ(fs::file_size(Path("E")), 0u);  // nothing coded

    kdtest::WriteFile(Path("L"), kBlock8);
    CRecordingProgress again;
    again.cancel = true;
    EXPECT_TRUE(KD::DecodeCardFiles(&again, {Path("L")}, Path("d.wav"),
                                    SL::CWaveFileFormat::WINWAVE, -1, false));
    EXPECT_EQ(again.cancelQuestions, 1);
    EXPECT_TRUE(again.positions.size() <= 1u);
}

}  // namespace
