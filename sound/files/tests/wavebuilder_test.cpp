// Waves built from chunk trees: formats, frames, pans, keys, loops and names,
// for trees read header-only and with their sample bytes.
#include "sound/files/WaveBuilder.h"

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sound/files/tests/wavebuilder_support.h"
#include "sound/model/Channel.h"
#include "sound/model/Loop.h"

namespace {

using namespace wavebuilder_test;
using SL::CBitDepth;
using SL::CLoopMode;

// Expected shape of a wave's loop, as ExpectLoop compares it. Positions are doubles because they
// may be -1 (the frame before frame 0), may carry a fraction of a frame and may exceed the signed
// 32-bit range.
struct CLoopExpect {
    CLoopMode mode;
    double p0, p2, p3;
};

// The same layout through both builders, as FLOAT64 waves.
std::vector<std::unique_ptr<SL::IWave>> BuildBoth(const CRiffTree& riff, const CAiffTree& aiff) {
    // Index 0 is the WAV result and index 1 the AIFF one. A builder that returns nothing leaves a
    // null entry, so callers must assert on each element before using it.
    std::vector<std::unique_ptr<SL::IWave>> waves;
    waves.push_back(SL::BuildWaveFromRiffWave(riff.dto, CBitDepth::FLOAT64));
    waves.push_back(SL::BuildWaveFromAiff(aiff.dto, CBitDepth::FLOAT64));
    return waves;
}

// The fatal assertion in here returns from this helper only, so a caller carries on after a
// missing loop. The mode is compared exactly and the positions to within a few units in the last
// place.
void ExpectLoop(const SL::IWave& wave, const CLoopExpect& e) {
    const SL::ILoop* loop = wave.GetLoopPtr();
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetLoopMode(), e.mode);
    EXPECT_DOUBLE_EQ(loop->GetP0(), e.p0);
    EXPECT_DOUBLE_EQ(loop->GetP2(), e.p2);
    EXPECT_DOUBLE_EQ(loop->GetP3(), e.p3);
    // No case expects an extra value, so zero is checked here once instead of being carried in
    // CLoopExpect.
    EXPECT_EQ(loop->GetExtra(), 0.0);
}

TEST(WaveBuilder, HeaderOnlyStereoWavCarriesEverythingButSamples) {
    // 1000 bytes at 2 channels of 2 bytes make 4 bytes a frame, so 250 frames. The whole-wave loop
    // therefore ends at frame 249, the last one.
    CRiffTree tree(false, 1, 2, 44100, 16, 1000);
    auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->GetBitDepth(), CBitDepth::FLOAT64);
    EXPECT_EQ(wave->GetOriginalBitDepth(), CBitDepth::INTEGER16);
    EXPECT_EQ(wave->GetWaveFormat(), SL::CWaveFormat::WAVE);
    ASSERT_EQ(ChannelCount(*wave), 2);
    const double pans[] = {-1.0, 1.0};
    for (int i = 0; i < 2; ++i) {
        const auto& channel = wave->GetChannelsPtr()->at(i);
        ASSERT_TRUE(channel);
        // A null channel has no samples but still reports the counted range, so range checks work
        // on header-only waves too.
        EXPECT_TRUE(channel->IsNull());
        EXPECT_EQ(channel->GetRange(), (SL::CLocationRange{0, 250}));
        EXPECT_EQ(channel->GetPan(), pans[i]);
    }
    EXPECT_EQ(wave->GetRange(), (SL::CLocationRange{0, 250}));
    EXPECT_EQ(wave->GetSampleRate(), 44100.0);
    // With no sampler chunk in the tree, all three keys fall back to 60.
    EXPECT_EQ(wave->GetKey1(), 60.0);
    EXPECT_EQ(wave->GetKey2(), 60.0);
    EXPECT_EQ(wave->GetKey3(), 60.0);
    ExpectLoop(*wave, {CLoopMode::ONE_SHOT, 0.0, 0.0, 249.0});
    EXPECT_EQ(wave->GetName(), "");
    // No sample memory at all: only the counted range.
    EXPECT_EQ(tree.data->GetSize(), 1000);
}

TEST(WaveBuilder, KeptBytesFillTheChannelsDeinterleaved) {
    // Two frames of little-endian 16-bit stereo: L = 16384, -32767; R = -8192, 8192.
    CRiffTree riff(true, 1, 2, 48000, 16, 0);
    *riff.data->GetData() = {0x00, 0x40, 0x00, 0xE0, 0x01, 0x80, 0x00, 0x20};
    // The same tree is built from twice below, first as 16-bit and then as FLOAT64. The copy lets
    // the end of the test prove that neither build swapped or converted the bytes in place.
    const auto bytesBefore = *riff.data->GetData();
    // The same frames big-endian in AIFF.
    CAiffTree aiff(true, 2, 48000.0, 16, 0);
    *aiff.ssnd->GetData() = {0x40, 0x00, 0xE0, 0x00, 0x80, 0x01, 0x20, 0x00};

    // The expected numbers are shared by both passes, so a byte order mix-up in either builder
    // shows at once. For example 0x4000 is 16384 in the right order but 0x0040, or 64, in the
    // wrong one.
    for (const bool isAiff : {false, true}) {
        SCOPED_TRACE(isAiff ? "AIFF" : "WAV");
        // The target NONE keeps the file's own sample format, which is why the result is expected
        // to be INTEGER16.
        auto wave = isAiff ? SL::BuildWaveFromAiff(aiff.dto, CBitDepth::NONE)
                           : SL::BuildWaveFromRiffWave(riff.dto, CBitDepth::NONE);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->GetBitDepth(), CBitDepth::INTEGER16);
        ASSERT_EQ(ChannelCount(*wave), 2);
        // The cast succeeds only if the channel really holds 16-bit samples, so it checks the
        // stored type as well as giving access to the values.
        auto left =
            boost::dynamic_pointer_cast<SL::CChannel<SL::INTEGER16>>(wave->GetChannelsPtr()->at(0));
        auto right =
            boost::dynamic_pointer_cast<SL::CChannel<SL::INTEGER16>>(wave->GetChannelsPtr()->at(1));
        ASSERT_TRUE(left && right);
        EXPECT_EQ(std::vector<short>(left->begin(), left->end()),
                  (std::vector<short>{16384, -32767}));
        EXPECT_EQ(std::vector<short>(right->begin(), right->end()),
                  (std::vector<short>{-8192, 8192}));
        // The level is the peak magnitude over a full scale of 32767. The left peak is 32767,
        // giving 1.0, and the right peak is 8192, giving about 0.25001, hence the tolerance.
        EXPECT_NEAR(left->GetLevel(), 1.0, 1e-4);
        EXPECT_NEAR(right->GetLevel(), 0.25, 1e-4);
        EXPECT_EQ(left->GetPan(), -1.0);
        EXPECT_EQ(right->GetPan(), 1.0);
        ExpectLoop(*wave, {CLoopMode::ONE_SHOT, 0.0, 0.0, 1.0});

        // Converted on the way in when a format is asked for.
        auto asDouble = isAiff ? SL::BuildWaveFromAiff(aiff.dto, CBitDepth::FLOAT64)
                               : SL::BuildWaveFromRiffWave(riff.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(asDouble);
        auto l64 = boost::dynamic_pointer_cast<SL::CChannel<SL::FLOAT64>>(
            asDouble->GetChannelsPtr()->at(0));
        ASSERT_TRUE(l64);
        ASSERT_EQ(l64->size(), 2u);
        // Conversion to floating point divides by 32767, not 32768. That makes -32767 come out as
        // exactly -1.0 in the next frame, so that one is compared without a tolerance.
        EXPECT_NEAR((*l64)[0], 16384.0 / 32767.0, 1e-12);
        EXPECT_EQ((*l64)[1], -1.0);
    }
    EXPECT_EQ(*riff.data->GetData(), bytesBefore);
}

// Each layout read both ways: the same frames, the original format kept.
TEST(WaveBuilder, SampleLayoutsGiveTheirFormatOrNothing) {
    // 1200 divides evenly by every stereo frame size used here (2, 4, 6, 8 and 16 bytes), so the
    // frame counts have no remainder. Rounding down is covered by a separate test.
    constexpr int kBytes = 1200;
    // Bit counts must match a supported width exactly and are not rounded up to whole bytes: 12
    // bits would fit in two bytes yet gives no wave. Eight-bit samples are unsigned in WAV and
    // signed in AIFF, hence INTEGER8 against INTEGER8S. Tag 1 takes the integer widths and tag 3
    // the floating-point ones, so tag 3 with 16 bits is refused.
    struct Case {
        bool aiff;
        int tag;  // WAV only
        int bits;
        std::uint32_t originalCode;  // 0: no wave
        int frames;                  // stereo, kBytes of samples
    } cases[] = {
        {false, 1, 8, SL::INTEGER8, 600},
        {false, 1, 16, SL::INTEGER16, 300},
        {false, 1, 24, SL::INTEGER24, 200},
        {false, 1, 32, SL::INTEGER32, 150},
        {false, 3, 32, SL::FLOAT32, 150},
        {false, 3, 64, SL::FLOAT64, 75},
        {false, 3, 16, 0, 0},
        {false, 1, 12, 0, 0},
        {false, 1, 0, 0, 0},
        {false, 1, 64, 0, 0},
        {true, 0, 8, SL::INTEGER8S, 600},
        {true, 0, 16, SL::INTEGER16, 300},
        {true, 0, 24, SL::INTEGER24, 200},
        {true, 0, 32, SL::INTEGER32, 150},
        {true, 0, 12, 0, 0},
        {true, 0, 20, 0, 0},
        {true, 0, -16, 0, 0},
        {true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Whether a layout is accepted, and how many frames it has, must not depend on the sample
        // bytes being kept. An importer may read the header first and the samples later.
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.aiff ? "AIFF" : "WAV") + " tag " + std::to_string(c.tag) +
                         " bits " + std::to_string(c.bits) + (keep ? " kept" : " header-only"));
            std::unique_ptr<SL::IWave> wave;
            if (c.aiff) {
                CAiffTree tree(keep, 2, 44100.0, c.bits, kBytes);
                wave = SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64);
            } else {
                CRiffTree tree(keep, c.tag, 2, 44100, c.bits, kBytes);
                wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
            }
            // A refused layout has nothing more to inspect, and going on would dereference a null
            // wave.
            if (c.originalCode == 0) {
                EXPECT_FALSE(wave);
                continue;
            }
            ASSERT_TRUE(wave);
            // The original format records what the file held, while the bit depth is that of the
            // wave built. Here the target is FLOAT64 throughout, so the two differ for all layouts
            // but the 64-bit float one.
            EXPECT_EQ(wave->GetOriginalBitDepth(), CBitDepth(c.originalCode));
            EXPECT_EQ(wave->GetBitDepth(), CBitDepth::FLOAT64);
            EXPECT_EQ(wave->GetRange(), (SL::CLocationRange{0, c.frames}));
            EXPECT_EQ(ChannelCount(*wave), 2);
            // Samples are present exactly when the tree kept its bytes. This is the one result
            // that differs between the two passes.
            EXPECT_EQ(wave->GetChannelsPtr()->at(0)->IsNull(), !keep);
        }
    }
}

// Compressed and extensible files: a header-only load describes them with the
// frames "fact" counts and no sample format; a load that keeps the bytes,
// which would need their samples, gives nothing.
TEST(WaveBuilder, CodedFormatsAreDescribedOnlyHeaderOnly) {
    // The fact length is held in 64 bits so that -1 can mean "no fact chunk" and still be distinct
    // from 0xFFFFFFFF, which is a legal unsigned 32-bit count.
    constexpr std::int64_t kNoFact = -1;
    // A missing fact chunk counts as 0 frames, and a count above the signed 32-bit maximum is
    // clamped to it: 0xFFFFFFFF becomes 2147483647. Zero channels or a zero rate refuse the wave
    // even header-only.
    struct Case {
        int tag;
        int channels;
        std::uint32_t rate;
        std::int64_t factLength;
        int frames;  // -1: no wave even header-only
    } cases[] = {
        {2, 2, 44100, 5000, 5000},
        {0x11, 1, 22050, 0, 0},
        {0xFFFE, 2, 48000, kNoFact, 0},
        {0, 1, 8000, 123, 123},
        {2, 1, 44100, 0xFFFFFFFF, std::numeric_limits<std::int32_t>::max()},
        {2, 0, 44100, 5000, -1},
        {2, 2, 0, 5000, -1},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE("tag " + std::to_string(c.tag) + " fact " + std::to_string(c.factLength) +
                         (keep ? " kept" : " header-only"));
            // The 4 bits and 100 data bytes are the same for every case, while the expected frames
            // vary from 0 upwards. This shows that the count for a coded file is not derived from
            // the data size.
            CRiffTree tree(keep, c.tag, c.channels, c.rate, 4, 100);
            if (c.factLength != kNoFact) {
                auto fact = boost::make_shared<W::CFactChunk>();
                fact->sampleLength = static_cast<std::uint32_t>(c.factLength);
                // The chunk lands after the data chunk, so the builder has to find it by its code
                // and not by its place in the tree.
                tree.dto.push_back(fact);
            }
            const auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
            // Coded samples are not decoded, so a tree that kept its bytes is refused outright
            // rather than given silent or empty channels.
            if (keep || c.frames < 0) {
                EXPECT_FALSE(wave);
                continue;
            }
            ASSERT_TRUE(wave);
            // The original format is NONE because no sample format describes coded data, yet the
            // wave built still has the requested FLOAT64 type.
            EXPECT_EQ(wave->GetOriginalBitDepth(), CBitDepth::NONE);
            EXPECT_EQ(wave->GetBitDepth(), CBitDepth::FLOAT64);
            EXPECT_EQ(wave->GetRange(), (SL::CLocationRange{0, c.frames}));
            ASSERT_EQ(ChannelCount(*wave), c.channels);
            EXPECT_TRUE(wave->GetChannelsPtr()->at(0)->IsNull());
            EXPECT_EQ(wave->GetChannelsPtr()->at(0)->GetPan(), c.channels == 2 ? -1.0 : 0.0);
            EXPECT_EQ(wave->GetSampleRate(), static_cast<double>(c.rate));
            // A wave of 0 frames ends its loop at -1, and the clamped count ends it at 2147483646.
            // Subtracting in double keeps both exact.
            EXPECT_EQ(wave->GetLoopPtr()->GetP3(), c.frames - 1.0);
        }
    }
    // The target NONE keeps the file's format, which is none: the wave is FLOAT64.
    CRiffTree tree(false, 2, 1, 44100, 4, 100);
    const auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::NONE);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->GetBitDepth(), CBitDepth::FLOAT64);
}

// Targets that are no plain sample type for a wave, COMPLEX32 and POINT64, fall back to FLOAT64
// instead of failing.
TEST(WaveBuilder, TargetFormatChoosesTheWaveInstance) {
    struct Case {
        CBitDepth target;
        CBitDepth expected;
    } cases[] = {
        {CBitDepth::NONE, CBitDepth::INTEGER24},      {CBitDepth::INTEGER8S, CBitDepth::INTEGER8S},
        {CBitDepth::INTEGER8, CBitDepth::INTEGER8},   {CBitDepth::INTEGER16, CBitDepth::INTEGER16},
        {CBitDepth::INTEGER32, CBitDepth::INTEGER32}, {CBitDepth::FLOAT32, CBitDepth::FLOAT32},
        {CBitDepth::FLOAT64, CBitDepth::FLOAT64},     {CBitDepth::COMPLEX32, CBitDepth::FLOAT64},
        {CBitDepth::POINT64, CBitDepth::FLOAT64},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(c.target.GetCode()) + (keep ? " kept" : " header-only"));
            // The source is 24-bit mono, so 30 bytes give 10 frames, and none of the explicit
            // targets equals the source format. Only NONE is expected to yield INTEGER24.
            CRiffTree tree(keep, 1, 1, 44100, 24, 30);
            auto wave = SL::BuildWaveFromRiffWave(tree.dto, c.target);
            ASSERT_TRUE(wave);
            EXPECT_EQ(wave->GetBitDepth(), c.expected);
            EXPECT_EQ(wave->GetOriginalBitDepth(), CBitDepth::INTEGER24);
            // The frame count comes from the source layout, 3 bytes a frame, and must not change
            // with the width of the target samples.
            EXPECT_EQ(wave->GetRange().end, 10);
        }
    }
}

// Trees that cannot describe playable audio: nothing is built.
TEST(WaveBuilder, UnusableTreesGiveNoWave) {
    // Special values for the AIFF sample rate, which is a double. The WAV rate is an unsigned
    // integer, so zero is its only unusable value here.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "header-only");
        {
            CRiffTree tree(keep, 1, 2, 44100, 16, 100);
            // CRiffTree adds the format chunk first and the data chunk last, and the erase here
            // and the pop below rely on that order.
            tree.dto.erase(tree.dto.begin());  // no "fmt "
            EXPECT_FALSE(SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64));
        }
        {
            CRiffTree tree(keep, 1, 2, 44100, 16, 100);
            tree.dto.pop_back();  // no "data"
            EXPECT_FALSE(SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64));
        }
        {
            // A chunk of another class under the code counts as missing.
            CRiffTree tree(keep, 1, 2, 44100, 16, 100);
            // The replacement carries the format chunk's code but is a plain data chunk. The
            // builder has to check the class as well as the code, or it would read format fields
            // from an object that has none.
            tree.dto[0] = boost::make_shared<SL::CIffDataChunk>(1, SL::ChunkCodes::Fmt(), keep);
            EXPECT_FALSE(SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64));
        }
        {
            // With no channels the block size is also 0, so the builder must refuse the tree
            // before it divides the data size by a frame size.
            CRiffTree noChannels(keep, 1, 0, 44100, 16, 100);
            EXPECT_FALSE(SL::BuildWaveFromRiffWave(noChannels.dto, CBitDepth::FLOAT64));
            CRiffTree noRate(keep, 1, 2, 0, 16, 100);
            EXPECT_FALSE(SL::BuildWaveFromRiffWave(noRate.dto, CBitDepth::FLOAT64));
        }
        {
            CAiffTree tree(keep, 2, 44100.0, 16, 100);
            // CAiffTree uses the same order, common chunk first and sound data last.
            tree.dto.erase(tree.dto.begin());  // no "COMM"
            EXPECT_FALSE(SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64));
            CAiffTree noSound(keep, 2, 44100.0, 16, 100);
            noSound.dto.pop_back();
            EXPECT_FALSE(SL::BuildWaveFromAiff(noSound.dto, CBitDepth::FLOAT64));
        }
        // The AIFF channel count is a signed 16-bit field, so it can be negative. -32768 is its
        // lowest value and the one whose negation does not fit back in 16 bits.
        for (const int channels : {0, -1, -32768}) {
            SCOPED_TRACE(channels);
            CAiffTree tree(keep, channels, 44100.0, 16, 100);
            EXPECT_FALSE(SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64));
        }
        // NaN compares false with everything, so a test for "rate <= 0" alone would let it
        // through, and positive infinity would pass as well. The rate must be both finite and
        // above zero.
        for (const double rate : {0.0, -44100.0, nan, inf, -inf}) {
            SCOPED_TRACE(rate);
            CAiffTree tree(keep, 2, rate, 16, 100);
            EXPECT_FALSE(SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64));
        }
    }
}

// A trailing partial frame is dropped: 1003 bytes at 4 a frame give 250 frames with 3 bytes left
// over, and 20 bytes at 9 a frame give 2 with 2 left over. Too few bytes for one frame, or none at
// all, still give a valid wave of 0 frames.
TEST(WaveBuilder, FramesAreWholeAndAnEmptyWaveEndsItsLoopBeforeFrame0) {
    struct Case {
        int channels, bits, bytes, frames;
    } cases[] = {
        {2, 16, 1003, 250}, {2, 16, 3, 0}, {2, 16, 0, 0},
        {3, 24, 20, 2},     {1, 8, 7, 7},  {2, 32, 15, 1},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bytes) + " bytes" + (keep ? " kept" : " header-only"));
            CRiffTree riff(keep, 1, c.channels, 44100, c.bits, c.bytes);
            CAiffTree aiff(keep, c.channels, 44100.0, c.bits, c.bytes);
            // Both trees have the same channels, bits and bytes, so one set of expectations serves
            // both builders.
            for (const auto& owner : BuildBoth(riff, aiff)) {
                ASSERT_TRUE(owner);
                EXPECT_EQ(ChannelCount(*owner), c.channels);
                EXPECT_EQ(owner->GetRange(), (SL::CLocationRange{0, c.frames}));
                // For an empty wave this is -1, one before the first frame, so the end still means
                // "last frame included".
                EXPECT_EQ(owner->GetLoopPtr()->GetP3(), c.frames - 1.0);
            }
        }
    }
}

// Left and right are assigned only for exactly two channels. Mono and larger layouts stay centred
// at 0, and the first two channels of a larger layout get no special treatment.
TEST(WaveBuilder, OnlyTwoChannelsArePlacedLeftAndRight) {
    for (const int channels : {1, 2, 3, 6}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + (keep ? " kept" : " header-only"));
            // 120 bytes of 16-bit samples divide evenly for 1, 2, 3 and 6 channels, giving 60, 30,
            // 20 and 10 frames.
            CRiffTree riff(keep, 1, channels, 44100, 16, 120);
            CAiffTree aiff(keep, channels, 44100.0, 16, 120);
            for (const auto& wave : BuildBoth(riff, aiff)) {
                ASSERT_TRUE(wave);
                ASSERT_EQ(ChannelCount(*wave), channels);
                for (int i = 0; i < channels; ++i) {
                    const double expected = channels == 2 ? (i == 0 ? -1.0 : 1.0) : 0.0;
                    EXPECT_EQ(wave->GetChannelsPtr()->at(i)->GetPan(), expected) << "channel " << i;
                }
            }
        }
    }
}

// The two formats tune in opposite directions. A WAV sampler's fraction is subtracted from its
// note, while an AIFF instrument's detune, in hundredths of a semitone, is added to its base note.
TEST(WaveBuilder, KeysComeFromTheSamplerOrInstrument) {
    {
        CRiffTree tree(false, 1, 1, 44100, 16, 100);
        auto smpl = tree.AddSampler();
        smpl->midiUnityNote = 60;
        // This is half the unsigned 32-bit range. The fraction is divided by 4294967295, not
        // 4294967296, so it is slightly more than 0.5 and the key lands just below 59.5. The exact
        // comparisons below pin down that divisor.
        smpl->midiPitchFraction = 2147483648u;
        auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->GetKey1(), 59.499999999883585);
        EXPECT_EQ(wave->GetKey2(), 59.499999999883585);
        EXPECT_EQ(wave->GetKey3(), 59.499999999883585);
        // A sampler chunk without loops leaves the whole-wave loop.
        ExpectLoop(*wave, {CLoopMode::ONE_SHOT, 0.0, 0.0, 49.0});
    }
    {
        CRiffTree tree(false, 1, 1, 44100, 16, 100);
        auto smpl = tree.AddSampler();
        smpl->midiUnityNote = 0xFFFFFFFFu;  // unsigned all the way
        smpl->midiPitchFraction = 0xFFFFFFFFu;
        auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        // 4294967295 minus a full fraction of 1. Reading either field as signed would give a small
        // or negative key instead.
        EXPECT_EQ(wave->GetKey1(), 4294967294.0);
    }
    // The cases reach the ends of the signed 8-bit fields. For instance 60 with -50 gives 60 - 0.5
    // = 59.5, and 0 with -128 gives -1.28, so keys below 0 are kept, not clamped.
    struct Case {
        int baseNote, detune;
        double key;
    } cases[] = {{60, -50, 59.5}, {-128, 0, -128.0}, {127, 50, 127.5}, {0, -128, -1.28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseNote);
        CAiffTree tree(false, 1, 44100.0, 16, 100);
        // Only the key fields matter here: play mode 0 asks for no loop, and without a marker
        // chunk the two identifiers have nothing to refer to.
        auto inst = tree.AddInstrument(0, 0, 0);
        inst->baseNote = static_cast<std::int8_t>(c.baseNote);
        inst->detune = static_cast<std::int8_t>(c.detune);
        auto wave = SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        EXPECT_DOUBLE_EQ(wave->GetKey1(), c.key);
        EXPECT_DOUBLE_EQ(wave->GetKey2(), c.key);
        EXPECT_DOUBLE_EQ(wave->GetKey3(), c.key);
    }
}

// In FWD mode P2 is the frame before the loop start, so start 100 gives 99, while the other modes
// keep the start itself. P0 is normally 0 but may not exceed P2, so it follows P2 down to -1. The
// fraction is added to the end only: half the range turns 199 into just over 199.5.
TEST(WaveBuilder, FirstSamplerLoopSetsModeAndPositions) {
    // Type and play count choose the mode together. A count of 1 makes a one-shot, reversed for
    // type 2. Other counts loop types 0 and 1, but type 2 loops only for a count of 0, and an
    // unknown type is a one-shot.
    struct Case {
        std::uint32_t type, playCount, start, end, fraction;
        CLoopExpect expect;
    } cases[] = {
        {0, 0, 100, 199, 0, {CLoopMode::FWD, 0.0, 99.0, 199.0}},
        {0, 1, 100, 199, 0, {CLoopMode::ONE_SHOT, 0.0, 100.0, 199.0}},
        {0, 3, 100, 199, 0, {CLoopMode::FWD, 0.0, 99.0, 199.0}},
        {1, 0, 100, 199, 0, {CLoopMode::ALT_PLUS_PLUS, 0.0, 100.0, 199.0}},
        {1, 1, 100, 199, 0, {CLoopMode::ONE_SHOT, 0.0, 100.0, 199.0}},
        {2, 0, 100, 199, 0, {CLoopMode::FWD_R, 0.0, 100.0, 199.0}},
        {2, 1, 100, 199, 0, {CLoopMode::ONE_SHOT_R, 0.0, 100.0, 199.0}},
        {2, 5, 100, 199, 0, {CLoopMode::ONE_SHOT, 0.0, 100.0, 199.0}},
        {7, 0, 100, 199, 0, {CLoopMode::ONE_SHOT, 0.0, 100.0, 199.0}},
        {0, 0, 100, 199, 2147483648u, {CLoopMode::FWD, 0.0, 99.0, 199.50000000011642}},
        // A forward loop from frame 0 keeps "the frame before" as -1, not a wrapped 32-bit value.
        {0, 0, 0, 50, 0, {CLoopMode::FWD, -1.0, -1.0, 50.0}},
        {1,
         0,
         0xFFFFFFFFu,
         0xFFFFFFFFu,
         0,
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 4294967295.0, 4294967295.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " count " + std::to_string(c.playCount) +
                     " start " + std::to_string(c.start));
        // 4000 bytes of 16-bit stereo make 1000 frames. The case with positions at 0xFFFFFFFF
        // shows that loop positions are not clamped to the wave's length.
        CRiffTree tree(false, 1, 2, 44100, 16, 4000);
        auto smpl = tree.AddSampler();
        W::CSamplerChunk::CLoop first;
        first.type = c.type;
        first.playCount = c.playCount;
        first.start = c.start;
        first.end = c.end;
        first.fraction = c.fraction;
        // Its type and positions match none of the cases, so taking the last loop instead of the
        // first would fail the comparison.
        W::CSamplerChunk::CLoop later;  // ignored
        later.type = 1;
        later.start = 5;
        later.end = 6;
        smpl->loops = {first, later};
        smpl->loopCount = 2;
        auto wave = SL::BuildWaveFromRiffWave(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        ExpectLoop(*wave, c.expect);
    }
}

// A marker sits before the frame it names, so the end marker at 2000 makes frame 1999 the last one
// in the loop. The start marker gives its own position, less 1 for FWD as with sampler loops: 1000
// becomes 999.
TEST(WaveBuilder, SustainLoopTakesItsPositionsFromMarkers) {
    using Markers = std::vector<std::pair<int, std::uint32_t>>;
    // Play mode 1 is FWD, 2 is ALT_PLUS_PLUS and anything else ONE_SHOT, but positions are taken
    // from the markers in every mode. Identifiers are matched, not list order. An end with no
    // marker of its own keeps its whole-wave default. If both ends name one marker it serves as
    // the start, and the end stays at 4999.
    struct Case {
        const char* name;
        bool inst;
        std::int16_t playMode;
        std::uint16_t begin, end;
        Markers markers;  // empty: no "MARK"
        CLoopExpect expect;
    } cases[] = {
        {"forward", true, 1, 1, 2, {{1, 1000}, {2, 2000}}, {CLoopMode::FWD, 0.0, 999.0, 1999.0}},
        {"alternating",
         true,
         2,
         1,
         2,
         {{1, 1000}, {2, 2000}},
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 1000.0, 1999.0}},
        {"no loop still places markers",
         true,
         0,
         1,
         2,
         {{1, 1000}, {2, 2000}},
         {CLoopMode::ONE_SHOT, 0.0, 1000.0, 1999.0}},
        {"unknown play mode",
         true,
         9,
         1,
         2,
         {{2, 2000}, {1, 1000}},
         {CLoopMode::ONE_SHOT, 0.0, 1000.0, 1999.0}},
        {"markers without instrument",
         false,
         1,
         1,
         2,
         {{1, 1000}, {2, 2000}},
         {CLoopMode::ONE_SHOT, 0.0, 0.0, 4999.0}},
        {"instrument without markers",
         true,
         2,
         1,
         2,
         {},
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 0.0, 4999.0}},
        {"one marker for both ends sets only the start",
         true,
         1,
         3,
         3,
         {{3, 10}},
         {CLoopMode::FWD, 0.0, 9.0, 4999.0}},
        {"repeated identifier: last wins",
         true,
         2,
         1,
         2,
         {{1, 10}, {2, 20}, {1, 30}, {2, 40}},
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 30.0, 39.0}},
        {"unrelated markers ignored",
         true,
         2,
         1,
         2,
         {{5, 10}, {1, 100}, {6, 20}, {2, 200}},
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 100.0, 199.0}},
        {"forward from frame 0 and end at 0",
         true,
         1,
         1,
         2,
         {{1, 0}, {2, 0}},
         {CLoopMode::FWD, -1.0, -1.0, -1.0}},
        {"negative identifiers match by their 16 bits",
         true,
         2,
         0xFFFF,
         0x8000,
         {{-1, 7}, {-32768, 8}},
         {CLoopMode::ALT_PLUS_PLUS, 0.0, 7.0, 7.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10000 bytes of 16-bit mono make 5000 frames, so an expected P3 of 4999 means that the
        // end was left at the whole-wave default.
        CAiffTree tree(false, 1, 44100.0, 16, 10000);
        if (c.inst)
            tree.AddInstrument(c.playMode, c.begin, c.end);
        // An empty list leaves the marker chunk out of the tree altogether, rather than adding one
        // that holds no markers.
        if (!c.markers.empty())
            tree.AddMarkers(c.markers);
        auto wave = SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        ExpectLoop(*wave, c.expect);
    }
}

// All the text chunks share one class, so only the chunk code tells a name from an author or a
// note. The fractional rate shows that the AIFF rate is not rounded to an integer.
TEST(WaveBuilder, AiffNameAndRate) {
    CAiffTree tree(false, 2, 22050.5, 16, 400);
    auto author = boost::make_shared<A::CTextChunk>(SL::ChunkCodes::Auth());
    author->text = "someone";
    auto note = boost::make_shared<A::CTextChunk>(SL::ChunkCodes::Anno());
    note->text = "a note";
    tree.dto.push_back(author);
    tree.dto.push_back(note);
    {
        // Built before any name chunk is added: the author and note texts must not be taken as the
        // name.
        auto wave = SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->GetName(), "");
        EXPECT_EQ(wave->GetSampleRate(), 22050.5);
    }
    auto name = boost::make_shared<A::CTextChunk>(SL::ChunkCodes::Name());
    name->text = "Kick 01";
    // The same tree is extended and built again, so the second wave must reflect the chunks
    // present at that call. The name is found although it follows the sound data.
    tree.dto.push_back(name);
    auto wave = SL::BuildWaveFromAiff(tree.dto, CBitDepth::FLOAT64);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->GetName(), "Kick 01");
    // 400 bytes at 4 a frame give 100 frames; the text chunks do not count towards the sample
    // bytes.
    EXPECT_EQ(wave->GetRange().end, 100);
}

}  // namespace
