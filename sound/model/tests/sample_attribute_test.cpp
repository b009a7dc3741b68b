/*
 * Checks the description of a sample format: bit depth, rate, channels, frame count and byte
 * order. Its main job is converting between frames and bytes, which depends on the bytes per
 * element and the number of channels. A table covers this for each kind of element, including
 * formats where no size can be given. The other tests cover default values, the constructors,
 * copies, filling the fields one by one, and a product too large for an int.
 */
#include "sound/model/SampleAttribute.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The two directions have separate inputs because they aren't exact inverses: converting bytes to
// frames drops an incomplete frame.
struct SizeCase {
    const char* name;
    SL::BitDepthCode code;
    int channels;
    int frames;     // FramesToBytes(frames) ...
    int bytesOut;   // ... gives this
    int bytesIn;    // BytesToFrames(bytesIn) ...
    int framesOut;  // ... gives this
};

class SampleAttributeSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SampleAttributeSizeTest, FramesAndBytes) {
    const SizeCase& c = GetParam();
    // Rate and byte order are the same in every case, so the expected sizes follow from bit depth
    // and channels alone.
    const SL::CSampleAttribute a(SL::CBitDepth(c.code), 44100.0, c.channels,
                                 GT::CEndianness::NATIVE);
    EXPECT_EQ(a.FramesToBytes(c.frames), c.bytesOut);
    EXPECT_EQ(a.BytesToFrames(c.bytesIn), c.framesOut);
}

// Int24PackedInThreeBytes has 10 x 2 x 3 = 60 bytes, and the other way 100 / 3 = 33 elements make
// 33 / 2 = 16 frames. A negative count truncates toward zero, so -5 bytes of 16-bit mono are -2
// frames. Without a positive channel count BytesToFrames gives 0, which also keeps the smallest
// int from being divided by -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleAttributeSizeTest,
    ::testing::Values(SizeCase{"Int16Stereo", SL::INTEGER16, 2, 1, 4, 4410,
                               1102},  // 4410/2 = 2205, /2 = 1102
                      SizeCase{"Int16RemainderDropped", SL::INTEGER16, 2, 1000, 4000, 7, 1},
                      SizeCase{"Int16NoFrames", SL::INTEGER16, 2, 0, 0, 3, 0},
                      SizeCase{"Int16NegativeTruncatesTowardZero", SL::INTEGER16, 1, 2, 4, -5, -2},
                      SizeCase{"Int24PackedInThreeBytes", SL::INTEGER24, 2, 10, 60, 100, 16},
                      SizeCase{"Int8UnsignedBit31Ignored", SL::INTEGER8, 1, 5, 5, 5, 5},
                      SizeCase{"Int8Signed", SL::INTEGER8S, 2, 5, 10, 11, 5},
                      SizeCase{"Int32", SL::INTEGER32, 1, 3, 12, 13, 3},
                      SizeCase{"Float32", SL::FLOAT32, 2, 3, 24, 24, 3},
                      SizeCase{"Float64", SL::FLOAT64, 1, 3, 24, 24, 3},
                      SizeCase{"Complex32", SL::COMPLEX32, 1, 2, 16, 16, 2},
                      SizeCase{"Complex64", SL::COMPLEX64, 1, 2, 32, 33, 2},
                      SizeCase{"Point64", SL::POINT64, 2, 1, 32, 32, 1},
                      // No bytes per element, or no channels: nothing is divided.
                      SizeCase{"NoBitDepth", SL::BIT_DEPTH_NONE, 2, 100, 0, 100, 0},
                      SizeCase{"NoChannels", SL::FLOAT64, 0, 100, 0, 100, 0},
                      SizeCase{"NegativeChannels", SL::FLOAT64, -2, 0, 0, 100, 0},
                      SizeCase{"NegativeChannelsIntMinBytes", SL::INTEGER16, -1, 0, 0,
                               std::numeric_limits<int>::min(), 0}),
    [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST(SampleAttributeTest, DefaultAttribute) {
    const SL::CSampleAttribute a;
    // Byte order is a plain int, where 1 means little endian and 0 big endian.
    EXPECT_EQ(a.GetEndianness(), 1);
    EXPECT_TRUE(a.IsLittleEndian());
    EXPECT_FALSE(a.IsBigEndian());
    EXPECT_TRUE(a.GetBitDepth() == SL::CBitDepth::NONE);
    EXPECT_EQ(a.GetSampleRate(), 0.0);
    EXPECT_EQ(a.GetChannels(), 0);
    EXPECT_EQ(a.GetFrames(), 0);
    // The default has neither an element size nor channels, so both conversions give 0 instead of
    // dividing by zero.
    EXPECT_EQ(a.FramesToBytes(1000), 0);
    EXPECT_EQ(a.BytesToFrames(1000), 0);
}

TEST(SampleAttributeTest, ConstructorsAndIndependentCopies) {
    // With five arguments the fourth is the frame count and the fifth the byte order. The
    // four-argument form below has no frame count, so there the fourth is the byte order.
    const SL::CSampleAttribute big(SL::CBitDepth::INTEGER24, 48000.0, 1, 77, 0);
    EXPECT_TRUE(big.IsBigEndian());
    EXPECT_FALSE(big.IsLittleEndian());
    EXPECT_TRUE(big.GetBitDepth() == SL::CBitDepth::INTEGER24);
    EXPECT_EQ(big.GetSampleRate(), 48000.0);
    EXPECT_EQ(big.GetChannels(), 1);
    EXPECT_EQ(big.GetFrames(), 77);

    const SL::CSampleAttribute noFrames(SL::CBitDepth::FLOAT32, 22050.0, 2, 1);
    EXPECT_EQ(noFrames.GetFrames(), 0);
    EXPECT_TRUE(noFrames.IsLittleEndian());

    SL::CSampleAttribute stereo(big);
    stereo.SetChannels(2);
    stereo.SetEndianness(1);
    EXPECT_EQ(big.GetChannels(), 1);
    EXPECT_TRUE(big.IsBigEndian());
    EXPECT_EQ(stereo.GetChannels(), 2);
    // The frame count is stored, not derived, so changing the channels leaves it at 77.
    EXPECT_EQ(stereo.GetFrames(), 77);
    EXPECT_EQ(stereo.FramesToBytes(1), 6);

    SL::CSampleAttribute assigned;
    assigned = stereo;
    EXPECT_TRUE(assigned.GetBitDepth() == SL::CBitDepth::INTEGER24);
    EXPECT_EQ(assigned.GetSampleRate(), 48000.0);
    EXPECT_EQ(assigned.GetEndianness(), 1);

    // A header probe fills the fields one by one.
    SL::CSampleAttribute probed;
    // Bit depth and channels must be set before BytesToFrames is called, or it would return 0.
    // With both in place 400 bytes are 400 / 2 / 2 = 100 frames.
    probed.SetEndianness(0);
    probed.SetBitDepth(SL::CBitDepth::INTEGER16);
    probed.SetSampleRate(44100.0);
    probed.SetChannels(2);
    probed.SetFrames(probed.BytesToFrames(400));
    EXPECT_EQ(probed.GetFrames(), 100);
}

TEST(SampleAttributeTest, OversizedProductWrapsWithoutUndefinedBehaviour) {
    // COMPLEX64 takes 16 bytes per element. Signed overflow is undefined in C++, so the product
    // can't be a plain int multiplication if this result is to be relied on.
    const SL::CSampleAttribute a(SL::CBitDepth::COMPLEX64, 44100.0, 2, 1);
    // 16 x 2 x 2^26 = 2^31: wraps to the most negative int.
    EXPECT_EQ(a.FramesToBytes(1 << 26), std::numeric_limits<int>::min());
}

}  // namespace
