/*
 * Checks the peak level measurement and the searches for the largest sample, for zero crossings
 * and for peaks in a channel. Fixture puts samples into a channel and binds a utility to it. The
 * level travels through the channel: ComputePeakLevel stores it there and GetLevel reads it back,
 * so that order matters. The searches return an index directly, and for crossings and peaks an
 * index outside the samples means that nothing was found.
 */
#include "sound/model/ChannelAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

using SL::CChannel;
using SL::CChannelUtility;
using SL::CWaveFormat;

template <SL::BitDepthCode N>
struct Fixture {
    CChannel<N> channel{CWaveFormat::WAVE};
    // The utility is constructed from channel, so channel must stay declared above it.
    CChannelUtility<N> utility{channel};
    explicit Fixture(const std::vector<SL::ElementTypeOf<N>>& samples) {
        static_cast<std::vector<SL::ElementTypeOf<N>>&>(channel) = samples;
    }
    double Level() {
        utility.ComputePeakLevel();
        return channel.GetLevel();
    }
};

TEST(ChannelAnalysisTest, PeakLevelPerFormat) {
    EXPECT_EQ(Fixture<SL::INTEGER16>({0, -32767, 32767}).Level(), 1.0);
    EXPECT_EQ(Fixture<SL::INTEGER16>({0, 0, 0}).Level(), 0.0);
    EXPECT_EQ(Fixture<SL::INTEGER16>(std::vector<short>{}).Level(), 0.0);
    // Levels are magnitudes divided by the positive full scale, so the one extra negative value
    // ends up above 1.0.
    EXPECT_EQ(Fixture<SL::INTEGER16>({-32768}).Level(), 32768.0 / 32767.0);
    // Unsigned 8-bit samples are measured from 128: 0 lies 128 below it, and 191 in the next check
    // lies 63 above it.
    EXPECT_EQ(Fixture<SL::INTEGER8>({0}).Level(), 128.0 / 127.0);
    EXPECT_EQ(Fixture<SL::INTEGER8>({128, 191}).Level(), 63.0 / 127.0);
    EXPECT_EQ(Fixture<SL::INTEGER8S>({-127, 5}).Level(), 1.0);
    EXPECT_EQ(Fixture<SL::INTEGER24>({-4194304}).Level(), 4194304.0 / 8388607.0);
    EXPECT_EQ(Fixture<SL::INTEGER32>({std::numeric_limits<std::int32_t>::min()}).Level(),
              2147483648.0 / 2147483647.0);
    EXPECT_EQ(Fixture<SL::FLOAT32>({0.25f, -0.75f}).Level(), 0.75);
    EXPECT_EQ(Fixture<SL::FLOAT64>({-2.0, 1.0}).Level(), 2.0);
    EXPECT_EQ(Fixture<SL::COMPLEX64>({{3, 4}, {0, 1}}).Level(), 5.0);
    EXPECT_EQ(Fixture<SL::COMPLEX32>(std::vector<std::complex<float>>{{0, -2}}).Level(), 2.0);
    EXPECT_EQ(Fixture<SL::POINT64>(std::vector<GT::CPointT<double>>{{6, 8}}).Level(), 10.0);
}

TEST(ChannelAnalysisTest, IndexOfMaxAbs) {
    Fixture<SL::INTEGER16> f({1, 2, 9, -9, 3, 0, 0, 0, 0, 50});
    // The range is cut to the samples, so {-5, 3} looks at indices 0 to 2 and finds the 9. A range
    // wholly past the end gives back its start.
    EXPECT_EQ(f.utility.IndexOfMaxAbs({-5, 3}), 2);
    EXPECT_EQ(f.utility.IndexOfMaxAbs({12, 20}), 12);
    EXPECT_EQ(f.utility.IndexOfMaxAbs({0, 10}), 9);
    // The end is exclusive: the 50 at index 9 is left out.
    EXPECT_EQ(f.utility.IndexOfMaxAbs({5, 9}), 5);  // all zero: the start
    Fixture<SL::INTEGER8> u({128, 0, 255});
    // Measured from 128, sample 0 is 128 away and beats 255, which is 127 away.
    EXPECT_EQ(u.utility.IndexOfMaxAbs({0, 3}), 1);
}

TEST(ChannelAnalysisTest, FindZeroCrossing) {
    Fixture<SL::INTEGER16> a({5, 3, 1, -1, -4});
    EXPECT_EQ(a.utility.FindZeroCrossing(1, +1), 3);  // equal magnitudes: the later one
    Fixture<SL::INTEGER16> b({5, 3, 1, -4, -4});
    // Of the two samples around the sign change the one nearer zero wins: 1 at index 2 beats -4 at
    // index 3.
    EXPECT_EQ(b.utility.FindZeroCrossing(1, +1), 2);
    EXPECT_EQ(b.utility.FindZeroCrossing(3, +1), 5);   // none ahead: length
    EXPECT_EQ(b.utility.FindZeroCrossing(2, -1), -1);  // none behind: -1
    EXPECT_EQ(b.utility.FindZeroCrossing(4, +1), 5);
    EXPECT_EQ(b.utility.FindZeroCrossing(-1, -1), -2);
    Fixture<SL::INTEGER16> z({0, 0, 3, -2});
    EXPECT_EQ(z.utility.FindZeroCrossing(-1, +1), 3);  // a run of zeros has no sign
    EXPECT_EQ(z.utility.FindZeroCrossing(0, 0), 0);    // a step of 0 searches nothing
    Fixture<SL::INTEGER8> u({200, 130, 127, 100});
    EXPECT_EQ(u.utility.FindZeroCrossing(-1, +1), 2);  // 130 to 127 crosses 128
    Fixture<SL::INTEGER8> v({200, 128, 128, 100});
    EXPECT_EQ(v.utility.FindZeroCrossing(-1, +1), 1);  // 128 reached from 200
    Fixture<SL::FLOAT64> d({-0.5, 0.25});
    EXPECT_EQ(d.utility.FindZeroCrossing(-1, +1), 1);
    Fixture<SL::COMPLEX64> c({{-1, 1}, {1, -1}});  // angles 3pi/4 and -pi/4
    EXPECT_EQ(c.utility.FindZeroCrossing(-1, +1), 1);
}

TEST(ChannelAnalysisTest, NearestZeroCrossing) {
    Fixture<SL::INTEGER16> f({5, -5, 5, 5, 5, 5, 5, 5, -5, 5});
    // From 3 the crossing at 1 is two steps away and the one at 8 is five; from 6 the distances
    // are reversed.
    EXPECT_EQ(f.utility.NearestZeroCrossing(3), 1);
    EXPECT_EQ(f.utility.NearestZeroCrossing(6), 8);
}

TEST(ChannelAnalysisTest, FindPeak) {
    Fixture<SL::INTEGER16> f({0, 1, 2, 3, 9, 3, 2, 1, 0, 0});
    EXPECT_EQ(f.utility.FindPeak(0, +1, 3), 4);
    EXPECT_EQ(f.utility.FindPeak(9, -1, 3), 4);
    EXPECT_EQ(f.utility.FindPeak(0, -1, 3), -1);          // unclamped early return
    EXPECT_EQ(f.utility.FindPeak(9, +1, 3), 10);          // unclamped early return
    EXPECT_EQ(f.utility.FindPeak(1, -1, 3), 0);           // lands on 0 without searching
    EXPECT_EQ(f.utility.FindPeak(1, +1, 1), 4);           // window 1 has half-width 1
    EXPECT_EQ(f.utility.FindPeak(1, +1, 0x7FFFFFFF), 4);  // a huge window does not overflow
    EXPECT_EQ(f.utility.NearestPeak(5, 3), 4);
    Fixture<SL::INTEGER16> empty(std::vector<short>{});
    // With no samples the result is start plus step, 5 + 1 = 6.
    EXPECT_EQ(empty.utility.FindPeak(5, +1, 3), 6);
}

}  // namespace
