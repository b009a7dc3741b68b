// The converter over real files: output lengths, formats and containers,
// what non-finite samples become, the progress protocol and every failure
// path.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"
#include "toolkit/Progress.h"

namespace {

using convert_test::Container;
using convert_test::CRecordingProgress;
using convert_test::CTempDir;
using convert_test::SoundFile;

// Writes small sound files into a temporary directory, runs them through Convert and reads the
// result back, checking the return code, the samples, the recorded progress calls and whether a
// target file exists. The codes expected here are 0 for a finished conversion, 1 for a skipped
// one, 2 for a cancelled one and 3 for a failure. Failures that a healthy disk would not produce
// come from CFaultyFactory, which swaps the output stream, the header writer or the source's
// attributes. Tests that reuse a file name delete the old output where a leftover could hide a
// wrong result.
constexpr int kBlock = 57344;
// Together with the block this makes 57344 + 2 * 4096 = 65536, the power of two that the FFT
// low-pass of mode 0 needs. Changing one of the two without the other makes conversions at unequal
// rates fail with 3.
constexpr int kOverlap = 4096;

boost::shared_ptr<SL::IFileSampleBufferFactory> Factory() {
    return boost::make_shared<SL::CFileSampleBufferFactory>();
}

// Builds a new converter for each call, so no setting or state carries over from one conversion to
// the next. The defaults describe the ordinary case: FFT filter, standard block and overlap, no
// skipping, real files.
int Convert(const std::string& from, const std::string& to, const SL::CWaveFileFormat& kind,
            SL::BitDepthCode format, double rate, GT::IProgress* progress = nullptr, int mode = 0,
            int block = kBlock, int overlap = kOverlap, bool skip = false,
            boost::shared_ptr<SL::IFileSampleBufferFactory> factory = Factory()) {
    SL::CSampleFileConverter converter(kind, SL::CBitDepth(format), rate, mode, block, overlap,
                                       progress);
    return converter.Convert(from, to, factory, skip);
}

// Returns interleaved samples, frames * channels in all. Calling it again with the output's rate
// and frame count gives the signal that a perfect conversion would produce, which is how the tests
// below get their expected values.
std::vector<double> Sine(std::int64_t frames, int channels, double rate, double f0,
                         double amplitude) {
    std::vector<double> v;
    v.reserve(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The second channel runs at 1.5 times the frequency, phase-shifted.
            const double f = c == 0 ? f0 : 1.5 * f0;
            v.push_back(amplitude *
                        std::sin(2 * M_PI * f * static_cast<double>(i) / rate + c * 0.7));
        }
    }
    return v;
}

// Counts of the block arithmetic, with the converter's own settings.
TEST(ConvertFile, OutputFrameCounts) {
    // The exact quotient is not always reached: 48000 frames at 48000 Hz give 44099 and not 44100,
    // while 32000 frames at 32000 Hz give the full 44100. A fraction is dropped, so 101 frames at
    // twice the rate give 50. Tests that do not pin the count therefore allow a difference of 1.
    struct Case {
        int frames;
        double rate;
        int expected;
    } cases[] = {{48000, 48000, 44099}, {96000, 48000, 88199}, {101, 88200, 50},
                 {100, 22050, 200},     {32000, 32000, 44100}, {20000, 44100, 20000}};
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
        convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, c.rate, 1,
                                      Sine(c.frames, 1, c.rate, 440, 0.5));
        ASSERT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100), 0);
        SoundFile f;
        ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
        EXPECT_EQ(f.frames, c.expected);
        EXPECT_EQ(f.rate, 44100);
        EXPECT_EQ(f.format, SL::INTEGER16);
    }
}

// At equal rates every sample survives, except the one code outside the
// symmetric range.
TEST(ConvertFile, SameRateSixteenBitIsIdentical) {
    // Eight chosen values, including both ends of the range, come before the random ones. The
    // total is 140008 values or 70004 stereo frames, more than one block of 57344, so the seam
    // between two blocks is checked as well.
    std::vector<std::int64_t> samples = {-32768, -32767, -1, 0, 1, 32767, 12345, -23456};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-32768, 32767);
    for (int i = 0; i < 70000 * 2; ++i)
        samples.push_back(u(rng));
    CTempDir dir;
    for (Container source : {Container::Wav, Container::Aiff}) {
        // The two loops give all four pairings of source and target container, and with them both
        // directions of byte swapping.
        for (const SL::CWaveFileFormat* kind :
             {&SL::CWaveFileFormat::WINWAVE, &SL::CWaveFileFormat::AIFF}) {
            const std::string in = dir.File("in"), out = dir.File("out");
            convert_test::WriteSoundFile(in, source, SL::INTEGER16, 44100, 2, samples, {});
            ASSERT_EQ(Convert(in, out, *kind, SL::INTEGER16, 44100), 0);
            SoundFile f;
            ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
            ASSERT_EQ(f.channels, 2);
            ASSERT_EQ(f.ints.size(), samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Full scale is 32767 in both directions, so -32768 lies just beyond -1 and is
                // limited to -32767. The other codes have to come back unchanged.
                ASSERT_EQ(f.ints[i], samples[i] == -32768 ? -32767 : samples[i]) << i;
            }
        }
    }
}

// Every source format of both containers (so both byte orders), mono and
// stereo, from every common rate: a 440 Hz tone (660 Hz on the right) comes
// out as the tone, at the expected length.
TEST(ConvertFile, EverySourceFormatRateAndLayout) {
    const double rates[] = {96000, 88200, 32000, 22050, 8000};
    CTempDir dir;
    for (const convert_test::CSourceFormat& s : convert_test::SourceFormats()) {
        // 8-bit sources carry their own quantisation noise.
        const double tolerance = convert_test::Width(s.format) == 1 ? 0.012 : 2e-4;
        for (double rate : rates) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(::testing::Message()
                             << s.name << " rate " << rate << " channels " << channels);
                const std::int64_t frames = static_cast<std::int64_t>(rate * 0.3);
                const std::string in = dir.File("in"), out = dir.File("out.wav");
                convert_test::WriteNormalised(in, s.container, s.format, rate, channels,
                                              Sine(frames, channels, rate, 440, 0.5));
                ASSERT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100), 0);
                SoundFile f;
                ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
                ASSERT_EQ(f.channels, channels);
                EXPECT_NEAR(static_cast<double>(f.frames), std::floor(frames * 44100 / rate), 1.0);
                // Built for the number of frames actually written, so a count that is off by one
                // does not shift the comparison.
                const std::vector<double> expected = Sine(f.frames, channels, 44100, 440, 0.5);
                double worst = 0;
                // Away from the file's ends, where the zero context rings.
                for (std::int64_t i = 2000; i + 2000 < f.frames; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        const std::size_t k = static_cast<std::size_t>(i * channels + c);
                        worst = std::max(worst, std::abs(f.reals[k] - expected[k]));
                    }
                }
                // The extra 1 / 32767 is one step of the 16-bit target, which rounds the samples
                // once more on the way out.
                EXPECT_LT(worst, tolerance + 1.0 / 32767);
            }
        }
    }
}

// Every target format each container can hold, at equal rates.
TEST(ConvertFile, EveryTargetFormat) {
    CTempDir dir;
    const std::string in = dir.File("in.wav");
    const std::vector<double> source = Sine(3000, 2, 44100, 1000, 0.9);
    // A 64-bit float source holds the computed samples exactly, so a difference in the output can
    // only come from the conversion to the target format.
    convert_test::WriteNormalised(in, Container::Wav, SL::FLOAT64, 44100, 2, source);
    for (const convert_test::CTargetFormat& t : convert_test::TargetFormats()) {
        SCOPED_TRACE(::testing::Message() << std::hex << t.format);
        const std::string out = dir.File("out");
        ASSERT_EQ(Convert(in, out, *t.kind, t.format, 44100), 0);
        SoundFile f;
        ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
        ASSERT_EQ(f.format, t.format);
        ASSERT_EQ(f.frames, 3000);
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Float targets are compared exactly: FLOAT64 returns the source's value, and FLOAT32
            // returns it after a single narrowing. A scaling step on the way would show here.
            if (t.format == SL::FLOAT32 || t.format == SL::FLOAT64) {
                ASSERT_EQ(f.reals[i], t.format == SL::FLOAT32
                                          ? static_cast<double>(static_cast<float>(source[i]))
                                          : source[i]);
            } else {
                ASSERT_EQ(f.ints[i], convert_test::Quantize(t.format, source[i])) << i;
            }
        }
    }
    // AIFF cannot describe float samples: nothing is created.
    EXPECT_EQ(Convert(in, dir.File("float.aif"), SL::CWaveFileFormat::AIFF, SL::FLOAT32, 44100), 3);
    EXPECT_FALSE(convert_test::Exists(dir.File("float.aif")));
}

// The header an independent reader sees.
TEST(ConvertFile, OutputReadsWithPythonWave) {
    CTempDir dir;
    const std::string in = dir.File("in.aif"), out = dir.File("out.wav");
    convert_test::WriteNormalised(in, Container::Aiff, SL::INTEGER24, 48000, 2,
                                  Sine(4800, 2, 48000, 440, 0.5));
    ASSERT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100), 0);
    // The script prints channels, bytes per sample, rate and frame count. It needs python3 on the
    // path; without it the command returns a nonzero status and the test fails.
    const std::string script =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" " +
        out + " > " + dir.File("info.txt");
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::ifstream info(dir.File("info.txt"));
    std::string line;
    std::getline(info, line);
    // 4800 frames at 48000 Hz are a tenth of a second, hence 4410 frames at 44100 Hz.
    EXPECT_EQ(line, "2 2 44100 4410");
}

TEST(ConvertProgress, ProtocolPerBlock) {
    // cancelAt is the number of the IsCancelled query that answers yes, and 1 << 30 is never
    // reached. The range is the number of blocks, rounded up: 100000 / 57344 gives 2, 20000 gives
    // 1 and an empty source gives 0. A cancel at the first query comes before Begin, so there is
    // no End either; after Begin, an End follows even when the work stops early.
    struct Case {
        int frames;
        int cancelAt;
        int result;
        const char* log;
    } cases[] = {
        {100000, 1 << 30, 0,
         "IsCancelled;SetRange(2);Begin;IsCancelled;Step;IsCancelled;Step;End;"},
        {60000, 1 << 30, 0, "IsCancelled;SetRange(2);Begin;IsCancelled;Step;IsCancelled;Step;End;"},
        {20000, 1 << 30, 0, "IsCancelled;SetRange(1);Begin;IsCancelled;Step;End;"},
        {0, 1 << 30, 0, "IsCancelled;SetRange(0);Begin;End;"},
        {100000, 1, 2, "IsCancelled;"},
        {100000, 3, 2, "IsCancelled;SetRange(2);Begin;IsCancelled;Step;IsCancelled;End;"},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " cancel at " << c.cancelAt);
        const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
        convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 48000, 1,
                                      Sine(c.frames, 1, 48000, 440, 0.5));
        // The name is used again for each case, so an output left by the previous one would look
        // like a file that a cancelled conversion failed to remove.
        std::remove(out.c_str());
        CRecordingProgress progress;
        progress.cancelAt = c.cancelAt;
        EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100, &progress),
                  c.result);
        // The log is compared as one string, which fixes the order as well as the number of calls:
        // the query comes before its block and the step after it.
        EXPECT_EQ(progress.log.str(), c.log);
        // A cancelled conversion leaves no file behind.
        EXPECT_EQ(convert_test::Exists(out), c.result == 0);
        if (c.result == 0) {
            SoundFile f;
            ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
            EXPECT_NEAR(static_cast<double>(f.frames), std::floor(c.frames * 44100.0 / 48000), 1.0);
        }
    }
}

TEST(ConvertSettings, FilterModeOneUsesItsOwnOverlap) {
    SL::CSampleFileConverter fir(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16, 44100, 1,
                                 kBlock, 4096, nullptr);
    // The 4096 passed in is replaced: mode 1 works with 65 whatever the caller asks for, while
    // mode 0 keeps the caller's value.
    EXPECT_EQ(fir.GetOverlapFrames(), 65);
    SL::CSampleFileConverter fft(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16, 44100, 0,
                                 kBlock, 4096, nullptr);
    EXPECT_EQ(fft.GetOverlapFrames(), 4096);
    // A null progress is replaced by an object, so the converter can report to it without testing
    // for null each time.
    EXPECT_NE(fft.GetProgress(), nullptr);
}

// Skipping compares file format, sample format and rate only.
TEST(ConvertSettings, SkipIfSame) {
    CTempDir dir;
    const std::string in = dir.File("in.aif"), out = dir.File("out.aif");
    convert_test::WriteNormalised(in, Container::Aiff, SL::INTEGER16, 44100, 2,
                                  Sine(1000, 2, 44100, 440, 0.5));
    // The source already has the requested container, format and rate, so the call returns 1 and
    // writes nothing. The next two calls show that the flag is needed, and that a different
    // container alone is enough to convert.
    EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::AIFF, SL::INTEGER16, 44100, nullptr, 0, kBlock,
                      kOverlap, true),
              1);
    EXPECT_FALSE(convert_test::Exists(out));
    EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::AIFF, SL::INTEGER16, 44100, nullptr, 0, kBlock,
                      kOverlap, false),
              0);
    EXPECT_TRUE(convert_test::Exists(out));
    EXPECT_EQ(Convert(in, dir.File("w.wav"), SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100,
                      nullptr, 0, kBlock, kOverlap, true),
              0);
}

// Settings the block arithmetic cannot honour fail before the target exists.
TEST(ConvertSettings, RefusedSettings) {
    // The overlap has to be at least source rate / target rate + 32. 96000 / 44100 + 32 is 34.18,
    // so 34 is refused. In the last case the source rate is 1764000 and the ratio 40, which asks
    // for 72 frames, more than the 65 of mode 1. A block of 50000 gives a transform of 50000 + 2 *
    // 4096 = 58192, which is no power of two.
    struct Case {
        const char* what;
        double sourceRate;
        double targetRate;
        int mode, block, overlap;
    } cases[] = {
        {"target rate zero", 48000, 0, 0, kBlock, kOverlap},
        {"target rate negative", 48000, -44100, 0, kBlock, kOverlap},
        {"target rate NaN", 48000, std::nan(""), 0, kBlock, kOverlap},
        {"target rate infinite", 48000, INFINITY, 0, kBlock, kOverlap},
        {"no block frames", 48000, 44100, 0, 0, kOverlap},
        {"overlap below ratio + 32", 96000, 44100, 2, kBlock, 34},
        {"transform not a power of two", 48000, 44100, 0, 50000, kOverlap},
        {"FIR overlap too small for the ratio", 8 * 44100.0 * 5, 44100, 1, kBlock, kOverlap},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
        convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, c.sourceRate, 1,
                                      Sine(2000, 1, c.sourceRate, 440, 0.5));
        CRecordingProgress progress;
        EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, c.targetRate,
                          &progress, c.mode, c.block, c.overlap),
                  3);
        EXPECT_FALSE(convert_test::Exists(out));
        // The single query shows that the refusal comes before SetRange and Begin, so there is no
        // End to wait for.
        EXPECT_EQ(progress.log.str(), "IsCancelled;");
    }
    // The limits themselves are accepted: ratio 2 with an overlap of 34.
    const std::string in = dir.File("in.wav");
    // 88200 / 44100 + 32 is exactly 34, so the comparison has to let equality pass. Mode 2 also
    // accepts a block and overlap whose sum is no power of two, here 57344 + 2 * 34 = 57412.
    convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 88200, 1,
                                  Sine(2000, 1, 88200, 440, 0.5));
    EXPECT_EQ(Convert(in, dir.File("ok.wav"), SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100,
                      nullptr, 2, kBlock, 34),
              0);
}

TEST(ConvertFailure, SourceAndTargetThatCannotBeOpened) {
    CTempDir dir;
    EXPECT_EQ(Convert(dir.File("missing.wav"), dir.File("out.wav"), SL::CWaveFileFormat::WINWAVE,
                      SL::INTEGER16, 44100),
              3);
    EXPECT_FALSE(convert_test::Exists(dir.File("out.wav")));
    {
        // The inner scope closes the stream, so the text is on disk before the converter opens the
        // file.
        std::ofstream junk(dir.File("junk.wav"));
        junk << "this is not a sound file at all";
    }
    EXPECT_EQ(Convert(dir.File("junk.wav"), dir.File("out.wav"), SL::CWaveFileFormat::WINWAVE,
                      SL::INTEGER16, 44100),
              3);
    const std::string in = dir.File("in.wav");
    convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 48000, 1,
                                  Sine(100, 1, 48000, 440, 0.5));
    // The source is valid here, so only the missing directory can be the reason for the 3. The two
    // calls after it vary one thing each in the same way: the target kind and the factory.
    EXPECT_EQ(Convert(in, dir.File("no/such/dir/out.wav"), SL::CWaveFileFormat::WINWAVE,
                      SL::INTEGER16, 44100),
              3);
    EXPECT_EQ(Convert(in, dir.File("out.wav"), SL::CWaveFileFormat::INVALID, SL::INTEGER16, 44100),
              3);
    EXPECT_EQ(Convert(in, dir.File("out.wav"), SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100,
                      nullptr, 0, kBlock, kOverlap, false,
                      boost::shared_ptr<SL::IFileSampleBufferFactory>()),
              3);
}

// A stream buffer that accepts a fixed number of bytes, then fails.
class CLimitedBuffer : public std::streambuf {
public:
    // The limit is the total over the life of the buffer, not per write.
    explicit CLimitedBuffer(std::size_t limit) : m_limit(limit) {}

protected:
    // No put area is set up, so single characters arrive here one at a time. Returning eof makes
    // the stream set badbit; a call with eof itself has nothing to store and reports success.
    int overflow(int c) override {
        if (c == traits_type::eof())
            return 0;
        if (m_written >= m_limit)
            return traits_type::eof();
        ++m_written;
        return c;
    }
    // A block that does not fit is taken in part, and the short count makes the stream fail. With
    // 149998 of 150000 bytes used, a write of 4 returns 2. m_written never passes m_limit, so the
    // unsigned difference cannot wrap.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const std::streamsize room = static_cast<std::streamsize>(m_limit - m_written);
        const std::streamsize taken = std::min(room, n);
        m_written += static_cast<std::size_t>(taken);
        return taken;
    }
    // Reports the bytes accepted so far, whatever offset is asked for, so tellp gives a plausible
    // position. Seeks succeed without moving anything, which means that bytes written after a seek
    // still count against the limit.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(m_written);
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode) override { return p; }

private:
    std::size_t m_limit;
    std::size_t m_written = 0;
};

class CLimitedStream : public std::ostream {
public:
    // The base class is constructed before m_buffer exists, so it starts with a null buffer, which
    // sets badbit. The call to rdbuf in the body attaches the real buffer and clears the state;
    // without it each write would fail at once, not only past the limit.
    explicit CLimitedStream(std::size_t limit) : std::ostream(nullptr), m_buffer(limit) {
        rdbuf(&m_buffer);
    }

private:
    CLimitedBuffer m_buffer;
};

// A factory whose targets fail as asked: writes past a byte limit, or a
// header writer that reports failure; and whose sources may claim more
// frames than their file holds.
class CFaultyFactory : public SL::CFileSampleBufferFactory {
public:
    boost::shared_ptr<COutputSource> CreateWavOutputSource(
        const SL::CSampleAttribute& attribute,
        const boost::shared_ptr<std::ostream>& stream) override {
        // The base class does the real work first, with the stream of the real target. Only the
        // result is changed, so the failures happen while a target file exists that has to be
        // removed.
        boost::shared_ptr<COutputSource> source =
            SL::CFileSampleBufferFactory::CreateWavOutputSource(attribute, stream);
        // A limit of 0 means no limit. Otherwise the samples go to the limited stream and no
        // longer to the file.
        if (source && writeLimit > 0)
            source->stream.reset(new CLimitedStream(writeLimit));
        if (source && failHeader) {
            source->headerWriter = [](const SL::CSampleAttribute&, boost::shared_ptr<std::ostream>,
                                      const SL::CDataRange&) {
                return false;
            };
        }
        return source;
    }
    boost::shared_ptr<SL::ISampleBuffer> OpenInputBuffer(const std::string& path) override {
        boost::shared_ptr<SL::ISampleBuffer> buffer =
            SL::CFileSampleBufferFactory::OpenInputBuffer(path);
        // A negative count is the normal case and leaves the real buffer as it is.
        if (!buffer || claimedFrames < 0)
            return buffer;
        // The replacement reads 16-bit samples, so a test that claims frames must use a 16-bit
        // source; for other formats the cast gives null.
        auto* file = dynamic_cast<SL::CFileSampleBuffer<SL::INTEGER16>*>(buffer.get());
        SL::CSampleAttribute attribute = buffer->GetAttribute();
        attribute.SetFrames(claimedFrames);
        attribute.SetChannels(claimedChannels);
        // Keeps the real stream and the real data range and changes only the claimed frames and
        // channels. Reading therefore runs out of data where the file really ends.
        return boost::shared_ptr<SL::ISampleBuffer>(new SL::CFileSampleBuffer<SL::INTEGER16>(
            SL::CWaveFileFormat::WINWAVE, attribute, file->GetInputStream(),
            SL::CDataRange{file->GetDataStart(), file->GetDataEndOffset()}));
    }
    std::size_t writeLimit = 0;
    bool failHeader = false;
    int claimedFrames = -1;
    // Takes effect only when claimedFrames is not negative.
    int claimedChannels = 1;
};

TEST(ConvertFailure, FailuresAfterTheTargetExistsEndTheProgressAndRemoveIt) {
    // The first block gives about 52685 frames or 105370 bytes, under the limit of 150000; both
    // blocks would need 183750, so the second one fails before its Step. The header is written
    // after the last block, hence two Steps. 200000 claimed frames make four blocks, but the
    // file's 100000 end within the second. 40000000 frames of 8 channels are 320 million samples
    // in a single block.
    struct Case {
        const char* what;
        std::size_t writeLimit;
        bool failHeader;
        int claimedFrames, claimedChannels, blockFrames;
        const char* log;
    } cases[] = {
        {"write fails in the second block", 150000, false, -1, 1, kBlock,
         "IsCancelled;SetRange(2);Begin;IsCancelled;Step;IsCancelled;End;"},
        {"header write fails", 0, true, -1, 1, kBlock,
         "IsCancelled;SetRange(2);Begin;IsCancelled;Step;IsCancelled;Step;End;"},
        {"source shorter than its attribute", 0, false, 200000, 1, kBlock,
         "IsCancelled;SetRange(4);Begin;IsCancelled;Step;IsCancelled;End;"},
        {"block too large to allocate", 0, false, 40000000, 8, 40000000,
         "IsCancelled;SetRange(1);Begin;IsCancelled;End;"},
    };
    CTempDir dir;
    const std::string in = dir.File("in.wav");
    convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 48000, 1,
                                  Sine(100000, 1, 48000, 440, 0.5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new factory per case, so a fault set for one case cannot act in the next.
        auto factory = boost::make_shared<CFaultyFactory>();
        factory->writeLimit = c.writeLimit;
        factory->failHeader = c.failHeader;
        factory->claimedFrames = c.claimedFrames;
        factory->claimedChannels = c.claimedChannels;
        const std::string out = dir.File("out.wav");
        CRecordingProgress progress;
        // Equal rates for the allocation case, so that only the block buffer is large.
        const double rate = c.claimedFrames > 1000000 ? 48000 : 44100;
        // The block of 40000000 is not refused as a bad transform length because equal rates need
        // no transform; the conversion gets as far as Begin and fails on the memory. The other
        // cases resample to 44100.
        EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, rate, &progress, 0,
                          c.blockFrames, kOverlap, false, factory),
                  3);
        EXPECT_EQ(progress.log.str(), c.log);
        EXPECT_FALSE(convert_test::Exists(out));
    }
}

// Float sources may hold NaN and infinities: they become silence and full
// scale instead of spreading through the block's transform.
TEST(ConvertFile, NonFiniteFloatSamples) {
    CTempDir dir;
    // 40000 frames fit in one block, so the transform that sees the bad values also covers the far
    // samples checked below. A single NaN left in would spread to all of them.
    std::vector<double> samples = Sine(40000, 1, 48000, 440, 0.25);
    samples[2000] = std::nan("");
    samples[3000] = INFINITY;
    samples[4000] = -INFINITY;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    convert_test::WriteNormalised(in, Container::Wav, SL::FLOAT32, 48000, 1, samples);
    ASSERT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100), 0);
    SoundFile f;
    ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
    const std::vector<double> expected = Sine(f.frames, 1, 44100, 440, 0.25);
    // Far from the replaced samples the tone is untouched.
    for (std::int64_t i = 15000; i + 2000 < f.frames; ++i)
        ASSERT_NEAR(f.reals[i], expected[i], 3.0 / 32767) << i;
    // Near them the output stays finite and within range: the jump to +-1 rings
    // but never saturates the whole block.
    int saturated = 0;
    // The comparison adds 1 for each sample at full scale. The tone itself reaches only 0.25, so
    // those counted come from the replaced infinities and their ringing.
    for (double v : f.reals)
        saturated += std::abs(v) >= 1.0;
    EXPECT_LT(saturated, 10);
}

// Two blocks of a 48 kHz source, cancelled at the first block's own query:
// nothing is stepped, the progress ends once and no file is left.
TEST(QaConvertProgress, CancelInTheFirstOfTwoBlocks) {
    CTempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    convert_test::WriteNormalised(in, Container::Wav, SL::INTEGER16, 48000, 1,
                                  Sine(100000, 1, 48000, 440, 0.5));
    CRecordingProgress progress;
    // The first query comes before SetRange and the second belongs to the first block, so 2 stops
    // the work after Begin but before a Step.
    progress.cancelAt = 2;
    EXPECT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100, &progress), 2);
    EXPECT_EQ(progress.log.str(), "IsCancelled;SetRange(2);Begin;IsCancelled;End;");
    EXPECT_FALSE(convert_test::Exists(out));
}

// At equal rates nothing filters the samples, so what the non-finite values
// were replaced with shows directly: NaN is silence, infinities full scale.
TEST(QaConvertFile, NonFiniteSamplesBecomeSilenceAndFullScale) {
    CTempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    for (SL::BitDepthCode format : {SL::FLOAT32, SL::FLOAT64}) {
        SCOPED_TRACE(format == SL::FLOAT32 ? "float32" : "float64");
        // The negative NaN checks that its sign bit does not turn the silence into something else,
        // and 0.5 and 0.0 check that ordinary neighbours are left alone.
        const std::vector<double> source = {std::nan(""), INFINITY,      -INFINITY,
                                            0.5,          -std::nan(""), 0.0};
        convert_test::WriteSoundFile(in, Container::Wav, format, 44100, 1, {}, source);
        // Without this the second format could pass on the output of the first.
        std::remove(out.c_str());
        ASSERT_EQ(Convert(in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, 44100), 0);
        SoundFile f;
        ASSERT_TRUE(convert_test::ReadSoundFile(out, &f));
        // Infinities end at the symmetric limits, so the negative one is -32767 and not -32768.
        // 0.5 * 32767 = 16383.5 rounds to 16384.
        EXPECT_EQ(f.ints, (std::vector<std::int64_t>{0, 32767, -32767, 16384, 0, 0}));
    }
}

}  // namespace
