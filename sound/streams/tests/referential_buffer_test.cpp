/*
 * Checks buffers that work on memory the caller owns, in three steps: the buffer itself, the
 * factory that makes it, and the event that hands a buffer to a listener. The main test runs once
 * per sample format and drives such a buffer and one with its own memory through the same writes
 * and reads, so the second serves as the expected result. Smaller tests then pin exact bytes,
 * empty shapes and byte counts. The frame count is not passed to the buffer directly: it follows
 * from the byte span, the channel count and the sample width.
 */
#include "sound/streams/ReferentialBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/streams/AudioDeviceEvent.h"
#include "sound/streams/SampleFormat.h"
#include "sound/streams/SampleTransformer.h"

namespace {

using namespace SL;

// The fixture holds no state; it exists so the suite can be instantiated per format, and the test
// body takes all it needs from TypeParam::value.
template <class F>
class ReferentialLikeMemory : public ::testing::Test {};
using Formats =
    ::testing::Types<FormatConstant<INTEGER8S>, FormatConstant<INTEGER8>, FormatConstant<INTEGER16>,
                     FormatConstant<INTEGER24>, FormatConstant<INTEGER32>, FormatConstant<FLOAT32>,
                     FormatConstant<FLOAT64>>;
// gtest's own numbering (CTest lists each case as Suite.Test<Type>), given as
// the macro's third argument, which -Wpedantic wants in C++17.
struct CaseIndex {
    template <class T>
    static std::string GetName(int i) {
        // The name is the position in the Formats list counted from 0, so INTEGER16 runs as number
        // 2. Inserting a format in the middle of the list renames the cases after it.
        return std::to_string(i);
    }
};
TYPED_TEST_SUITE(ReferentialLikeMemory, Formats, CaseIndex);

// The same writes and reads through a big-endian referential buffer over the
// test's memory and through a memory buffer of the same attribute.
TYPED_TEST(ReferentialLikeMemory, BigEndianBuffersBehaveAlike) {
    constexpr BitDepthCode N = TypeParam::value;
    using T = ElementTypeOf<N>;
    const int channels = 3, frames = 4;
    CSampleBuffer<N> memory(CSampleAttribute(CBitDepth(N), 0.0, channels, frames, 0));
    // The 0xAA fill makes a byte that the writes skip stand out in the later comparison with the
    // other buffer's bytes.
    std::vector<unsigned char> owned(memory.size(), 0xAA);
    // For INTEGER16 the span is 24 bytes and a frame is 3 * 2 = 6 bytes, which gives the 4 frames
    // expected below.
    CReferentialSampleBuffer<N> referential(owned.data(), owned.data() + owned.size(), channels, 0);

    EXPECT_EQ(referential.GetAttribute().GetFrames(), frames);
    EXPECT_EQ(referential.GetAttribute().GetChannels(), channels);
    EXPECT_EQ(referential.GetAttribute().GetEndianness(), 0);
    EXPECT_EQ(referential.GetAttribute().GetSampleRate(), 0.0);
    EXPECT_TRUE(referential.HasDirectAccess());
    EXPECT_EQ(referential.GetData(), owned.data());
    EXPECT_EQ(referential.GetDataEnd(), owned.data() + owned.size());
    // The two buffers lie at different addresses, so distances from the start are compared rather
    // than pointers.
    EXPECT_EQ(referential.GetFrameData(2) - referential.GetData(),
              memory.GetFrameData(2) - memory.GetData());
    EXPECT_EQ(referential.GetEndOffset(), memory.GetEndOffset());
    EXPECT_EQ(referential.GetByteSize(), memory.GetByteSize());

    // Every sample, then channel 1 again through a selection.
    auto write = [&](ITypedSampleBuffer<N>& b) {
        auto out = b.BeginOutput();
        // Most formats get -17 to 16, so negative values are covered too; INTEGER8 gets 120 to
        // 131, which stays non-negative and crosses 127.
        for (int i = 0; i < channels * frames; ++i, ++out)
            *out = static_cast<T>(N == INTEGER8 ? 120 + i : i * 3 - 17);
        const std::vector<int> one{1};
        int k = 0;
        // Begin and end take the same selection. This pass overwrites one sample per frame with
        // -40 to -43 (250 for INTEGER8) and must leave channels 0 and 2 as the first pass wrote
        // them.
        for (auto o = b.BeginOutput(&one), e = b.EndOutput(&one); o != e; ++o, ++k)
            *o = static_cast<T>(N == INTEGER8 ? 250 : -(40 + k));
    };
    write(memory);
    write(referential);
    EXPECT_EQ(owned, std::vector<unsigned char>(memory.begin(), memory.end()));

    std::vector<T> a, b;
    const std::vector<int> sel{0, 2};
    // Starting at frame 1 leaves 3 frames of 2 selected channels, hence the 6 samples checked
    // below; that size check also keeps two empty vectors from passing as equal.
    for (auto it = memory.InputAt(&sel, 1), e = memory.EndInput(&sel); it != e; ++it)
        a.push_back(*it);
    for (auto it = referential.InputAt(&sel, 1), e = referential.EndInput(&sel); it != e; ++it)
        b.push_back(*it);
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(memory.GetPeakLevels(), referential.GetPeakLevels());

    // A transformer copies between the two as between two memory buffers.
    std::vector<unsigned char> other(owned.size(), 0);
    CReferentialSampleBuffer<N> copy(other.data(), other.data() + other.size(), channels, 0);
    // Source and target both hold 12 samples, so they run out on the same step and the result is
    // BOTH_EXHAUSTED.
    EXPECT_EQ(MakeSampleTransformer(CBitDepth(N))
                  ->CopyBufferToBuffer(memory, copy, ISampleTransformer::NO_END_ACTION),
              ISampleTransformer::BOTH_EXHAUSTED);
    EXPECT_EQ(other, owned);
}

TEST(ReferentialBuffer, BigEndianWriteStoresReversedBytes) {
    unsigned char bytes[4] = {};
    CReferentialSampleBuffer<INTEGER16> buffer(bytes, bytes + 4, 2, 0);
    auto out = buffer.BeginOutput();
    *out = 300;
    ++out;
    *out = -2;
    // 300 is 0x012C and -2 is 0xFFFE as 16 bits; with endianness 0 the high byte is stored first.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
              (std::vector<unsigned char>{0x01, 0x2C, 0xFF, 0xFE}));
}

TEST(ReferentialBuffer, EmptyAndChannellessBuffers) {
    unsigned char bytes[8] = {};
    CReferentialSampleBuffer<FLOAT32> empty(bytes, bytes, 2, 1);
    EXPECT_EQ(empty.GetAttribute().GetFrames(), 0);
    EXPECT_TRUE(empty.BeginInput() == empty.EndInput());
    EXPECT_TRUE(empty.BeginOutput() == empty.EndOutput());

    // Without channels a frame has no bytes, so the 8 bytes cannot be divided into frames and the
    // count must come out as 0.
    CReferentialSampleBuffer<INTEGER16> none(bytes, bytes + 8, 0, 1);
    EXPECT_EQ(none.GetAttribute().GetFrames(), 0);
}

TEST(ReferentialBufferFactory, MakesBuffersOfItsAttributeOverTheGivenFrames) {
    CReferentialSampleBufferFactory factory;
    std::vector<unsigned char> block(64);

    // No format yet, or a format without buffers: empty.
    EXPECT_FALSE(factory.Create(block.data(), 4));
    factory.SetAttribute(CSampleAttribute(CBitDepth(COMPLEX32), 44100.0, 2, 1));
    EXPECT_FALSE(factory.Create(block.data(), 4));

    factory.SetAttribute(CSampleAttribute(CBitDepth(INTEGER16), 44100.0, 2, 1));
    // The memory-less slot is always empty.
    EXPECT_FALSE(factory.Create());
    // The second argument counts frames, not bytes: 5 frames * 2 channels * 2 bytes end at byte
    // 20.
    auto buffer = factory.Create(block.data(), 5);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(dynamic_cast<CReferentialSampleBuffer<INTEGER16>*>(buffer.get()));
    EXPECT_EQ(buffer->GetData(), block.data());
    EXPECT_EQ(buffer->GetDataEnd(), block.data() + 20);
    EXPECT_EQ(buffer->GetAttribute().GetFrames(), 5);
    EXPECT_EQ(buffer->GetAttribute().GetChannels(), 2);
    // The factory's 44100 Hz is not passed on; the buffer reports rate 0.
    EXPECT_EQ(buffer->GetAttribute().GetSampleRate(), 0.0);

    // A new attribute applies to later calls: 3 frames of one 3-byte sample end at byte 9.
    factory.SetAttribute(CSampleAttribute(CBitDepth(INTEGER24), 44100.0, 1, 0));
    auto big = factory.Create(block.data(), 3);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->GetDataEnd(), block.data() + 9);
    EXPECT_EQ(big->GetAttribute().GetEndianness(), 0);
}

class RecordingListener : public IAudioDeviceEventListener {
public:
    void OnAudioDeviceEvent(const CAudioDeviceEvent& event) override {
        kinds.push_back(event.GetKind());
        buffers.push_back(event.GetBuffer());
        // The cast needs the stored type to be exactly int*; with another type, or an empty
        // source, it throws.
        sources.push_back(boost::any_cast<int*>(event.GetSource()));
    }
    std::vector<int> kinds;
    std::vector<ISampleBuffer*> buffers;
    std::vector<int*> sources;
};

TEST(AudioDeviceEvent, CarriesSourceKindAndBuffer) {
    int device = 0;
    unsigned char bytes[4] = {};
    CReferentialSampleBuffer<INTEGER16> buffer(bytes, bytes + 4, 2, 1);
    RecordingListener listener;
    IAudioDeviceEventListener& asListener = listener;
    asListener.OnAudioDeviceEvent(
        CAudioDeviceEvent(boost::any(&device), CAudioDeviceEvent::OUTPUT_BLOCK, &buffer));
    asListener.OnAudioDeviceEvent(
        CAudioDeviceEvent(boost::any(&device), CAudioDeviceEvent::INPUT_BLOCK, nullptr));
    // This fixes the numeric values of the kinds: OUTPUT_BLOCK is 1 and INPUT_BLOCK is 0.
    EXPECT_EQ(listener.kinds, (std::vector<int>{1, 0}));
    EXPECT_EQ(listener.buffers, (std::vector<ISampleBuffer*>{&buffer, nullptr}));
    EXPECT_EQ(listener.sources, (std::vector<int*>{&device, &device}));
    // Binding the temporary to a const reference keeps it alive until the end of the test, so the
    // call through the base is valid.
    const GT::CEvent& base = CAudioDeviceEvent(boost::any(), 1, nullptr);
    EXPECT_TRUE(base.GetSource().empty());
}

}  // namespace
