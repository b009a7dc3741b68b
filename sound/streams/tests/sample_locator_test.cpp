/*
 * Tests the two parts that move a sample cursor: the locator, which holds a byte address, and the
 * incrementers, which yield the distance to the next sample. An incrementer gives a start offset
 * once and then one distance per Step call, repeating its cycle for each frame. Walks are written
 * as lists of byte offsets, so no sample memory is needed to check them. Clones must carry over
 * the current state and move independently afterwards.
 */
#include "sound/streams/SampleLocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using SL::CByteSampleLocator;
using SL::CLinearSampleIncrementer;
using SL::CSampleIncrementer;

// Byte offsets that a walk of `count` steps visits from a frame start.
template <class Inc>
std::vector<int> Visits(Inc& inc, int count) {
    std::vector<int> out;
    int offset = inc.GetStartOffset();
    // The offset is recorded before stepping, so the first entry is the start offset and the
    // result of the last Step does not appear in the list.
    for (int i = 0; i < count; ++i) {
        out.push_back(offset);
        offset += inc.Step();
    }
    return out;
}

TEST(SampleLocator, ByteLocatorMovesAndComparesByAddress) {
    unsigned char bytes[8] = {};
    CByteSampleLocator a(bytes);
    std::unique_ptr<SL::ISampleLocator> b(a.Clone());
    EXPECT_TRUE(a.IsSamePosition(*b));
    EXPECT_FALSE(a.IsEqual(*b));  // identity, not position
    EXPECT_TRUE(a.IsEqual(a));
    b->Advance(6);
    EXPECT_EQ(b->GetCurrent(), bytes + 6);
    EXPECT_EQ(a.GetCurrent(), bytes);  // the clone moves on its own
    EXPECT_FALSE(a.IsSamePosition(*b));
    b->Advance(-6);
    EXPECT_TRUE(a.IsSamePosition(*b));
}

TEST(SampleLocator, NullLocatorOfEmptyBufferCanMove) {
    CByteSampleLocator a(nullptr), b(nullptr);
    // The two moves cancel out, so the locator must again match one that never moved.
    a.Advance(2);
    a.Advance(-2);
    EXPECT_TRUE(a.IsSamePosition(b));
}

TEST(SampleIncrementer, LinearVisitsEverySample) {
    CLinearSampleIncrementer<3> inc;
    EXPECT_EQ(Visits(inc, 4), (std::vector<int>{0, 3, 6, 9}));
    std::unique_ptr<SL::ISampleIncrementer<3>> copy(inc.Clone());
    EXPECT_EQ(copy->Step(), 3);
}

// There is one step per selected channel, and the last one leads to the first selected channel of
// the next frame. The steps therefore add up to the frame size, channels * 2 bytes. For channels 1
// and 2 of 4, the start is 2, the first step is 2, and the wrap from byte 4 to byte 10 is 6.
struct SelectionCase {
    const char* name;
    int channels;
    std::vector<int> selection;
    int startOffset;
    std::vector<int> steps;
    std::vector<int> visits;  // byte offsets, W = 2
};

class SelectionSteps : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionSteps, StartOffsetStepsAndVisits) {
    const SelectionCase& c = GetParam();
    CSampleIncrementer<2> inc(c.channels, c.selection);
    EXPECT_EQ(inc.GetStartOffset(), c.startOffset);
    EXPECT_EQ(inc.GetSteps(), c.steps);
    // Each list of visits is longer than its step cycle, so the wrap into the next frame is
    // covered too.
    EXPECT_EQ(Visits(inc, static_cast<int>(c.visits.size())), c.visits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionSteps,
    ::testing::Values(SelectionCase{"SecondOfTwo", 2, {1}, 2, {4}, {2, 6, 10}},
                      SelectionCase{"FirstAndLastOfThree", 3, {0, 2}, 0, {4, 2}, {0, 4, 6, 10, 12}},
                      SelectionCase{"MiddleTwoOfFour", 4, {1, 2}, 2, {2, 6}, {2, 4, 10, 12, 18}},
                      SelectionCase{"FirstOfThree", 3, {0}, 0, {6}, {0, 6, 12}},
                      // all channels in order: one step per sample
                      SelectionCase{"AllInOrder", 2, {0, 1}, 0, {2, 2}, {0, 2, 4, 6}}),
    [](const ::testing::TestParamInfo<SelectionCase>& i) { return std::string(i.param.name); });

TEST(SampleIncrementer, CopyKeepsItsPlaceInTheCycle) {
    CSampleIncrementer<2> inc(3, {0, 2});
    EXPECT_EQ(inc.Step(), 4);
    std::unique_ptr<SL::ISampleIncrementer<2>> copy(inc.Clone());
    // The clone was taken after the first step, so it continues with the second entry of the
    // cycle, 2, before it wraps to 4.
    EXPECT_EQ(copy->Step(), 2);
    EXPECT_EQ(copy->Step(), 4);
    EXPECT_EQ(inc.Step(), 2);  // the original is where it was
}

TEST(SampleIncrementer, EmptySelectionWalksLinearly) {
    // Without a selection the step is one sample width, here 4 bytes, whatever the channel count.
    CSampleIncrementer<4> inc(2, {});
    EXPECT_EQ(inc.GetStartOffset(), 0);
    EXPECT_EQ(inc.Step(), 4);
    EXPECT_EQ(inc.Step(), 4);
}

}  // namespace
