// Pad files: samples written at byte 512 by the card's buffer factory, then the
// final 512-byte header with the maker chunk written in front of them.
#include "card/files/PadFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fs_folders.h"
#include "sound/files/FileSampleBuffer.h"
#include "sound/files/FileSampleIterator.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (little ? 8 * i : 8 * (3 - i)));
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v, bool little) {
    b[at + (little ? 0 : 1)] = static_cast<unsigned char>(v);
    b[at + (little ? 1 : 0)] = static_cast<unsigned char>(v >> 8);
}
void PutText(Bytes& b, std::size_t at, const char* text) {
    std::memcpy(&b[at], text, 4);
}

// The final header, offset by offset, for n sample bytes.
Bytes ExpectedWaveHeader(int channels, std::uint32_t n, std::uint32_t pad) {
    Bytes h(512, 0);
    PutText(h, 0, "RIFF");
    Put32(h, 4, 504 + n, true);
    PutText(h, 8, "WAVE");
    PutText(h, 12, "fmt ");
    Put32(h, 16, 18, true);
    Put16(h, 20, 1, true);
    Put16(h, 22, static_cast<std::uint16_t>(channels), true);
    Put32(h, 24, 44100, true);
    Put32(h, 28, 44100u * channels * 2, true);
    Put16(h, 32, static_cast<std::uint16_t>(channels * 2), true);
    Put16(h, 34, 16, true);
    Put16(h, 36, 0, true);
    PutText(h, 38, "TRVK");
    Put32(h, 42, 458, true);
    PutText(h, 46, "tkif");
    PutText(h, 50, "kdmx");
    Put32(h, 54, 4, true);
    Put32(h, 58, pad, true);
    PutText(h, 504, "data");
    Put32(h, 508, n, true);
    return h;
}

Bytes ExpectedAiffHeader(int channels, std::uint32_t n, std::uint32_t pad) {
    Bytes h(512, 0);
    PutText(h, 0, "FORM");
    Put32(h, 4, 504 + n, false);
    PutText(h, 8, "AIFF");
    PutText(h, 12, "COMM");
    Put32(h, 16, 18, false);
    Put16(h, 20, static_cast<std::uint16_t>(channels), false);
    Put32(h, 22, n / (2u * channels), false);
    Put16(h, 26, 16, false);
    const unsigned char rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    std::memcpy(&h[28], rate, 10);
    PutText(h, 38, "APPL");
    Put32(h, 42, 450, false);
    PutText(h, 46, "TRVK");
    PutText(h, 50, "tkif");
    PutText(h, 54, "kdmx");
    Put32(h, 58, 4, false);
    Put32(h, 62, pad, false);
    PutText(h, 496, "SSND");
    Put32(h, 500, 8 + n, false);
    return h;
}

// The sound library's minimal headers for d sample bytes of 16-bit 44 100 Hz.
Bytes MinimalWaveHeader(int channels, std::uint32_t d) {
    Bytes h(46, 0);
    PutText(h, 0, "RIFF");
    Put32(h, 4, 38 + d, true);
    PutText(h, 8, "WAVE");
    PutText(h, 12, "fmt ");
    Put32(h, 16, 18, true);
    Put16(h, 20, 1, true);
    Put16(h, 22, static_cast<std::uint16_t>(channels), true);
    Put32(h, 24, 44100, true);
    Put32(h, 28, 88200u * channels, true);
    Put16(h, 32, static_cast<std::uint16_t>(2 * channels), true);
    Put16(h, 34, 16, true);
    PutText(h, 38, "data");
    Put32(h, 42, d, true);
    return h;
}

Bytes MinimalAiffHeader(int channels, std::uint32_t d) {
    Bytes h(54, 0);
    PutText(h, 0, "FORM");
    Put32(h, 4, 46 + d, false);
    PutText(h, 8, "AIFF");
    PutText(h, 12, "COMM");
    Put32(h, 16, 18, false);
    Put16(h, 20, static_cast<std::uint16_t>(channels), false);
    Put32(h, 22, d / (2u * channels), false);
    Put16(h, 26, 16, false);
    const unsigned char rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    std::memcpy(&h[28], rate, 10);
    PutText(h, 38, "SSND");
    Put32(h, 42, 8 + d, false);
    return h;
}

class PadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pad files are card files.
        KD_MAKE_CARD_FOLDER(m_dir, "padfile_test_");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // What the converter does through the card factory: create the output
    // buffer, store each sample (given in file byte order) through locators,
    // then Finish. Returns the sample bytes written.
    static Bytes MakeIntermediate(const std::string& path, const SL::CWaveFileFormat& kind,
                                  int channels, int frames, bool declareFrames = true) {
        KD::CFileSampleBufferFactory factory;
        const SL::CSampleAttribute attribute(SL::CBitDepth(SL::INTEGER16), 44100.0, channels,
                                             declareFrames ? frames : 0, GT::CEndianness::LITTLE);
        const boost::shared_ptr<SL::ISampleBuffer> buffer =
            factory.CreateOutputBuffer(attribute, path, kind);
        auto* file = dynamic_cast<SL::CFileSampleBuffer<SL::INTEGER16>*>(buffer.get());
        EXPECT_NE(file, nullptr);
        if (!file)
            return Bytes();
        EXPECT_EQ(file->GetDataStart(), 512);
        EXPECT_EQ(file->GetEndOffset(),
                  declareFrames ? 512 + 2 * channels * frames : SL::OPEN_DATA_END);
        Bytes samples;
        const boost::shared_ptr<SL::ISampleLocator> at = file->MakeLocator(512);
        for (int i = 0; i < channels * frames; ++i) {
            // A pattern in which every byte position differs from its neighbours.
            const unsigned char lo = static_cast<unsigned char>(i * 7 + 3);
            const unsigned char hi = static_cast<unsigned char>(i / 13 + 1);
            unsigned char* slot = at->GetCurrent();
            slot[0] = lo;
            slot[1] = hi;
            samples.push_back(lo);
            samples.push_back(hi);
            at->Advance(2);
        }
        EXPECT_TRUE(file->Finish());
        return samples;
    }

    std::string m_dir;
};

// The file the converter leaves: the minimal header at 0, zeros to 511,
// samples from 512.
TEST_F(PadFileTest, IntermediateFileHoldsMinimalHeaderAndSamplesAt512) {
    struct Case {
        SL::CWaveFileFormat kind;
        bool declareFrames;
    };
    for (const Case& c :
         {Case{SL::CWaveFileFormat::WINWAVE, true}, Case{SL::CWaveFileFormat::WINWAVE, false},
          Case{SL::CWaveFileFormat::AIFF, true}, Case{SL::CWaveFileFormat::AIFF, false}}) {
        SCOPED_TRACE(std::string(c.kind == SL::CWaveFileFormat::AIFF ? "AIFF" : "WAV") +
                     (c.declareFrames ? " frames known" : " open end"));
        const std::string path = Path("intermediate");
        const Bytes samples = MakeIntermediate(path, c.kind, 2, 1000, c.declareFrames);
        const Bytes file = kdtest::ReadFileBytes(path);
        ASSERT_EQ(file.size(), 4512u);
        const bool wav = c.kind == SL::CWaveFileFormat::WINWAVE;
        const std::size_t headerSize = wav ? 46 : 54;
        const Bytes header = wav ? MinimalWaveHeader(2, 4000) : MinimalAiffHeader(2, 4000);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + headerSize), header);
        EXPECT_EQ(Bytes(file.begin() + headerSize, file.begin() + 512), Bytes(512 - headerSize, 0));
        EXPECT_EQ(Bytes(file.begin() + 512, file.end()), samples);
    }
}

// Every combination of container, channel count and the first and last pad
// index: the 512 header bytes as laid down for the card, the samples intact,
// and three independent readers agreeing on format and length.
TEST_F(PadFileTest, MakerChunkGivesTheFixedHeaderThatOtherReadersAccept) {
    struct Case {
        bool wav;
        int channels;
        unsigned pad;
        int frames;
    };
    const Case cases[] = {
        {true, 1, 0, 44100},  // 88 200 sample bytes
        {true, 2, 119, 1000}, {true, 1, 119, 37}, {true, 2, 0, 1000},    {false, 1, 119, 44100},
        {false, 2, 0, 1000},  {false, 1, 0, 37},  {false, 2, 119, 1000},
    };
    // Python reads every file in one run: its start-up is the slow part.
    std::string files;
    std::string expectedPython;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = Path("pad" + std::to_string(i) + (c.wav ? ".wav" : ".aif"));
        SCOPED_TRACE(path + " channels " + std::to_string(c.channels) + " pad " +
                     std::to_string(c.pad));
        const std::string before = Path("before");
        MakeIntermediate(path, c.wav ? SL::CWaveFileFormat::WINWAVE : SL::CWaveFileFormat::AIFF,
                         c.channels, c.frames);
        fs::copy_file(path, before, fs::copy_options::overwrite_existing);

        ASSERT_TRUE(KD::WriteMakerChunk(path, c.pad));

        const std::uint32_t n = 2u * c.channels * c.frames;
        const Bytes file = kdtest::ReadFileBytes(path);
        ASSERT_EQ(file.size(), 512u + n);
        const Bytes expected = c.wav ? ExpectedWaveHeader(c.channels, n, c.pad)
                                     : ExpectedAiffHeader(c.channels, n, c.pad);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), expected);

        int status = 0;
        kdtest::RunCommand("cmp -i 512:512 '" + before + "' '" + path + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << "samples after byte 512 changed";

        const std::string sox =
            kdtest::RunCommand("soxi -c '" + path + "' && soxi -r '" + path + "' && soxi -b '" +
                                   path + "' && soxi -s '" + path + "' 2>/dev/null",
                               &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(sox,
                  std::to_string(c.channels) + "\n44100\n16\n" + std::to_string(c.frames) + "\n");

        files += " '" + path + "'";
        expectedPython +=
            std::to_string(c.channels) + " 2 44100 " + std::to_string(c.frames) + "\n";
    }
    int status = 0;
    const std::string py = kdtest::RunCommand(
        "python3 -c \"import sys, wave, aifc\n"
        "for p in sys.argv[1:]:\n"
        "  f = (wave if p.endswith('.wav') else aifc).open(p, 'rb')\n"
        "  print(f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes())\"" +
            files + " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(py, expectedPython);
}

// Only a file laid out by the card factory is rewritten; anything else is
// refused and left exactly as it was.
TEST_F(PadFileTest, RefusesFilesItWouldCorruptAndLeavesThemUntouched) {
    // A plain 44-byte-header WAV, as any other program writes it: its samples
    // start at 44, so a 512-byte header would overwrite them.
    Bytes plain(44 + 1000, 0x11);
    PutText(plain, 0, "RIFF");
    Put32(plain, 4, 36 + 1000, true);
    PutText(plain, 8, "WAVE");
    PutText(plain, 12, "fmt ");
    Put32(plain, 16, 16, true);
    Put16(plain, 20, 1, true);
    Put16(plain, 22, 1, true);
    Put32(plain, 24, 44100, true);
    Put32(plain, 28, 88200, true);
    Put16(plain, 32, 2, true);
    Put16(plain, 34, 16, true);
    PutText(plain, 36, "data");
    Put32(plain, 40, 1000, true);

    // The card layout but without a "data" chunk (the header names "junk").
    Bytes noData(512 + 1000, 0x22);
    {
        Bytes head = ExpectedWaveHeader(1, 1000, 0);
        std::copy(head.begin(), head.end(), noData.begin());
        PutText(noData, 504, "junk");
    }
    // An AIFF in the card layout whose sound data claims an offset.
    Bytes aiffOffset(512 + 1000, 0x33);
    {
        Bytes head = ExpectedAiffHeader(1, 1000, 0);
        std::copy(head.begin(), head.end(), aiffOffset.begin());
        Put32(aiffOffset, 504, 4, false);
    }
    // Intermediate files cut short: fewer samples behind byte 512 than their
    // headers declare.
    Bytes truncated = MinimalWaveHeader(1, 1000);
    truncated.resize(512 + 600, 0x44);
    Bytes truncatedAiff = MinimalAiffHeader(1, 1000);
    truncatedAiff.resize(512 + 600, 0x55);

    Bytes text(700, 'x');

    struct Case {
        const char* name;
        const Bytes* content;
    };
    for (const Case& c :
         {Case{"text file", &text}, Case{"plain WAV", &plain}, Case{"WAV without data", &noData},
          Case{"AIFF with sound offset", &aiffOffset}, Case{"truncated WAV", &truncated},
          Case{"truncated AIFF", &truncatedAiff}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("refused");
        kdtest::WriteFile(path, *c.content);
        EXPECT_FALSE(KD::WriteMakerChunk(path, 3));
        EXPECT_EQ(kdtest::ReadFileBytes(path), *c.content);
    }
    EXPECT_FALSE(KD::WriteMakerChunk(Path("missing"), 0));
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_FALSE(KD::WriteMakerChunk(m_dir, 0));
}

// Odd data (8-bit mono, odd frame count): the pad byte of the chunk goes
// behind the samples, never into them, and the rewrite keeps it there.
TEST_F(PadFileTest, OddDataKeepsItsSamplesAndGetsItsPadByteBehindThem) {
    for (const SL::CWaveFileFormat& kind :
         {SL::CWaveFileFormat::WINWAVE, SL::CWaveFileFormat::AIFF}) {
        const std::string path = Path("odd");
        KD::CFileSampleBufferFactory factory;
        const SL::CSampleAttribute attribute(SL::CBitDepth(SL::INTEGER8S), 44100.0, 1, 3,
                                             GT::CEndianness::LITTLE);
        boost::shared_ptr<SL::ISampleBuffer> buffer =
            factory.CreateOutputBuffer(attribute, path, kind);
        auto* file = dynamic_cast<SL::CFileSampleBuffer<SL::INTEGER8S>*>(buffer.get());
        ASSERT_NE(file, nullptr);
        const boost::shared_ptr<SL::ISampleLocator> at = file->MakeLocator(512);
        for (unsigned char v : {0x51, 0x52, 0x53}) {
            *at->GetCurrent() = v;
            at->Advance(1);
        }
        ASSERT_TRUE(file->Finish());
        buffer.reset();
        const Bytes bytes = kdtest::ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), 516u);
        EXPECT_EQ(Bytes(bytes.begin() + 512, bytes.end()), (Bytes{0x51, 0x52, 0x53, 0x00}));
        if (kind == SL::CWaveFileFormat::WINWAVE) {
            EXPECT_EQ(bytes[42], 3);  // data size
            EXPECT_EQ(Bytes(bytes.begin() + 46, bytes.begin() + 512), Bytes(466, 0));
        } else {
            EXPECT_EQ(bytes[45], 8 + 3);  // SSND size
            EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 512), Bytes(458, 0));
        }
        // The rewrite accepts the pad byte and keeps samples and pad byte.
        ASSERT_TRUE(KD::WriteMakerChunk(path, 7));
        const Bytes final = kdtest::ReadFileBytes(path);
        ASSERT_EQ(final.size(), 516u);
        EXPECT_EQ(Bytes(final.begin() + 512, final.end()), (Bytes{0x51, 0x52, 0x53, 0x00}));
        if (kind == SL::CWaveFileFormat::WINWAVE) {
            EXPECT_EQ(final[508], 3);  // data size
            EXPECT_EQ(final[58], 7);   // pad index
        } else {
            EXPECT_EQ(final[503], 8 + 3);  // SSND size
            EXPECT_EQ(final[65], 7);       // pad index
        }
    }
}

// Sizes that do not fit the 32-bit offsets of the layout give no source, and
// AIFF takes no floating-point samples.
TEST_F(PadFileTest, OutputSourcesRefuseWhatTheLayoutCannotHold) {
    KD::CFileSampleBufferFactory factory;
    const boost::shared_ptr<std::ostream> stream(new std::ostringstream());
    const SL::CSampleAttribute huge(
        SL::CBitDepth(SL::INTEGER16), 44100.0, 2, 536870800,
        GT::CEndianness::LITTLE);  // fits behind 46 bytes, not behind 512
    EXPECT_FALSE(factory.CreateWavOutputSource(huge, stream));
    EXPECT_FALSE(factory.CreateAiffOutputSource(huge, stream));
    const SL::CSampleAttribute real(SL::CBitDepth(SL::FLOAT32), 44100.0, 1, 10,
                                    GT::CEndianness::LITTLE);
    EXPECT_FALSE(factory.CreateAiffOutputSource(real, stream));
    const boost::shared_ptr<SL::IFileSampleBufferFactory::COutputSource> wav =
        factory.CreateWavOutputSource(real, stream);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->dataStart, 512);
    EXPECT_EQ(wav->dataEnd, 512 + 40);
    EXPECT_EQ(wav->attribute.GetEndianness(), GT::CEndianness::LITTLE);
    const SL::CSampleAttribute aiff(SL::CBitDepth(SL::INTEGER16), 44100.0, 1, 10,
                                    GT::CEndianness::LITTLE);
    EXPECT_EQ(factory.CreateAiffOutputSource(aiff, stream)->attribute.GetEndianness(),
              GT::CEndianness::BIG);
}

}  // namespace
