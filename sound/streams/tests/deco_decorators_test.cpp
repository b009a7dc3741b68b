// The mono-to-stereo and bit-depth conversion decorators, alone and chained
// behind the ring-buffering decorator as the player chains them.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cfloat>
#include <cmath>
#include <vector>

#include "sound/streams/BitDepthDecorator.h"
#include "sound/streams/RingDecorator.h"
#include "sound/streams/StereoDecorator.h"
#include "sound/streams/tests/ring_support.h"

namespace {

using ringtest::CVectorSource;
using ringtest::Drain;

// Doubling leaves the frame count at 3, since a frame now holds two values: three mono samples
// drain as six values.
TEST(StereoDecorator, DeliversEverySampleTwiceThenEnds) {
    auto source =
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{7, -3, 12}, 1, 22050.0);
    SL::CSampleIteratorStereoDecorator<SL::INTEGER16> stereo(source);
    EXPECT_EQ(stereo.GetAttribute().GetChannels(), 2);
    EXPECT_EQ(stereo.GetAttribute().GetFrames(), 3);
    EXPECT_EQ(stereo.GetAttribute().GetSampleRate(), 22050.0);
    EXPECT_EQ(Drain(stereo), (std::vector<short>{7, 7, -3, -3, 12, 12}));
    EXPECT_FALSE(stereo.IsValid());
}

// No Next call comes first: a decorator over no samples must report its end straight after
// construction.
TEST(StereoDecorator, EmptySourceIsInvalidAtOnce) {
    auto source = boost::make_shared<CVectorSource<SL::FLOAT32>>(std::vector<float>{}, 1);
    SL::CSampleIteratorStereoDecorator<SL::FLOAT32> stereo(source);
    EXPECT_FALSE(stereo.IsValid());
}

// A delivered two-channel frame is one source frame.
TEST(StereoDecorator, PositionsMapOneToOne) {
    auto source =
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1, 2, 3, 4}, 1);
    SL::CSampleIteratorStereoDecorator<SL::INTEGER16> stereo(source);
    for (std::int64_t count : {5, -5, 0}) {
        EXPECT_EQ(stereo.ToSourcePosition(count), count);
        // Shows that the question was passed on to the source, which the returned number alone
        // would not prove; negative and zero counts go through as well.
        EXPECT_EQ(source->GetLastAsked(), count);
    }
    stereo.Next();
    stereo.Next();
    stereo.Next();  // right copy of the second sample
    // Three steps from the start reach delivered value 3, in the order 1, 1, 2, 2. That lies in
    // frame 3 / 2 = 1, while GetPosition(2) gives the index 3 itself.
    EXPECT_EQ(stereo.GetPosition(), 1);
    EXPECT_EQ(stereo.GetPosition(2), 3);
}

// Covers a null pointer, zero channels, a NaN rate and a negative rate. NaN needs its own case
// because it compares false with everything, so a plain test for a rate below zero lets it
// through.
TEST(StereoDecoratorFactory, RefusesStreamsItCannotShape) {
    const boost::shared_ptr<SL::IInputSampleIterator> refused[] = {
        boost::shared_ptr<SL::IInputSampleIterator>(),
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{}, 0),
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1}, 1, std::nan("")),
        boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1}, 1, -8000.0),
    };
    for (const auto& source : refused)
        EXPECT_FALSE(SL::MakeStereoDecorator(source));
    // An 8-bit source is accepted too, so the factory is not tied to the 16-bit format used in the
    // refused cases.
    auto made = SL::MakeStereoDecorator(
        boost::make_shared<CVectorSource<SL::INTEGER8>>(std::vector<unsigned char>{9}, 1));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetAttribute().GetChannels(), 2);
}

// Neither decorator forwards the source's failure, so code that must notice one has to ask the
// source itself.
TEST(Decorators, AnswerGoodWhenTheSourceHasFailed) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1}, 1);
    source->SetGood(false);
    SL::CSampleIteratorStereoDecorator<SL::INTEGER16> stereo(source);
    SL::CSampleIteratorBitDepthConvertDecorator<SL::INTEGER16, SL::FLOAT32> convert(source);
    EXPECT_TRUE(stereo.IsGood());
    EXPECT_TRUE(convert.IsGood());
}

TEST(BitDepthDecorator, ConvertsByTheSingleSampleRule) {
    {
        auto s = boost::make_shared<CVectorSource<SL::INTEGER8>>(
            std::vector<unsigned char>{128, 255, 0, 1}, 1);
        SL::CSampleIteratorBitDepthConvertDecorator<SL::INTEGER8, SL::INTEGER16> d(s);
        // Values are centred on 128 and scaled by 32767 / 127, so 255 gives 127 and then 32767.
        // Both 0 and 1 end at -32767, which keeps the output range symmetric.
        EXPECT_EQ(Drain(d), (std::vector<short>{0, 32767, -32767, -32767}));
    }
    {
        auto s = boost::make_shared<CVectorSource<SL::INTEGER16>>(
            std::vector<short>{-32768, -32767, -1, 0, 5, 32767}, 2);
        SL::CSampleIteratorBitDepthConvertDecorator<SL::INTEGER16, SL::INTEGER16> d(s);
        // Equal source and target formats are still converted, not copied: -32768 becomes -32767
        // and the other values pass unchanged.
        EXPECT_EQ(Drain(d), (std::vector<short>{-32767, -32767, -1, 0, 5, 32767}));
    }
    {
        auto s = boost::make_shared<CVectorSource<SL::FLOAT64>>(
            std::vector<double>{1e300, -1e300, 0.5}, 1);
        SL::CSampleIteratorBitDepthConvertDecorator<SL::FLOAT64, SL::FLOAT32> d(s);
        // Doubles beyond the float range are limited to the largest finite float instead of
        // becoming infinite.
        EXPECT_EQ(Drain(d), (std::vector<float>{FLT_MAX, -FLT_MAX, 0.5f}));
    }
    {
        auto s = boost::make_shared<CVectorSource<SL::INTEGER24>>(
            std::vector<std::int32_t>{8388607, -8388607, 0}, 1);
        SL::CSampleIteratorBitDepthConvertDecorator<SL::INTEGER24, SL::INTEGER16> d(s);
        // The 24-bit extremes land exactly on the 16-bit ones: 8388607 gives 32767.
        EXPECT_EQ(Drain(d), (std::vector<short>{32767, -32767, 0}));
    }
}

TEST(BitDepthDecorator, AttributeIsTheSourcesWithTheTargetFormat) {
    // Six values over three channels make the two frames expected below.
    auto s = boost::make_shared<CVectorSource<SL::INTEGER24>>(std::vector<std::int32_t>(6, 0), 3,
                                                              48000.0);
    SL::CSampleIteratorBitDepthConvertDecorator<SL::INTEGER24, SL::INTEGER16> d(s);
    const SL::CSampleAttribute& a = d.GetAttribute();
    EXPECT_EQ(a.GetBitDepth().GetCode(), SL::INTEGER16);
    EXPECT_EQ(a.GetEndianness(), 1);
    EXPECT_EQ(a.GetSampleRate(), 48000.0);
    EXPECT_EQ(a.GetChannels(), 3);
    EXPECT_EQ(a.GetFrames(), 2);
    // Position 9 lies past the two frames and still comes back as it is, so no clamping to the
    // length takes place.
    EXPECT_EQ(d.ToSourcePosition(9), 9);
}

// The template argument is the target format and the code passed in must name the source's own
// format. A mismatch yields an empty pointer rather than a decorator that misreads its source.
TEST(BitDepthDecoratorFactory, ReturnsEmptyWhereItHasNoInstance) {
    auto s16 = boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1, 2}, 1);
    struct Case {
        const char* name;
        boost::shared_ptr<SL::IInputSampleIterator> source;
        SL::BitDepthCode code;
        bool made;
    };
    const Case cases[] = {
        {"16-bit source", s16, SL::INTEGER16, true},
        {"complex code", s16, SL::COMPLEX32, false},
        {"code that does not match the source", s16, SL::INTEGER24, false},
        {"no source", boost::shared_ptr<SL::IInputSampleIterator>(), SL::INTEGER16, false},
        {"no channels", boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{}, 0),
         SL::INTEGER16, false},
        {"NaN rate",
         boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1}, 1, std::nan("")),
         SL::INTEGER16, false},
        {"negative rate",
         boost::make_shared<CVectorSource<SL::INTEGER16>>(std::vector<short>{1}, 1, -1.0),
         SL::INTEGER16, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<bool>(SL::MakeBitDepthConvertDecorator<SL::INTEGER16>(
                      c.source, SL::CBitDepth(c.code))),
                  c.made)
            << c.name;
    }
    // The same 16-bit source also converts to a float target, so the target is chosen
    // independently of the source format.
    auto f = SL::MakeBitDepthConvertDecorator<SL::FLOAT32>(s16, SL::CBitDepth::INTEGER16);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetAttribute().GetBitDepth().GetCode(), SL::FLOAT32);
}

// The player's chain for a mono unsigned 8-bit file: ring, stereo, 16-bit.
TEST(DecoratorChain, MonoUnsigned8BitBecomesExactStereo16Bit) {
    auto source = boost::make_shared<CVectorSource<SL::INTEGER8>>(
        std::vector<unsigned char>{0, 64, 128, 192, 255}, 1, 8000.0);
    auto ring = SL::MakeRingBufferingDecorator(source, 0.18, 0);
    ASSERT_TRUE(ring);
    auto stereo = SL::MakeStereoDecorator(ring);
    ASSERT_TRUE(stereo);
    // The source format is taken from the stereo stage, since the converter reads that stage and
    // not the original file samples.
    auto chain = SL::MakeBitDepthConvertDecorator<SL::INTEGER16>(
        stereo, stereo->GetAttribute().GetBitDepth());
    ASSERT_TRUE(chain);
    // The factory returns the untyped interface, while Drain needs the typed one. The pointer
    // refers to the object chain owns and is valid only as long as chain is.
    auto* typed = dynamic_cast<SL::ITypedInputSampleIterator<SL::INTEGER16>*>(chain.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(chain->GetAttribute().GetChannels(), 2);
    EXPECT_EQ(chain->GetAttribute().GetSampleRate(), 8000.0);
    // For 64 the sum is (64 - 128) * 32767 / 127 = -16512.5, rounded to -16513, and 192 mirrors
    // it. Five mono samples become ten values, so the ring stage neither drops nor repeats any.
    EXPECT_EQ(Drain(*typed), (std::vector<short>{-32767, -32767, -16513, -16513, 0, 0, 16513, 16513,
                                                 32767, 32767}));
}

}  // namespace
