// Sample formats to doubles and back through buffer cursors, both byte orders.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/convert/SampleCopy.h"
#include "sound/streams/SampleBuffer.h"

namespace {

// Checks conversion between stored samples and doubles by filling or writing small multi-channel
// buffers through cursors and comparing exactly, without a tolerance. The read checks lay down raw
// bytes and convert one selected channel to doubles. The write checks go the other way and read
// the stored codes back through an input cursor. Both run once for byte order 1 (little-endian)
// and once for 0 (big-endian), and must find the same values.
template <SL::BitDepthCode N>
SL::CSampleBuffer<N> MakeBuffer(int channels, int frames, int byteOrder) {
    return SL::CSampleBuffer<N>(
        SL::CSampleAttribute(SL::CBitDepth(N), 44100.0, channels, frames, byteOrder));
}

// Stored bytes of one stereo frame pair [a0 b0 a1 b1] in little-endian order,
// the values read back for channel 1 and the doubles expected.
template <SL::BitDepthCode N>
void CheckRead(const std::vector<unsigned char>& littleEndianFrames,
               const std::vector<double>& channel1) {
    constexpr int w = SL::CBitDepthTraits<N>::BYTES;
    // The division by 2 * w assumes two channels: 12 bytes of INTEGER24 make 2 frames.
    const int frames = static_cast<int>(littleEndianFrames.size()) / (2 * w);
    for (int order : {1, 0}) {
        SCOPED_TRACE(order);
        SL::CSampleBuffer<N> buffer = MakeBuffer<N>(2, frames, order);
        for (std::size_t s = 0; s < littleEndianFrames.size() / w; ++s) {
            for (int b = 0; b < w; ++b) {
                // For order 0 the bytes are mirrored within their sample, so with w = 3 byte 0
                // comes from byte 2. Both passes therefore store the same numbers.
                buffer[s * w + b] = littleEndianFrames[s * w + (order == 1 ? b : w - 1 - b)];
            }
        }
        // One element with the value 1, not two elements; braces would select channel 1 twice.
        const std::vector<int> selection(1, 1);
        // No expected value is -99, so a slot left unwritten fails the comparison.
        std::vector<double> out(frames, -99.0);
        double* end = SL::CopyToDoubles<N>(buffer.BeginInput(&selection),
                                           buffer.EndInput(&selection), out.data());
        EXPECT_EQ(end, out.data() + frames);
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(out[i], channel1[i]) << i;
    }
}

TEST(CopyToDoubles, EachFormatReadsChannelOneInBothByteOrders) {
    // Codes are divided by the largest positive code, so 0x80 reads as -128 / 127, slightly below
    // -1.
    CheckRead<SL::INTEGER8S>({0x00, 0x7F, 0x00, 0x80}, {1.0, -128.0 / 127});
    // INTEGER8 is stored with an offset of 128: 0x80 is silence, 0x00 is -128 and 0xFF is 127.
    CheckRead<SL::INTEGER8>({0x00, 0x80, 0x00, 0x00, 0x00, 0xFF}, {0.0, -128.0 / 127, 1.0});
    CheckRead<SL::INTEGER16>({0, 0, 0x00, 0x80, 0, 0, 0xFF, 0x7F}, {-32768.0 / 32767, 1.0});
    CheckRead<SL::INTEGER24>({0, 0, 0, 0x00, 0x00, 0x80, 0, 0, 0, 0x01, 0x00, 0x00},
                             {-8388608.0 / 8388607, 1.0 / 8388607});
    CheckRead<SL::INTEGER32>(
        {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
        {-2147483648.0 / 2147483647, 1.0});
    CheckRead<SL::FLOAT32>({0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF}, {-1.0});
    CheckRead<SL::FLOAT64>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, {0.25});
}

template <SL::BitDepthCode N>
void CheckWrite(const std::vector<double>& in, const std::vector<SL::ElementTypeOf<N>>& expected) {
    for (int order : {1, 0}) {
        SCOPED_TRACE(order);
        const int frames = static_cast<int>(in.size());
        SL::CSampleBuffer<N> buffer = MakeBuffer<N>(2, frames, order);
        const std::vector<int> selection(1, 0);
        SL::CopyFromDoubles<N>(in.data(), in.data() + in.size(), buffer.BeginOutput(&selection));
        std::vector<double> back(frames);
        // Reading back through the same byte order gives the stored values.
        auto it = buffer.BeginInput(&selection);
        for (int i = 0; i < frames; ++i, ++it) {
            EXPECT_EQ(*it, expected[i]) << i;
        }
        // Channel 1 stays untouched.
        const std::vector<int> other(1, 1);
        // A fresh buffer is expected to hold zero codes. For INTEGER8 that is code 0, not the 128
        // to which 0.0 converts.
        auto jt = buffer.BeginInput(&other);
        for (int i = 0; i < frames; ++i, ++jt)
            EXPECT_EQ(*jt, SL::ElementTypeOf<N>()) << i;
    }
}

TEST(CopyFromDoubles, EachFormatRoundsHalfAwayAndSaturatesSymmetrically) {
    // 0.5 / 127 scales to 0.5 and rounds away from zero to 1. -2.0 clamps to -127, so -128 is not
    // produced.
    CheckWrite<SL::INTEGER8S>({0.5 / 127, -0.5 / 127, 2.0, -2.0}, {1, -1, 127, -127});
    // The clamp comes before the offset: -128 / 127 becomes -127, stored as 1.
    CheckWrite<SL::INTEGER8>({0.0, -128.0 / 127, 1.0, -1.0, 5.0}, {128, 1, 255, 1, 255});
    CheckWrite<SL::INTEGER16>({-32768.0 / 32767, 1.0, 1.5 / 32767, -1.5 / 32767, 0.49 / 32767},
                              {-32767, 32767, 2, -2, 0});
    CheckWrite<SL::INTEGER24>({1.0, -1.0, -8388608.0 / 8388607, 0.5 / 8388607},
                              {8388607, -8388607, -8388607, 1});
    CheckWrite<SL::INTEGER32>({1.0, -1.0, 3.0, -3.0},
                              {2147483647, -2147483647, 2147483647, -2147483647});
    // 1e39 exceeds the float range and must become FLT_MAX rather than infinity.
    CheckWrite<SL::FLOAT32>({0.1, 1e39, -1e39}, {0.1f, FLT_MAX, -FLT_MAX});
    CheckWrite<SL::FLOAT64>({0.1, 1e300}, {0.1, 1e300});
}

// 24-bit samples are three bytes in the buffer's byte order.
TEST(CopyFromDoubles, Int24BytesInEachOrder) {
    for (int order : {1, 0}) {
        SL::CSampleBuffer<SL::INTEGER24> buffer = MakeBuffer<SL::INTEGER24>(1, 1, order);
        // Three different bytes make a swapped order visible; rounding absorbs the error of the
        // division.
        const double x = 0x123456 / 8388607.0;
        SL::CopyFromDoubles<SL::INTEGER24>(&x, &x + 1, buffer.BeginOutput());
        const std::vector<unsigned char> expected =
            order == 1 ? std::vector<unsigned char>{0x56, 0x34, 0x12}
                       : std::vector<unsigned char>{0x12, 0x34, 0x56};
        EXPECT_EQ(static_cast<const std::vector<unsigned char>&>(buffer), expected) << order;
    }
}

}  // namespace
