/*
 * Checks the copying of samples between iterators and buffers, in the three directions the
 * transformer offers. The main tests run a table of source and destination lengths against a list
 * of end policies and compare with Expect, a small model of the result code, the samples left over
 * and the final destination. Vector-backed iterators stand at the stream end of a copy, and real
 * buffers are filled and read back through their own cursors, so byte order is part of what is
 * tested. The remaining tests cover resuming a copy, zero filling, wide formats, refused formats
 * and the factory.
 */
#include "sound/streams/SampleTransformer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/streams/SampleFormat.h"

namespace {

using namespace SL;
using T16 = ISampleTransformer;

// A buffer made from this holds channels * frames samples. The default order 1 stores the least
// significant byte first; tests that inspect bytes of wider samples pass 0.
CSampleAttribute Attr(BitDepthCode code, int channels, int frames, int order = 1) {
    return CSampleAttribute(CBitDepth(code), 44100.0, channels, frames, order);
}

// Reading iterator over a vector.
template <BitDepthCode N>
class VectorInput : public ITypedInputSampleIterator<N> {
public:
    using T = ElementTypeOf<N>;
    explicit VectorInput(std::vector<T> data)
        : m_data(std::move(data)), m_attribute(Attr(N, 1, 0)) {}
    bool IsValid() const override { return m_pos < m_data.size(); }
    void Next() override { ++m_pos; }
    // Next does not check the end, but at() throws there, so a copy that reads too far fails the
    // test instead of picking up stray memory.
    T Get() const override { return m_data.at(m_pos); }
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return static_cast<std::int32_t>(m_pos); }
    std::int32_t GetPosition(std::int32_t offset) const override { return GetPosition() + offset; }
    // The clamp keeps the unsigned subtraction from wrapping if Next was called past the end; the
    // result is then 0.
    std::size_t Remaining() const { return m_data.size() - std::min(m_pos, m_data.size()); }

private:
    std::vector<T> m_data;
    std::size_t m_pos = 0;
    CSampleAttribute m_attribute;
};

// Writing iterator with room for a fixed number of samples.
template <BitDepthCode N>
class VectorOutput : public ITypedOutputSampleIterator<N> {
public:
    using T = ElementTypeOf<N>;
    explicit VectorOutput(std::size_t room) : m_room(room), m_attribute(Attr(N, 1, 0)) {}
    bool IsValid() const override { return written.size() < m_room; }
    // A sample is stored here and not in Set, so a copy must call Set and then Next for each one.
    // The room is not enforced, so a copy that ignores IsValid shows up as extra elements.
    void Next() override { written.push_back(m_pending); }
    void Set(const T& value) override { m_pending = value; }
    const CSampleAttribute& GetAttribute() const override { return m_attribute; }
    bool IsGood() const override { return true; }
    std::int64_t ToSourcePosition(std::int64_t count) const override { return count; }
    void Seek(std::int32_t) override {}
    std::int32_t GetPosition() const override { return 0; }
    std::int32_t GetPosition(std::int32_t) const override { return 0; }

    std::vector<T> written;

private:
    std::size_t m_room;
    T m_pending{};
    CSampleAttribute m_attribute;
};

// Gives 100, 200, 300 and so on. The values differ from each other, from the fill value 0 and from
// the prefill 99, so a misplaced, filled or untouched sample can be told apart.
std::vector<short> Ramp(int n) {
    std::vector<short> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<short>(100 * (i + 1)));
    return v;
}

// Reads through the buffer's own cursors, so the values come out the same whichever byte order the
// buffer stores.
template <BitDepthCode N>
std::vector<ElementTypeOf<N>> Contents(CSampleBuffer<N>& buffer) {
    std::vector<ElementTypeOf<N>> out;
    for (auto it = buffer.BeginInput(), end = buffer.EndInput(); it != end; ++it)
        out.push_back(*it);
    return out;
}

// Room is not checked: the caller must pass no more values than the buffer has samples. Samples
// past the given values are left as they were.
template <BitDepthCode N>
void Fill(CSampleBuffer<N>& buffer, const std::vector<ElementTypeOf<N>>& values) {
    auto out = buffer.BeginOutput();
    for (auto v : values)
        *out = v, ++out;
}

// sourceLeft applies only where the source is an iterator, since a buffer keeps no read position
// between calls.
struct Expectation {
    int result;
    std::size_t sourceLeft;
    std::vector<short> destination;
};

// What the copy must leave, from the source length n, the destination room r
// (prefilled with 99 where it is a buffer) and the policy.
Expectation Expect(int n, int r, int policy) {
    const int copied = std::min(n, r);
    Expectation e;
    // The result compares the two lengths only, so the end action that follows does not change it:
    // 5 into 4 is DESTINATION_EXHAUSTED even when the fifth sample is then drained.
    e.result = n > r   ? T16::DESTINATION_EXHAUSTED
               : n < r ? T16::SOURCE_EXHAUSTED
                       : T16::BOTH_EXHAUSTED;
    // Values that name no policy, such as 7 and -1, match neither test and so are expected to
    // behave like NO_END_ACTION.
    const bool drains = policy == T16::DRAIN_SOURCE || policy == T16::DRAIN_AND_FILL;
    const bool fills = policy == T16::FILL_DESTINATION || policy == T16::DRAIN_AND_FILL;
    e.sourceLeft = drains ? 0 : static_cast<std::size_t>(n - copied);
    e.destination = Ramp(copied);
    // Only the places after the copied samples are added here. For 3 into 4 the destination is
    // 100, 200, 300 and then 0 when the policy fills, or the old 99 when it does not.
    e.destination.resize(r, fills ? short(0) : short(99));
    return e;
}

struct Case {
    int sourceLength;
    int destinationRoom;
};
// Covers both sides empty, an empty source, a source that is shorter, equal and longer, and a
// destination without room.
const Case kCases[] = {{0, 0}, {0, 4}, {3, 4}, {4, 4}, {5, 4}, {5, 0}};
const int kPolicies[] = {
    T16::DRAIN_SOURCE, T16::FILL_DESTINATION, T16::DRAIN_AND_FILL, T16::NO_END_ACTION, 7, -1};

TEST(SampleTransformer, IteratorToBufferEveryPolicyAndResult) {
    auto transformer = MakeSampleTransformer(CBitDepth(INTEGER16));
    // Stops the test here, as the loops below dereference the pointer.
    ASSERT_TRUE(transformer);
    for (const Case& c : kCases) {
        for (int policy : kPolicies) {
            SCOPED_TRACE(::testing::Message() << c.sourceLength << " into " << c.destinationRoom
                                              << ", policy " << policy);
            // Source and destination are rebuilt for each combination, because a copy uses up the
            // iterator and overwrites the buffer.
            VectorInput<INTEGER16> in(Ramp(c.sourceLength));
            CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 1, c.destinationRoom, 0));
            Fill(buffer, std::vector<short>(c.destinationRoom, 99));
            const Expectation e = Expect(c.sourceLength, c.destinationRoom, policy);
            EXPECT_EQ(transformer->CopyIteratorToBuffer(in, buffer, policy), e.result);
            // Draining matters when the source is longer: for 5 into 4 one sample stays behind, or
            // none if the policy drains.
            EXPECT_EQ(in.Remaining(), e.sourceLeft);
            EXPECT_EQ(Contents(buffer), e.destination);
        }
    }
}

TEST(SampleTransformer, BufferToIteratorEveryPolicyAndResult) {
    auto transformer = MakeSampleTransformer(CBitDepth(INTEGER16));
    for (const Case& c : kCases) {
        for (int policy : kPolicies) {
            SCOPED_TRACE(::testing::Message() << c.sourceLength << " into " << c.destinationRoom
                                              << ", policy " << policy);
            CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 1, c.sourceLength, 0));
            Fill(buffer, Ramp(c.sourceLength));
            VectorOutput<INTEGER16> out(static_cast<std::size_t>(c.destinationRoom));
            Expectation e = Expect(c.sourceLength, c.destinationRoom, policy);
            EXPECT_EQ(transformer->CopyBufferToIterator(buffer, out, policy), e.result);
            // The iterator only holds what was written; room it was not given stays unwritten.
            const bool fills = policy == T16::FILL_DESTINATION || policy == T16::DRAIN_AND_FILL;
            // The model pads its destination with 99 for a prefilled buffer, which an output
            // iterator does not have. Without filling, only the copied samples are kept: for 3
            // into 4 the list shrinks back to three.
            if (!fills)
                e.destination.resize(std::min(c.sourceLength, c.destinationRoom));
            EXPECT_EQ(out.written, e.destination);
        }
    }
}

TEST(SampleTransformer, BufferToBufferEveryPolicyAndResultAcrossByteOrders) {
    auto transformer = MakeSampleTransformer(CBitDepth(INTEGER16));
    for (const Case& c : kCases) {
        for (int policy : kPolicies) {
            SCOPED_TRACE(::testing::Message() << c.sourceLength << " into " << c.destinationRoom
                                              << ", policy " << policy);
            // The source uses order 1 and the destination order 0, so copying raw bytes would
            // fail: 100 is 0x0064 and would read back as 0x6400 = 25600.
            CSampleBuffer<INTEGER16> from(Attr(INTEGER16, 1, c.sourceLength, 1));
            Fill(from, Ramp(c.sourceLength));
            CSampleBuffer<INTEGER16> to(Attr(INTEGER16, 1, c.destinationRoom, 0));
            Fill(to, std::vector<short>(c.destinationRoom, 99));
            const Expectation e = Expect(c.sourceLength, c.destinationRoom, policy);
            EXPECT_EQ(transformer->CopyBufferToBuffer(from, to, policy), e.result);
            EXPECT_EQ(Contents(to), e.destination);
        }
    }
    // The bytes follow each buffer's own order.
    CSampleBuffer<INTEGER16> little(Attr(INTEGER16, 1, 1, 1));
    CSampleBuffer<INTEGER16> big(Attr(INTEGER16, 1, 1, 0));
    Fill(little, {300});
    transformer->CopyBufferToBuffer(little, big, T16::NO_END_ACTION);
    // 300 is 0x012C, stored here with the most significant byte first.
    EXPECT_EQ(big[0], 0x01);
    EXPECT_EQ(big[1], 0x2C);
}

TEST(SampleTransformer, PolicyThreeLeavesTheRestForTheNextCall) {
    auto transformer = MakeSampleTransformer(CBitDepth(INTEGER16));
    VectorInput<INTEGER16> in(Ramp(5));
    CSampleBuffer<INTEGER16> first(Attr(INTEGER16, 1, 4));
    EXPECT_EQ(transformer->CopyIteratorToBuffer(in, first, T16::NO_END_ACTION),
              T16::DESTINATION_EXHAUSTED);
    ASSERT_TRUE(in.IsValid());
    EXPECT_EQ(in.Get(), 500);  // still on the fifth sample
    CSampleBuffer<INTEGER16> second(Attr(INTEGER16, 1, 4));
    // The same iterator goes on at its fifth sample. The source then ends, and the three places
    // left are zeroed.
    EXPECT_EQ(transformer->CopyIteratorToBuffer(in, second, T16::FILL_DESTINATION),
              T16::SOURCE_EXHAUSTED);
    EXPECT_EQ(Contents(second), (std::vector<short>{500, 0, 0, 0}));
}

TEST(SampleTransformer, ZeroSampleOfUnsigned8IsTheValueZero) {
    auto transformer = MakeSampleTransformer(CBitDepth(INTEGER8));
    VectorInput<INTEGER8> in({200});
    CSampleBuffer<INTEGER8> buffer(Attr(INTEGER8, 1, 3));
    // 128 is the midpoint of the unsigned 8-bit range. Prefilling with it shows that filling
    // really writes the value 0, and neither skips the rest nor uses the midpoint.
    std::fill(buffer.begin(), buffer.end(), 128);
    EXPECT_EQ(transformer->CopyIteratorToBuffer(in, buffer, T16::FILL_DESTINATION),
              T16::SOURCE_EXHAUSTED);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.end()),
              (std::vector<unsigned char>{200, 0, 0}));
}

TEST(SampleTransformer, WideFormatsCopyThroughTheirStoredBytes) {
    auto t24 = MakeSampleTransformer(CBitDepth(INTEGER24));
    VectorInput<INTEGER24> in24({-2, 0x123456});
    // Two channels of one frame make room for two samples, and the copy runs through them in
    // sequence without regard to channels.
    CSampleBuffer<INTEGER24> b24(Attr(INTEGER24, 2, 1, 0));
    EXPECT_EQ(t24->CopyIteratorToBuffer(in24, b24, T16::NO_END_ACTION), T16::BOTH_EXHAUSTED);
    EXPECT_EQ(std::vector<unsigned char>(b24.begin(), b24.end()),
              (std::vector<unsigned char>{0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x56}));
    VectorOutput<INTEGER24> out24(2);
    EXPECT_EQ(t24->CopyBufferToIterator(b24, out24, T16::NO_END_ACTION), T16::BOTH_EXHAUSTED);
    // -2 was stored as FF FF FE and must come back sign-extended, not as 16777214.
    EXPECT_EQ(out24.written, (std::vector<std::int32_t>{-2, 0x123456}));

    auto t64 = MakeSampleTransformer(CBitDepth(FLOAT64));
    VectorInput<FLOAT64> in64({0.25});
    CSampleBuffer<FLOAT64> b64(Attr(FLOAT64, 1, 2, 0));
    // One sample goes into room for two, so the source ends first and the second double is filled
    // with 0.0.
    EXPECT_EQ(t64->CopyIteratorToBuffer(in64, b64, T16::DRAIN_AND_FILL), T16::SOURCE_EXHAUSTED);
    EXPECT_EQ(b64[0], 0x3F);  // 0.25 big-endian: 3F D0 00 ...
    EXPECT_EQ(b64[1], 0xD0);
    EXPECT_EQ(Contents(b64), (std::vector<double>{0.25, 0.0}));
}

TEST(SampleTransformer, OtherFormatsAreRefused) {
    auto transformer = MakeSampleTransformer(CBitDepth(FLOAT32));
    CSampleBuffer<INTEGER16> buffer(Attr(INTEGER16, 1, 2));
    Fill(buffer, {7, 8});
    VectorInput<INTEGER16> in({1, 2});
    VectorOutput<INTEGER16> out(2);
    CSampleBuffer<FLOAT32> floats(Attr(FLOAT32, 1, 2));
    // A single mismatch is enough: the buffer has the transformer's format here, but the iterator
    // does not.
    EXPECT_EQ(transformer->CopyIteratorToBuffer(in, floats, T16::DRAIN_AND_FILL),
              T16::BOTH_EXHAUSTED);
    EXPECT_EQ(transformer->CopyBufferToIterator(buffer, out, T16::DRAIN_AND_FILL),
              T16::BOTH_EXHAUSTED);
    EXPECT_EQ(transformer->CopyBufferToBuffer(buffer, floats, T16::DRAIN_AND_FILL),
              T16::BOTH_EXHAUSTED);
    // A refusal returns the same code as a complete copy of equal lengths, so the untouched
    // contents are what tells them apart. Even DRAIN_AND_FILL must neither consume the source nor
    // write anything.
    EXPECT_EQ(in.Remaining(), 2u);
    EXPECT_TRUE(out.written.empty());
    EXPECT_EQ(Contents(buffer), (std::vector<short>{7, 8}));
}

TEST(SampleTransformer, FactoryMakesTheSevenStreamFormatsOnly) {
    // The cast succeeds only for this very instantiation. The temporary that owns the object lives
    // until the end of the full expression, so the raw pointer stays valid during the check.
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<INTEGER8S>*>(
        MakeSampleTransformer(CBitDepth(INTEGER8S)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<INTEGER8>*>(
        MakeSampleTransformer(CBitDepth(INTEGER8)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<INTEGER16>*>(
        MakeSampleTransformer(CBitDepth(INTEGER16)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<INTEGER24>*>(
        MakeSampleTransformer(CBitDepth(INTEGER24)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<INTEGER32>*>(
        MakeSampleTransformer(CBitDepth(INTEGER32)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<FLOAT32>*>(
        MakeSampleTransformer(CBitDepth(FLOAT32)).get()));
    EXPECT_TRUE(dynamic_cast<CSampleTransformer<FLOAT64>*>(
        MakeSampleTransformer(CBitDepth(FLOAT64)).get()));
    // For these codes the factory returns an empty pointer, so callers have to test the result
    // before using it.
    for (BitDepthCode code : {BIT_DEPTH_NONE, COMPLEX32, COMPLEX64, POINT64})
        EXPECT_FALSE(MakeSampleTransformer(CBitDepth(code))) << std::hex << code;
}

}  // namespace
