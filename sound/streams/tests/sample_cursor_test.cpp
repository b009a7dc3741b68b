/*
 * Exercises the cursors that read and write typed samples over raw bytes. A cursor combines a byte
 * order, a locator that holds the current address and an incrementer that tells how many bytes the
 * next step takes. The helpers build such cursors over small local arrays, so results can be
 * checked against literal bytes and offsets. Order 1 stores the least significant byte first and
 * order 0 the most significant first. Later cases check that a copied cursor keeps its own address
 * and its own place in the step cycle, and that a begin cursor meets its end cursor.
 */
#include "sound/streams/SampleCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace SL;

// The cursor works directly on the caller's array, as the address checks below rely on, so the
// array must outlive the cursor.
template <BitDepthCode N>
CSampleBufferInputIterator<N> Reader(unsigned char* bytes, int order) {
    constexpr int W = CBitDepthTraits<N>::BYTES;
    return CSampleBufferInputIterator<N>(
        order, boost::shared_ptr<ISampleLocator>(new CByteSampleLocator(bytes)),
        boost::shared_ptr<ISampleIncrementer<W>>(new CLinearSampleIncrementer<W>));
}

template <BitDepthCode N>
CSampleBufferOutputIterator<N> Writer(unsigned char* bytes, int order) {
    constexpr int W = CBitDepthTraits<N>::BYTES;
    return CSampleBufferOutputIterator<N>(
        order, boost::shared_ptr<ISampleLocator>(new CByteSampleLocator(bytes)),
        boost::shared_ptr<ISampleIncrementer<W>>(new CLinearSampleIncrementer<W>));
}

// The locator is handed the plain base address; the cursor itself adds the incrementer's start
// offset. With channel 1 of 2 selected, the first position is therefore byte 2, not byte 0.
CSampleBufferInputIterator<INTEGER16> SelectionReader(unsigned char* bytes, int channels,
                                                      std::vector<int> sel) {
    return CSampleBufferInputIterator<INTEGER16>(
        1, boost::shared_ptr<ISampleLocator>(new CByteSampleLocator(bytes)),
        boost::shared_ptr<ISampleIncrementer<2>>(new CSampleIncrementer<2>(channels, sel)));
}

TEST(SampleCursor, Integer16ReadsInEitherByteOrder) {
    unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
    // Bytes 01 02 are 0x0201 = 513 in order 1 and 0x0102 = 258 in order 0; 03 04 gives 1027 or
    // 772.
    struct {
        int order;
        short first, second;
    } cases[] = {{1, 513, 1027}, {0, 258, 772}};
    for (const auto& c : cases) {
        auto it = Reader<INTEGER16>(bytes, c.order);
        EXPECT_EQ(*it, c.first) << "order " << c.order;
        ++it;
        EXPECT_EQ(*it, c.second) << "order " << c.order;
        EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 2);
    }
}

TEST(SampleCursor, Integer24ReadsSignExtendedAndStepsThreeBytes) {
    // The first sample has bit 23 set, so it reads as -1 only if that bit is copied into the top
    // byte of the 32-bit result; otherwise it would be 16777215.
    unsigned char bytes[] = {0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00};
    auto it = Reader<INTEGER24>(bytes, 1);
    EXPECT_EQ(*it, -1);
    ++it;
    EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 3);
    EXPECT_EQ(*it, 1);
    ++it;
    // The cursor may stand one past the last sample as long as it is not dereferenced there.
    EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 6);

    auto big = Reader<INTEGER24>(bytes, 0);
    EXPECT_EQ(*big, -1);
    ++big;
    EXPECT_EQ(*big, 0x010000);
}

TEST(SampleCursor, WritesInTheBufferByteOrder) {
    // 300 is 0x012C, so order 0 stores 01 2C and order 1 stores 2C 01.
    struct {
        int order;
        std::vector<unsigned char> expected;
    } cases[] = {{0, {0x01, 0x2C}}, {1, {0x2C, 0x01}}};
    for (const auto& c : cases) {
        unsigned char bytes[2] = {};
        auto out = Writer<INTEGER16>(bytes, c.order);
        *out = 300;
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 2), c.expected) << "order " << c.order;
    }

    unsigned char b24[6] = {};
    auto out24 = Writer<INTEGER24>(b24, 0);
    *out24 = 0x01234567;  // the top byte is dropped
    ++out24;
    *out24 = -2;
    EXPECT_EQ(std::vector<unsigned char>(b24, b24 + 6),
              (std::vector<unsigned char>{0x23, 0x45, 0x67, 0xFF, 0xFF, 0xFE}));
}

TEST(SampleCursor, WideFormatsRoundTripThroughBigEndianBytes) {
    unsigned char bytes[8] = {};
    auto outF = Writer<FLOAT32>(bytes, 0);
    *outF = 1.0f;  // 3F 80 00 00 stored most significant first
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(*Reader<FLOAT32>(bytes, 0), 1.0f);

    auto outD = Writer<FLOAT64>(bytes, 0);
    *outD = -2.5;
    // -2.5 as a double is C0 04 followed by zeros, so the sign and high exponent bits come first.
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(*Reader<FLOAT64>(bytes, 0), -2.5);

    auto out32 = Writer<INTEGER32>(bytes, 0);
    *out32 = 1;
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(*Reader<INTEGER32>(bytes, 0), 1);
    // The bytes 00 00 00 01 read in the opposite order are 0x01000000 = 16777216.
    EXPECT_EQ(*Reader<INTEGER32>(bytes, 1), 16777216);

    // 8-bit samples are stored as they are whatever the byte order
    auto out8 = Writer<INTEGER8>(bytes, 0);
    *out8 = 200;
    EXPECT_EQ(bytes[0], 200);
    // The same byte, 0xC8, seen as signed is 200 - 256 = -56.
    EXPECT_EQ(*Reader<INTEGER8S>(bytes, 0), -56);
}

TEST(SampleCursor, SelectionCursorVisitsOnlySelectedChannels) {
    unsigned char bytes[32] = {};
    // A frame of 2 channels takes 4 bytes, so channel 1 lies at 2, 6 and 10. With channels 0 and 2
    // of 3, the steps alternate between 4 and 2 within 6-byte frames.
    struct {
        int channels;
        std::vector<int> selection;
        std::vector<int> visits;
    } cases[] = {{2, {1}, {2, 6, 10}}, {3, {0, 2}, {0, 4, 6, 10, 12}}};
    for (const auto& c : cases) {
        auto it = SelectionReader(bytes, c.channels, c.selection);
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.visits.size(); ++i, ++it)
            seen.push_back(static_cast<int>(it.GetLocator()->GetCurrent() - bytes));
        EXPECT_EQ(seen, c.visits);
    }
}

TEST(SampleCursor, CopyTakenMidFrameContinuesOnItsOwn) {
    unsigned char bytes[32] = {};
    auto it = SelectionReader(bytes, 3, {0, 2});
    ++it;  // at byte 4
    // The copy must take the step cycle along with the address: from byte 4 the next step is 2,
    // not the 4 that starts a cycle.
    auto copy = it;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i, ++copy)
        seen.push_back(static_cast<int>(copy.GetLocator()->GetCurrent() - bytes));
    EXPECT_EQ(seen, (std::vector<int>{4, 6, 10}));
    EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 4);
    // Separate locator objects are what keeps the two cursors independent; a shared one would move
    // both.
    EXPECT_NE(copy.GetLocator(), it.GetLocator());
    ++it;  // the original's cycle was not moved by the copy
    EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 6);

    // Assignment copies too: the target then moves without the source.
    CSampleBufferInputIterator<INTEGER16> assigned;
    assigned = it;
    // The source stands on channel 0 of the second frame, so the next step is 4, from byte 6 to
    // byte 10.
    ++assigned;
    EXPECT_EQ(assigned.GetLocator()->GetCurrent(), bytes + 10);
    EXPECT_EQ(it.GetLocator()->GetCurrent(), bytes + 6);
}

TEST(SampleCursor, PostIncrementReturnsTheOldPosition) {
    unsigned char bytes[] = {0x05, 0x00, 0x07, 0x00};
    auto it = Reader<INTEGER16>(bytes, 1);
    // The returned cursor needs a position of its own; if it shared the locator, it would read 7
    // as well.
    auto old = it++;
    EXPECT_EQ(*old, 5);
    EXPECT_EQ(*it, 7);
}

TEST(SampleCursor, SelectionEndIsReachedAfterFramesTimesSelectedSteps) {
    // 3 frames of 3 channels, W = 2: the end cursor stands at 18 + start offset.
    unsigned char bytes[24] = {};
    const int frames = 3;
    struct {
        std::vector<int> selection;
    } cases[] = {{{1}}, {{0, 2}}, {{1, 2}}};
    for (const auto& c : cases) {
        auto it = SelectionReader(bytes, 3, c.selection);
        // Shifting the base by 18 bytes gives the end cursor the same start offset as the begin
        // cursor. For channel 1 the walk is 2, 8, 14, 20, which makes 3 steps. The two cursors
        // hold different locators, so the comparison has to go by address.
        const auto end = SelectionReader(bytes + 18, 3, c.selection);
        int steps = 0;
        // The limit of 100 ends the loop if the cursor ever jumps over the end; the step count
        // then fails the test instead of hanging it.
        while (it != end && steps < 100) {
            ++it;
            ++steps;
        }
        EXPECT_EQ(steps, frames * static_cast<int>(c.selection.size()));
    }
}

}  // namespace
