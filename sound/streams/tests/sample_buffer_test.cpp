/*
 * Checks in-memory sample buffers and the factory rule that turns a buffer time into a frame
 * count. Samples are written through an output cursor or laid down as raw bytes, and the results
 * are read back as pointers into the storage, as walked values or as one peak level per channel.
 * Walks run until the cursor equals its end, so much of the checking is that begin and end agree
 * on a position the steps really reach. The factory tests handle no samples.
 */
#include "sound/streams/SampleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/streams/ReferentialBuffer.h"
#include "sound/streams/SampleFormat.h"

namespace {

using namespace SL;

// Order 1 stores the low byte of a sample first, order 0 the high byte. Zero frames describes an
// empty buffer.
CSampleAttribute Attr(BitDepthCode code, int channels, int frames, int order = 1,
                      double rate = 44100.0) {
    return CSampleAttribute(CBitDepth(code), rate, channels, frames, order);
}

// Two channels of 2 bytes make a 4-byte frame, so 3 frames take 12 bytes, frame 1 starts at byte 4
// and frame 2 at byte 8.
TEST(SampleBuffer, Integer16Layout) {
    CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 2, 3));
    EXPECT_EQ(buffer.size(), 12u);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()),
              std::vector<unsigned char>(12, 0));
    EXPECT_TRUE(buffer.HasDirectAccess());
    EXPECT_EQ(buffer.GetBeginOffset(), 0);
    EXPECT_EQ(buffer.GetEndOffset(), 12);
    EXPECT_EQ(buffer.GetByteSize(), 12);
    EXPECT_EQ(buffer.GetData(), buffer.data());
    EXPECT_EQ(buffer.GetDataEnd(), buffer.data() + 12);
    EXPECT_EQ(buffer.GetFrameData(2), buffer.GetData() + 8);
    EXPECT_EQ(buffer.GetAttribute().GetFrames(), 3);
    EXPECT_EQ(buffer.BeginInput().GetLocator()->GetCurrent(), buffer.data());
    EXPECT_EQ(buffer.EndOutput().GetLocator()->GetCurrent(), buffer.data() + 12);
    EXPECT_EQ(buffer.InputAt(1).GetLocator()->GetCurrent(), buffer.data() + 4);
}

TEST(SampleBuffer, EmptyBufferHasNoBytesAndEmptyWalks) {
    CSampleBuffer<FLOAT32> buffer(Attr(FLOAT32, 2, 0));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetDataEnd(), nullptr);
    // Begin must equal end here, or a loop that stops on equality would step through storage that
    // does not exist.
    EXPECT_TRUE(buffer.BeginInput() == buffer.EndInput());
    EXPECT_TRUE(buffer.BeginOutput() == buffer.EndOutput());
    EXPECT_EQ(buffer.GetPeakLevels(), (std::vector<double>{0.0, 0.0}));
}

TEST(SampleBuffer, RefusesSizesThatIntOffsetsCannotReach) {
    // 2 channels x 8 bytes x 0x10000000 frames is 2^32 bytes, which would wrap to 0 in 32-bit
    // arithmetic, so the size has to be checked in a wider type.
    EXPECT_THROW(CSampleBuffer<FLOAT64>(Attr(FLOAT64, 2, 0x10000000)), std::length_error);
    EXPECT_THROW(CSampleBuffer<INTEGER16>(Attr(INTEGER16, -1, 4)), std::length_error);
}

// Channel 1 starts 2 bytes in and then moves a whole 4-byte frame per step, which gives 11, 21,
// 31. Its end cursor must take the same selection, so that the steps land on it.
TEST(SampleBuffer, SelectionCursorsStartAtTheirChannel) {
    CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 2, 3));
    const short values[] = {10, 11, 20, 21, 30, 31};
    auto out = buffer.BeginOutput();
    for (short v : values)
        *out = v, ++out;

    struct {
        std::vector<int> selection;
        int startByte;
        std::vector<short> read;
    } cases[] = {{{1}, 2, {11, 21, 31}},
                 {{0}, 0, {10, 20, 30}},
                 // as many entries as channels: the plain cursor, in stored order
                 {{1, 0}, 0, {10, 11, 20, 21, 30, 31}}};
    for (const auto& c : cases) {
        auto it = buffer.BeginInput(&c.selection);
        const auto end = buffer.EndInput(&c.selection);
        EXPECT_EQ(it.GetLocator()->GetCurrent(), buffer.data() + c.startByte);
        std::vector<short> read;
        // The limit of 10 exceeds the 6 stored samples, so a cursor that misses its end fails the
        // comparison below instead of running on.
        for (; it != end && read.size() < 10; ++it)
            read.push_back(*it);
        EXPECT_EQ(read, c.read);
    }
}

// A frame is 3 channels x 4 bytes = 12 bytes and channel 2 lies 8 bytes into it, so frame 1 gives
// 12 + 8 = 20.
TEST(SampleBuffer, InputAtWithSelection) {
    CSampleBuffer<FLOAT32> buffer(Attr(FLOAT32, 3, 4));
    const std::vector<int> selection{2};
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(buffer.InputAt(&selection, frame).GetLocator()->GetCurrent(),
                  buffer.data() + frame * 12 + 8);
    EXPECT_EQ(buffer.OutputAt(&selection, 1).GetLocator()->GetCurrent(), buffer.data() + 20);
}

TEST(SampleBuffer, UnusableSelectionGivesThePlainCursor) {
    CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 2, 2));
    // An empty list, and channels outside 0..1, fall back to visiting all 2 x 2 = 4 samples rather
    // than failing or reading outside the buffer.
    const std::vector<std::vector<int>> bad{{}, {5}, {-1}, {2}};
    for (const auto& selection : bad) {
        int steps = 0;
        for (auto it = buffer.BeginInput(&selection), end = buffer.EndInput(&selection);
             it != end && steps < 10; ++it)
            ++steps;
        EXPECT_EQ(steps, 4);
    }
}

// Peak levels per format: every stored sample format, in both byte orders.
template <class F>
class PeakLevels : public ::testing::Test {};
using Formats =
    ::testing::Types<FormatConstant<INTEGER8S>, FormatConstant<INTEGER8>, FormatConstant<INTEGER16>,
                     FormatConstant<INTEGER24>, FormatConstant<INTEGER32>, FormatConstant<FLOAT32>,
                     FormatConstant<FLOAT64>>;
// gtest's own numbering (CTest lists each case as Suite.Test<Type>), given as
// the macro's third argument, which -Wpedantic wants in C++17.
struct CaseIndex {
    template <class T>
    static std::string GetName(int i) {
        // The index is the position in Formats, 0 for INTEGER8S up to 6 for FLOAT64, so reordering
        // that list renames the cases.
        return std::to_string(i);
    }
};
TYPED_TEST_SUITE(PeakLevels, Formats, CaseIndex);

TYPED_TEST(PeakLevels, OneMagnitudePerChannelInTheFormatsUnits) {
    constexpr BitDepthCode N = TypeParam::value;
    using T = ElementTypeOf<N>;
    // Frames (a, b), (c, d); magnitudes are |x| except for unsigned 8-bit,
    // which reports the stored value.
    const std::vector<T> samples = N == INTEGER8 ? std::vector<T>{T(130), T(3), T(4), T(250)}
                                                 : std::vector<T>{T(-5), T(3), T(4), T(-7)};
    // Channel 0 holds the first and third samples, channel 1 the second and fourth. Signed: max(5,
    // 4) = 5 and max(3, 7) = 7. Unsigned: max(130, 4) = 130 and max(3, 250) = 250.
    const std::vector<double> expected =
        N == INTEGER8 ? std::vector<double>{130.0, 250.0} : std::vector<double>{5.0, 7.0};
    // The cursor stores each value in the buffer's own byte order, so the peaks must come out the
    // same both ways.
    for (int order : {1, 0}) {
        CSampleBuffer<N> buffer(Attr(N, 2, 2, order));
        auto out = buffer.BeginOutput();
        for (T v : samples)
            *out = v, ++out;
        EXPECT_EQ(buffer.GetPeakLevels(), expected) << "order " << order;
    }
}

TEST(PeakLevelsEdges, SilentUnsigned8ReportsMidpointAndMostNegative16ReportsFullSpan) {
    CSampleBuffer<INTEGER8> silent(Attr(INTEGER8, 1, 3));
    std::fill(silent.begin(), silent.end(), 128);
    EXPECT_EQ(silent.GetPeakLevels(), std::vector<double>{128.0});

    CSampleBuffer<INTEGER16> loud(Attr(INTEGER16, 1, 1, 0));
    // The second byte is still 0 from construction, so the stored pattern is 80 00.
    loud[0] = 0x80;  // big-endian -32768
    EXPECT_EQ(loud.GetPeakLevels(), std::vector<double>{32768.0});

    // The magnitude 2147483648 does not fit in a 32-bit int, so it has to be taken in a wider type
    // than the sample's.
    CSampleBuffer<INTEGER32> min32(Attr(INTEGER32, 1, 1));
    *min32.BeginOutput() = INT32_MIN;
    EXPECT_EQ(min32.GetPeakLevels(), std::vector<double>{2147483648.0});
}

TEST(PeakLevelsEdges, DataWithAPartialLastFrameEndsAfterTheLastWholeFrame) {
    // 7 bytes of 16-bit stereo: one whole frame and three stray bytes. A walk
    // that tested its end only between frames would never meet the end.
    unsigned char bytes[7] = {0x05, 0x00, 0x09, 0x00, 0x7F, 0x7F, 0x7F};
    // A frame is 4 bytes, so 7 / 4 gives 1 frame, ending at byte 4. Reading on would take 0x7F7F =
    // 32639 as a channel 0 sample and hide the expected 5.
    CReferentialSampleBuffer<INTEGER16> buffer(bytes, bytes + 7, 2, 1);
    EXPECT_EQ(buffer.GetAttribute().GetFrames(), 1);
    EXPECT_EQ(buffer.GetWholeFramesEndOffset(), 4);
    EXPECT_EQ(buffer.EndInput().GetLocator()->GetCurrent(), bytes + 4);
    EXPECT_EQ(buffer.GetPeakLevels(), (std::vector<double>{5.0, 9.0}));

    // No channels: nothing to walk, and the walk must still end.
    CReferentialSampleBuffer<INTEGER16> none(bytes, bytes + 7, 0, 1);
    EXPECT_TRUE(none.GetPeakLevels().empty());
    EXPECT_TRUE(none.BeginInput() == none.EndInput());
}

// Create returns an empty pointer, since the tests below use just the inherited attribute, time
// and frame count.
class TestFactory : public ASampleBufferFactory {
public:
    boost::shared_ptr<ISampleBuffer> Create() override { return {}; }
};

// With a time set, frames are seconds x rate, as in 0.18 x 44100 = 7938, and at least 128: 0.001 x
// 44100 is about 44 and becomes 128. A zero rate gives 0 and overrides that minimum.
TEST(SampleBufferFactory, BufferFramesRule) {
    struct {
        bool setTime;
        double seconds;
        double rate;
        int frames;
    } cases[] = {
        {false, 0.0, 44100.0, 2048}, {true, 0.18, 44100.0, 7938}, {true, 1.6, 44100.0, 70560},
        {true, 0.001, 44100.0, 128}, {true, 0.0, 44100.0, 128},   {true, 0.18, 0.0, 0},
        {true, 5.0, 0.0, 0},         {true, 0.18, 48000.0, 8640}, {false, 0.0, 0.0, 2048},
    };
    for (const auto& c : cases) {
        TestFactory factory;
        factory.SetAttribute(Attr(INTEGER16, 2, 0, 1, c.rate));
        // Leaving the time unset differs from setting 0.0: the first gives 2048 frames at whatever
        // rate the table has, the second 128 at 44100.
        if (c.setTime)
            factory.SetBufferTime(c.seconds);
        EXPECT_EQ(factory.GetBufferFrames(), c.frames) << c.seconds << " s at " << c.rate;
    }
}

// NaN compares false with everything, so a check written as rate <= 0 would let it through to the
// conversion to int, which is undefined for NaN.
TEST(SampleBufferFactory, RateThatIsNotAPositiveNumberGivesNoFrames) {
    for (double rate : {std::nan(""), -44100.0}) {
        TestFactory factory;
        factory.SetAttribute(Attr(INTEGER16, 2, 0, 1, rate));
        factory.SetBufferTime(0.18);
        EXPECT_EQ(factory.GetBufferFrames(), 0) << rate;
    }
}

}  // namespace
