// The fast computation against the reference one on whole files: every source
// rate, sample format, container and layout, lengths around a block join,
// every target format and filter mode, one thread and several, and
// cancellation. The target files must be identical byte for byte.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"
#include "toolkit/Progress.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using convert_test::Container;
using convert_test::CRecordingProgress;
using convert_test::CTempDir;
using kdtest::ReadFileBytes;

constexpr int kBlock = 57344;
constexpr int kOverlap = 4096;

bool IsFloat(SL::BitDepthCode f) {
    return f == SL::FLOAT32 || f == SL::FLOAT64;
}

// Interleaved samples with energy across the band, loud passages that clip
// and quiet ones, and for float sources values beyond full scale, NaN and
// infinities.
std::vector<double> Material(std::int64_t frames, int channels, SL::BitDepthCode format,
                             unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(frames * channels));
    double walk[2] = {0.0, 0.0};
    for (std::int64_t i = 0; i < frames; ++i) {
        // The loudness changes every few thousand frames.
        const double level = (i / 3000) % 4 == 0 ? 1e-4 : ((i / 3000) % 4 == 1 ? 1.05 : 0.6);
        for (int c = 0; c < channels; ++c) {
            walk[c] = 0.98 * walk[c] + 0.2 * u(rng);
            double v = level * (0.5 * walk[c] + 0.5 * u(rng) * std::sin(0.001 * i + c));
            if (!IsFloat(format))
                v = std::max(-1.0, std::min(1.0, v));
            x[static_cast<std::size_t>(i * channels + c)] = v;
        }
    }
    if (IsFloat(format) && x.size() > 9000) {
        x[5000] = std::nan("");
        x[7000] = INFINITY;
        x[9000] = -INFINITY;
    }
    if (!IsFloat(format) && x.size() > 100) {
        x[40] = -1.0 - 1e-9;  // the most negative code
    }
    return x;
}

void WriteMaterial(const std::string& path, Container container, SL::BitDepthCode format,
                   double rate, int channels, std::int64_t frames, unsigned seed) {
    const std::vector<double> x = Material(frames, channels, format, seed);
    if (IsFloat(format)) {
        convert_test::WriteSoundFile(path, container, format, rate, channels, {}, x);
        return;
    }
    std::vector<std::int64_t> ints;
    ints.reserve(x.size());
    for (double v : x) {
        // One code below the symmetric range where the material asks for it.
        if (v < -1.0) {
            const std::int64_t full = convert_test::Quantize(format, -1.0);
            ints.push_back(format == SL::INTEGER8 ? 0 : full - 1);
        } else {
            ints.push_back(convert_test::Quantize(format, v));
        }
    }
    convert_test::WriteSoundFile(path, container, format, rate, channels, ints, {});
}

struct CRun {
    SL::CSampleFileConverter::Computation computation;
    int threads;
};

int ConvertWith(const CRun& run, const std::string& from, const std::string& to,
                const SL::CWaveFileFormat& kind, SL::BitDepthCode format, int mode = 0,
                GT::IProgress* progress = nullptr) {
    SL::CSampleFileConverter converter(kind, SL::CBitDepth(format), 44100.0, mode, kBlock,
                                       mode == 1 ? 65 : kOverlap, progress);
    converter.SetComputation(run.computation);
    converter.SetThreadCount(run.threads);
    return converter.Convert(from, to, boost::make_shared<SL::CFileSampleBufferFactory>(), false);
}

const CRun kReference{SL::CSampleFileConverter::REFERENCE, 1};
const CRun kFastRuns[] = {{SL::CSampleFileConverter::FAST, 1}, {SL::CSampleFileConverter::FAST, 3}};

// Converts with the reference and with each fast run; the files must match.
void ExpectSameOutput(CTempDir& dir, const std::string& in, const SL::CWaveFileFormat& kind,
                      SL::BitDepthCode format, int mode = 0) {
    const std::string expected = dir.File("reference");
    ASSERT_EQ(ConvertWith(kReference, in, expected, kind, format, mode), 0);
    const std::vector<unsigned char> want = ReadFileBytes(expected);
    ASSERT_GT(want.size(), 44u);
    for (const CRun& run : kFastRuns) {
        SCOPED_TRACE(::testing::Message() << "threads " << run.threads);
        const std::string actual = dir.File("fast");
        ASSERT_EQ(ConvertWith(run, in, actual, kind, format, mode), 0);
        const std::vector<unsigned char> got = ReadFileBytes(actual);
        ASSERT_EQ(got.size(), want.size());
        std::size_t first = 0;
        while (first < got.size() && got[first] == want[first])
            ++first;
        EXPECT_EQ(first, got.size()) << "first differing byte";
    }
}

class FastEqualsReference : public ::testing::TestWithParam<double> {};

// Every source format and container, mono and stereo, ending just before, at
// and just after the first block join, into the import's 16-bit WAV.
TEST_P(FastEqualsReference, EverySourceFormatLayoutAndLength) {
    const double rate = GetParam();
    CTempDir dir;
    unsigned seed = 1;
    for (const convert_test::CSourceFormat& source : convert_test::SourceFormats()) {
        for (int channels : {1, 2}) {
            for (std::int64_t frames : {kBlock - 1, kBlock, kBlock + 1}) {
                SCOPED_TRACE(::testing::Message() << source.name << ", " << channels
                                                  << " channels, " << frames << " frames");
                const std::string in = dir.File("in");
                WriteMaterial(in, source.container, source.format, rate, channels, frames, seed++);
                ExpectSameOutput(dir, in, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16);
            }
        }
    }
}

std::string RateName(const ::testing::TestParamInfo<double>& info) {
    std::ostringstream name;
    name << "Rate" << static_cast<long long>(info.param);
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(Rates, FastEqualsReference,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0,
                                           48000.0, 88200.0, 96000.0, 192000.0, 44101.0),
                         RateName);

// Every target format of both containers, from rates that take each of the
// resampler's roads (phase table, exact, whole positions, equal rates), over
// several blocks.
TEST(FastEqualsReferenceTargets, EveryTargetFormat) {
    CTempDir dir;
    unsigned seed = 100;
    for (double rate : {48000.0, 32000.0, 44101.0, 88200.0, 44100.0}) {
        const std::string in = dir.File("in.wav");
        WriteMaterial(in, Container::Wav, SL::INTEGER24, rate, 2,
                      static_cast<std::int64_t>(2.5 * kBlock), seed++);
        for (const convert_test::CTargetFormat& t : convert_test::TargetFormats()) {
            SCOPED_TRACE(::testing::Message()
                         << "rate " << rate << " target " << std::hex << t.format);
            ExpectSameOutput(dir, in, *t.kind, t.format);
        }
    }
}

// The Kaiser FIR mode and the mode without a low-pass.
TEST(FastEqualsReferenceTargets, OtherFilterModes) {
    CTempDir dir;
    unsigned seed = 200;
    for (int mode : {1, 2}) {
        for (double rate : {48000.0, 96000.0, 32000.0}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " rate " << rate);
            const std::string in = dir.File("in.wav");
            WriteMaterial(in, Container::Wav, SL::FLOAT32, rate, 2,
                          static_cast<std::int64_t>(2.5 * kBlock), seed++);
            ExpectSameOutput(dir, in, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16, mode);
        }
    }
}

// Long enough for the accumulated position to drift: 5 minutes at 192 kHz in
// frames, mono, so that the block starts lie far from whole numbers.
TEST(FastEqualsReferenceTargets, LongSourceAtHighRate) {
    CTempDir dir;
    const std::string in = dir.File("in.wav");
    WriteMaterial(in, Container::Wav, SL::INTEGER16, 192000, 1, 40 * kBlock + 123, 300);
    ExpectSameOutput(dir, in, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16);
}

// The buffer-level entry refuses what Convert refuses: a transform length
// that is not a power of two (the plain transform would write past its vector),
// and takes the rest alike in both computations.
TEST(FastEqualsReferenceTargets, BufferEntry) {
    CTempDir dir;
    const std::string in = dir.File("in.wav");
    WriteMaterial(in, Container::Wav, SL::INTEGER16, 48000, 1, 9000, 500);
    for (int block : {3000, 4096 - 200}) {
        std::vector<std::vector<unsigned char>> outputs;
        for (const CRun& run : {kReference, kFastRuns[0], kFastRuns[1]}) {
            SCOPED_TRACE(::testing::Message() << "block " << block << " threads " << run.threads);
            const std::string out = dir.File("out.wav");
            const auto factory = boost::make_shared<SL::CFileSampleBufferFactory>();
            {
                const boost::shared_ptr<SL::ISampleBuffer> source = factory->OpenInputBuffer(in);
                ASSERT_TRUE(source);
                const boost::shared_ptr<SL::ISampleBuffer> target = factory->CreateOutputBuffer(
                    SL::CSampleAttribute(SL::CBitDepth::INTEGER16, 44100.0, 1, 0, 1), out,
                    SL::CWaveFileFormat::WINWAVE);
                ASSERT_TRUE(target);
                SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE,
                                                   SL::CBitDepth::INTEGER16, 44100.0, 0, block, 100,
                                                   nullptr);
                converter.SetComputation(run.computation);
                converter.SetThreadCount(run.threads);
                // 3200 points are refused; 4096 are converted.
                ASSERT_EQ(converter.ConvertBuffers(source.get(), target.get()),
                          block == 3000 ? 3 : 0);
            }
            outputs.push_back(ReadFileBytes(out));
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
    }
}

// The progress protocol is the reference's, cancelled or not, one thread or
// several: a cancellation at the second block's query ends with 2 after one
// Step, and no file is left.
TEST(FastEqualsReferenceTargets, ProgressAndCancellation) {
    CTempDir dir;
    const std::string in = dir.File("in.wav");
    WriteMaterial(in, Container::Wav, SL::INTEGER24, 48000, 2, 4 * kBlock + 5, 400);
    for (int cancelAt : {1 << 30, 1, 2, 3, 5, 6}) {
        std::vector<std::string> logs;
        std::vector<int> results;
        for (const CRun& run :
             {kReference, kFastRuns[0], kFastRuns[1], CRun{kFastRuns[1].computation, 8}}) {
            SCOPED_TRACE(::testing::Message()
                         << "cancel at " << cancelAt << ", threads " << run.threads);
            const std::string out = dir.File("out.wav");
            std::remove(out.c_str());
            CRecordingProgress progress;
            progress.cancelAt = cancelAt;
            results.push_back(ConvertWith(run, in, out, SL::CWaveFileFormat::WINWAVE, SL::INTEGER16,
                                          0, &progress));
            logs.push_back(progress.log.str());
            EXPECT_EQ(convert_test::Exists(out), results.back() == 0);
            EXPECT_EQ(logs.back(), logs.front());
            EXPECT_EQ(results.back(), results.front());
        }
        EXPECT_EQ(results.front(), cancelAt == 1 << 30 ? 0 : 2) << logs.front();
    }
}

}  // namespace
