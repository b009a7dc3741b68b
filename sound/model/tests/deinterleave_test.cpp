/*
 * Checks the conversion of raw interleaved bytes into a collection with one typed channel per
 * input channel. The helpers build byte strings in a chosen byte order, Deint runs the conversion
 * for a target and a source format, and Scalars or SamplesOf read the typed samples back. On the
 * way the bytes are cut into whole frames, decoded, converted to the target format and measured,
 * so the tests look at values, ranges and peak levels. The last test walks the interleaved view by
 * itself, without any conversion.
 */
#include "sound/model/Deinterleave.h"

#include "sound/model/ElementConversion.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using SL::BitDepthCode;
using SL::CBitDepth;
using SL::CChannelCollection;
using SL::CWaveFormat;
using Bytes = std::vector<unsigned char>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The largest finite float, written as a double. Doubles beyond it are expected to end here
// instead of at infinity.
const double kFloatMax = 3.4028234663852886e38;
// These are the values passed as the byte order argument, so they cannot be renumbered freely.
constexpr int BE = 0, LE = 1;

// Raw element bytes in a byte order.
Bytes Raw(std::uint64_t value, int width, int order) {
    Bytes b(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        // The shift brings byte i, counted from the least significant, to the bottom, and the cast
        // drops the rest. The value 0x0102 with width 2 is stored as 02 01 in little-endian order
        // and as 01 02 in big-endian order.
        const auto byte = static_cast<unsigned char>(value >> (8 * i));
        b[static_cast<std::size_t>(order == LE ? i : width - 1 - i)] = byte;
    }
    return b;
}
// The cast to unsigned keeps the two's complement pattern, so -2 with width 2 becomes FE FF in
// little-endian order. Raw then cuts off the upper bytes.
Bytes I(std::int64_t v, int width, int order) {
    return Raw(static_cast<std::uint64_t>(v), width, order);
}
Bytes F32(float f, int order) {
    std::uint32_t u;
    // memcpy takes over the bit pattern without converting the number. Since Raw works on the
    // integer's value, the result does not depend on the byte order of the machine running the
    // test.
    std::memcpy(&u, &f, 4);
    return Raw(u, 4, order);
}
Bytes F64(double d, int order) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return Raw(u, 8, order);
}
// Joins the parts in list order, which is the order in which the elements appear in the input.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

boost::shared_ptr<CChannelCollection> Deint(BitDepthCode target, BitDepthCode source,
                                            const Bytes& bytes, int order, int channels) {
    // Note the order of the formats: the target comes before the source, here and in Deint's own
    // parameters.
    return SL::DeinterleaveToChannels(CWaveFormat::WAVE, bytes, CBitDepth(target),
                                      CBitDepth(source), order, channels);
}

template <BitDepthCode N>
std::vector<double> ScalarsOf(const SL::IChannel* c) {
    std::vector<double> out;
    const auto* typed = dynamic_cast<const SL::CChannel<N>*>(c);
    if (typed == nullptr)
        return {-12345.0};
    for (const auto& x : static_cast<const std::vector<SL::ElementTypeOf<N>>&>(*typed))
        out.push_back(double(x));
    return out;
}

// The samples of one channel of a scalar target as doubles.
std::vector<double> Scalars(const CChannelCollection& c, std::size_t ch, BitDepthCode target) {
    const SL::IChannel* p = c.at(ch).get();
    // The format is a run-time value in the tables, while the channel type needs it at compile
    // time, so the switch maps one to the other. Complex and point formats have no single number
    // per sample and give an empty list.
    switch (target) {
        case SL::INTEGER8S:
            return ScalarsOf<SL::INTEGER8S>(p);
        case SL::INTEGER8:
            return ScalarsOf<SL::INTEGER8>(p);
        case SL::INTEGER16:
            return ScalarsOf<SL::INTEGER16>(p);
        case SL::INTEGER24:
            return ScalarsOf<SL::INTEGER24>(p);
        case SL::INTEGER32:
            return ScalarsOf<SL::INTEGER32>(p);
        case SL::FLOAT32:
            return ScalarsOf<SL::FLOAT32>(p);
        case SL::FLOAT64:
            return ScalarsOf<SL::FLOAT64>(p);
        default:
            return {};
    }
}

struct ElementCase {
    const char* name;
    BitDepthCode target;
    BitDepthCode source;
    int order;
    // With one channel a frame is one element, so the input order is also the output order.
    Bytes bytes;  // mono
    std::vector<double> expected;
};
// Test names stay readable and stable.
void PrintTo(const ElementCase& c, std::ostream* os) {
    *os << c.name;
}

class ElementConversionTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementConversionTest, ConvertsEachElement) {
    const auto& c = GetParam();
    const auto result = Deint(c.target, c.source, c.bytes, c.order, 1);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    const auto got = Scalars(*result, 0, c.target);
    // The sizes must agree before the loop, which indexes both vectors with the same i.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // NaN is unequal to itself, so it needs a test of its own.
        if (std::isnan(c.expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << i;
        else
            EXPECT_EQ(got[i], c.expected[i]) << i;
    }
}

// Integers are scaled by their positive full scale and limited to a symmetric range, so -32768
// becomes -32767 even without a format change. Byte 129 to 16 bits is 1 / 127 * 32767 = 258.01,
// giving 258. Halves round away from zero: 0.5 * 32767 = 16383.5 gives 16384. For unsigned 8-bit
// targets 128 is added before rounding: -63.5 + 128 = 64.5 gives 65. NaN becomes the maximum,
// except where float is copied to float. A complex source gives a plain 0, even for unsigned
// 8-bit, whose middle is 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementConversionTest,
    ::testing::Values(
        // Same format in and out is no plain copy for integers.
        ElementCase{"Int16SameLE",
                    SL::INTEGER16,
                    SL::INTEGER16,
                    LE,
                    Cat({I(-32768, 2, LE), I(5, 2, LE), I(32767, 2, LE)}),
                    {-32767, 5, 32767}},
        ElementCase{"Int16SameBE",
                    SL::INTEGER16,
                    SL::INTEGER16,
                    BE,
                    Cat({I(-32768, 2, BE), I(-2, 2, BE)}),
                    {-32767, -2}},
        ElementCase{"Int8sSame",
                    SL::INTEGER8S,
                    SL::INTEGER8S,
                    LE,
                    Bytes{0x80, 0xFB, 0x7F},
                    {-127, -5, 127}},
        ElementCase{"Int24SameBE",
                    SL::INTEGER24,
                    SL::INTEGER24,
                    BE,
                    Bytes{0x80, 0x00, 0x00, 0x80, 0x00, 0x01, 0x7F, 0xFF, 0xFF},
                    {-8388607, -8388607, 8388607}},
        ElementCase{"Int24SameLE",
                    SL::INTEGER24,
                    SL::INTEGER24,
                    LE,
                    Bytes{0x00, 0x00, 0x80, 0x01, 0x00, 0x80, 0xFE, 0xFF, 0xFF},
                    {-8388607, -8388607, -2}},
        ElementCase{"Int32Same",
                    SL::INTEGER32,
                    SL::INTEGER32,
                    BE,
                    Cat({I(-2147483648LL, 4, BE), I(123456789, 4, BE)}),
                    {-2147483647, 123456789}},
        ElementCase{
            "Int8Same", SL::INTEGER8, SL::INTEGER8, LE, Bytes{0, 1, 128, 255}, {1, 1, 128, 255}},
        ElementCase{"Int8ToInt16",
                    SL::INTEGER16,
                    SL::INTEGER8,
                    LE,
                    Bytes{128, 255, 129, 0},
                    {0, 32767, 258, -32767}},
        ElementCase{"Int16ToInt8",
                    SL::INTEGER8,
                    SL::INTEGER16,
                    LE,
                    Cat({I(0, 2, LE), I(32767, 2, LE), I(-32768, 2, LE)}),
                    {128, 255, 1}},
        ElementCase{"Int16ToInt8s",
                    SL::INTEGER8S,
                    SL::INTEGER16,
                    LE,
                    Cat({I(16384, 2, LE), I(129, 2, LE)}),
                    {64, 0}},
        ElementCase{
            "Int8sToInt8", SL::INTEGER8, SL::INTEGER8S, LE, Bytes{0x7F, 0x81, 0x00}, {255, 1, 128}},
        ElementCase{"Int24ToInt16",
                    SL::INTEGER16,
                    SL::INTEGER24,
                    BE,
                    Bytes{0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00},
                    {32767, -32767}},
        ElementCase{"Float64ToInt16",
                    SL::INTEGER16,
                    SL::FLOAT64,
                    LE,
                    Cat({F64(0.5, LE), F64(-0.5, LE), F64(1.5, LE), F64(kNaN, LE), F64(-kInf, LE)}),
                    {16384, -16384, 32767, 32767, -32767}},
        ElementCase{
            "Float64ToInt16BE", SL::INTEGER16, SL::FLOAT64, BE, Cat({F64(0.25, BE)}), {8192}},
        ElementCase{"Float64ToInt8",
                    SL::INTEGER8,
                    SL::FLOAT64,
                    LE,
                    Cat({F64(-0.5, LE), F64(kNaN, LE), F64(-9.0, LE)}),
                    {65, 255, 1}},
        ElementCase{
            "Float64ToInt32Extremes",
            SL::INTEGER32,
            SL::FLOAT64,
            LE,
            Cat({F64(kInf, LE), F64(-kInf, LE), F64(kNaN, LE), F64(1e300, LE), F64(-1.0, LE)}),
            {2147483647, -2147483647, 2147483647, 2147483647, -2147483647}},
        ElementCase{"Float32ToInt24BE",
                    SL::INTEGER24,
                    SL::FLOAT32,
                    BE,
                    Cat({F32(1.0f, BE), F32(-0.5f, BE)}),
                    {8388607, -4194304}},
        ElementCase{"Float64ToFloat32Limits",
                    SL::FLOAT32,
                    SL::FLOAT64,
                    LE,
                    Cat({F64(1e39, LE), F64(-1e39, LE), F64(kNaN, LE), F64(0.1, LE)}),
                    {double(float(kFloatMax)), -double(float(kFloatMax)), double(float(kFloatMax)),
                     double(0.1f)}},
        ElementCase{"Int16ToFloat32",
                    SL::FLOAT32,
                    SL::INTEGER16,
                    LE,
                    Cat({I(16384, 2, LE)}),
                    {double(float(16384.0 / 32767.0))}},
        ElementCase{"Float32Copied",
                    SL::FLOAT32,
                    SL::FLOAT32,
                    BE,
                    Cat({F32(-2.5f, BE), F32(std::nanf(""), BE)}),
                    {-2.5, kNaN}},
        ElementCase{
            "Float32ToFloat64", SL::FLOAT64, SL::FLOAT32, LE, Cat({F32(0.1f, LE)}), {double(0.1f)}},
        ElementCase{"Int8ToFloat64",
                    SL::FLOAT64,
                    SL::INTEGER8,
                    LE,
                    Bytes{0, 128, 255},
                    {-128.0 / 127.0, 0.0, 1.0}},
        ElementCase{"Int32ToFloat64BE",
                    SL::FLOAT64,
                    SL::INTEGER32,
                    BE,
                    Cat({I(-1073741824, 4, BE)}),
                    {-1073741824.0 / 2147483647.0}},
        ElementCase{"ComplexToScalarIsZero",
                    SL::INTEGER8,
                    SL::COMPLEX32,
                    LE,
                    Cat({F32(1, LE), F32(1, LE)}),
                    {0}},
        ElementCase{"PointToFloat64IsZero",
                    SL::FLOAT64,
                    SL::POINT64,
                    LE,
                    Cat({F64(1, LE), F64(1, LE)}),
                    {0.0}}),
    [](const ::testing::TestParamInfo<ElementCase>& i) { return std::string(i.param.name); });

// The reference points into the channel, so it is valid only while the collection still holds that
// channel.
template <BitDepthCode N>
const std::vector<SL::ElementTypeOf<N>>& SamplesOf(const CChannelCollection& c, std::size_t ch) {
    const auto* typed = dynamic_cast<const SL::CChannel<N>*>(c.at(ch).get());
    EXPECT_NE(typed, nullptr);
    return *typed;
}

TEST(DeinterleaveTest, ComplexAndPointConversions) {
    // Scalars into complex, complex into point and point into complex: zeros.
    auto r = Deint(SL::COMPLEX64, SL::INTEGER16, Cat({I(5, 2, LE), I(-5, 2, LE)}), LE, 1);
    EXPECT_EQ(SamplesOf<SL::COMPLEX64>(*r, 0), (std::vector<std::complex<double>>{{0, 0}, {0, 0}}));
    // The level was measured from the zeros; an unmeasured channel would still show the default of
    // 1.0.
    EXPECT_EQ(r->at(0)->GetLevel(), 0.0);
    r = Deint(SL::POINT64, SL::COMPLEX32, Cat({F32(1, LE), F32(2, LE)}), LE, 1);
    EXPECT_EQ(SamplesOf<SL::POINT64>(*r, 0), (std::vector<GT::CPointT<double>>{{0, 0}}));
    r = Deint(SL::COMPLEX32, SL::POINT64, Cat({F64(1, LE), F64(2, LE)}), LE, 1);
    EXPECT_EQ(SamplesOf<SL::COMPLEX32>(*r, 0), (std::vector<std::complex<float>>{{0, 0}}));
    // Complex to complex part by part, each part swapped on its own.
    r = Deint(SL::COMPLEX64, SL::COMPLEX32, Cat({F32(1.5f, BE), F32(-2.0f, BE)}), BE, 1);
    // Each part is four bytes here, so big-endian data is reversed within a part. Reversing all
    // eight bytes together would also exchange the real and imaginary parts.
    EXPECT_EQ(SamplesOf<SL::COMPLEX64>(*r, 0), (std::vector<std::complex<double>>{{1.5, -2.0}}));
    // The level of a complex sample is its magnitude: sqrt(2.25 + 4) = 2.5.
    EXPECT_EQ(r->at(0)->GetLevel(), std::hypot(1.5, 2.0));
    r = Deint(SL::COMPLEX32, SL::COMPLEX64, Cat({F64(1e40, LE), F64(kNaN, LE)}), LE, 1);
    // auto drops the reference, so this is a copy that does not depend on r any more.
    const auto c32 = SamplesOf<SL::COMPLEX32>(*r, 0);
    // The parts are limited like scalars: 1e40 is too large for a float, and NaN also becomes the
    // maximum.
    EXPECT_EQ(c32[0].real(), float(kFloatMax));
    EXPECT_EQ(c32[0].imag(), float(kFloatMax));
    r = Deint(SL::POINT64, SL::POINT64, Cat({F64(3, BE), F64(4, BE)}), BE, 1);
    EXPECT_EQ(SamplesOf<SL::POINT64>(*r, 0), (std::vector<GT::CPointT<double>>{{3, 4}}));
    EXPECT_EQ(r->at(0)->GetLevel(), 5.0);
}

TEST(DeinterleaveTest, SplitsStereoInBothByteOrders) {
    // Two channels of two bytes make a frame of four bytes, so this is two frames: 1 and 2, then 3
    // and 4. Channel 0 takes the first element of each frame, channel 1 the second.
    const Bytes bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
    auto r = Deint(SL::INTEGER16, SL::INTEGER16, bytes, LE, 2);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(Scalars(*r, 0, SL::INTEGER16), (std::vector<double>{1, 3}));
    EXPECT_EQ(Scalars(*r, 1, SL::INTEGER16), (std::vector<double>{2, 4}));
    EXPECT_EQ(r->at(0)->GetRange(), (SL::CLocationRange{0, 2}));
    EXPECT_EQ(r->at(1)->GetRange(), (SL::CLocationRange{0, 2}));
    // The peak is measured per channel. A level taken over channel 0 would be 3 / 32767.
    EXPECT_EQ(r->at(1)->GetLevel(), 4.0 / 32767.0);
    EXPECT_TRUE(r->IsConsistent());
    r = Deint(SL::INTEGER16, SL::INTEGER16, bytes, BE, 2);
    // Read in big-endian order the same bytes 01 00 are 0x0100 = 256, and 03 00 are 0x0300 = 768.
    // The split between channels stays the same.
    EXPECT_EQ(Scalars(*r, 0, SL::INTEGER16), (std::vector<double>{256, 768}));
    EXPECT_EQ(Scalars(*r, 1, SL::INTEGER16), (std::vector<double>{512, 1024}));
}

struct FrameCase {
    const char* name;
    BitDepthCode source;
    Bytes bytes;
    int channels;
    // The whole frames in the input: bytes divided by the element width and by the channel count,
    // with the rest dropped.
    int frames;
    std::vector<double> channel0;  // as INTEGER16 for 16-bit sources, else as the source code
};
// Test names stay readable and stable.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class DeinterleaveFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DeinterleaveFrameTest, OnlyWholeFramesAreConverted) {
    const auto& c = GetParam();
    // Source and target are the same format and the values are small, so the conversion leaves
    // them as they are and the frame arithmetic alone is tested.
    const auto r = Deint(c.source, c.source, c.bytes, LE, c.channels);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), static_cast<std::size_t>(c.channels));
    // The channels must end up equally long, even when the leftover bytes would still fill an
    // element of the first channel.
    for (std::size_t ch = 0; ch < r->size(); ++ch)
        EXPECT_EQ(r->at(ch)->GetRange(), (SL::CLocationRange{0, c.frames})) << ch;
    EXPECT_EQ(Scalars(*r, 0, c.source), c.channel0);
}

// Ten bytes of 16-bit stereo are five elements, so two frames fit and the fifth element is
// dropped. Eleven bytes of 24-bit stereo hold three whole elements, but a frame takes six bytes,
// so one frame is left. Seven bytes are less than the eight of a 32-bit stereo frame, which gives
// channels without samples, not a missing result.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeinterleaveFrameTest,
    ::testing::Values(
        FrameCase{
            "Stereo16TenBytes", SL::INTEGER16, Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, 2, 2, {1, 3}},
        FrameCase{"Mono24SevenBytes", SL::INTEGER24, Bytes{1, 0, 0, 2, 0, 0, 9}, 1, 2, {1, 2}},
        FrameCase{"Stereo24ElevenBytes",
                  SL::INTEGER24,
                  Bytes{1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0},
                  2,
                  1,
                  {1}},
        FrameCase{"FourChannels8BitSixBytes",
                  SL::INTEGER8,
                  Bytes{130, 131, 132, 133, 134, 135},
                  4,
                  1,
                  {130}},
        FrameCase{"Stereo32SevenBytes", SL::INTEGER32, Bytes{7, 0, 0, 0, 1, 2, 3}, 2, 0, {}}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

TEST(DeinterleaveTest, DegenerateInputs) {
    const Bytes some{1, 2, 3, 4};
    for (int channels : {0, -2}) {
        // A channel count of zero or less is answered with an empty collection, not with a null
        // pointer. Null is kept for formats that cannot be converted, so a caller can tell the two
        // apart.
        const auto r = Deint(SL::INTEGER16, SL::INTEGER16, some, LE, channels);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->size(), 0u);
        EXPECT_EQ(r->GetRange(), (SL::CLocationRange{0, 0}));
    }
    // No bytes: channels of length 0 keep their default level.
    auto r = Deint(SL::INTEGER16, SL::INTEGER16, Bytes{}, LE, 2);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at(0)->GetRange(), (SL::CLocationRange{0, 0}));
    // The default of 1.0 shows that the peak measurement did not run for empty input.
    EXPECT_EQ(r->at(1)->GetLevel(), 1.0);
    // Less than one frame: channels of length 0 whose level is measured as 0.
    r = Deint(SL::INTEGER16, SL::INTEGER16, Bytes{1, 0}, LE, 2);
    // Two bytes are one 16-bit element, while a stereo frame needs four bytes. The channels still
    // exist, and the measurement ran because there was some input.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at(0)->GetRange(), (SL::CLocationRange{0, 0}));
    EXPECT_EQ(r->at(0)->GetLevel(), 0.0);
    // Codes outside the ten give nothing.
    EXPECT_FALSE(Deint(SL::BIT_DEPTH_NONE, SL::INTEGER16, some, LE, 1));
    EXPECT_FALSE(Deint(SL::INTEGER16, SL::BIT_DEPTH_NONE, some, LE, 1));
    EXPECT_FALSE(
        SL::DeinterleaveToChannels<SL::INTEGER16>(CWaveFormat::WAVE, some, CBitDepth::NONE, LE, 1));
}

TEST(DeinterleaveTest, ResultHoldsTypedChannelsWithPeakLevels) {
    const auto r =
        Deint(SL::INTEGER16, SL::INTEGER16, Cat({I(-32768, 2, LE), I(100, 2, LE)}), LE, 1);
    EXPECT_EQ(Scalars(*r, 0, SL::INTEGER16), (std::vector<double>{-32767, 100}));
    // The level comes from the converted samples: -32768 has already been limited to -32767, so
    // the peak is 1.0 and not slightly above it.
    EXPECT_EQ(r->at(0)->GetLevel(), 1.0);
    EXPECT_TRUE(r->GetWaveFormat() == CWaveFormat::WAVE);
    // The collection keeps making channels of the target code.
    r->SetChannelCount(1);
    // SetChannelCount replaces the channels through the factory, so the type found here comes from
    // the factory left in the collection and not from the conversion.
    EXPECT_NE(dynamic_cast<SL::CChannel<SL::INTEGER16>*>(r->at(0).get()), nullptr);
    // FLOAT64 from complex data: zeros and level 0.
    const auto z = Deint(SL::FLOAT64, SL::COMPLEX32,
                         Cat({F32(1, LE), F32(1, LE), F32(2, LE), F32(2, LE)}), LE, 1);
    // Four floats are two complex values of eight bytes, so two samples come out. Their content is
    // lost, but their number is kept.
    EXPECT_EQ(Scalars(*z, 0, SL::FLOAT64), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(z->at(0)->GetLevel(), 0.0);
}

TEST(DeinterleaveTest, EveryPairOfTheMatrixRuns) {
    const BitDepthCode codes[] = {SL::INTEGER8S, SL::INTEGER8, SL::INTEGER16, SL::INTEGER24,
                                  SL::INTEGER32, SL::FLOAT32,  SL::FLOAT64,   SL::COMPLEX32,
                                  SL::COMPLEX64, SL::POINT64};
    const Bytes bytes(64, 0x11);  // 64 bytes: whole frames of 2 channels for every width but 3
    for (BitDepthCode t : codes) {
        for (BitDepthCode s : codes) {
            const auto r = Deint(t, s, bytes, BE, 2);
            // The two formats are printed on failure, because the loop gives no other hint at the
            // pair that failed.
            ASSERT_TRUE(r) << t << " " << s;
            const int w = SL::BytesPerElement(s);
            // The two integer divisions drop the rest in two steps. For width 3, 64 / 3 = 21
            // elements and 21 / 2 = 10 frames, leaving one element and one byte unused. For width
            // 16 it is 4 elements and 2 frames.
            const int frames = (64 / w) / 2;
            EXPECT_EQ(r->GetRange(), (SL::CLocationRange{0, frames})) << t << " " << s;
            EXPECT_TRUE(r->IsConsistent());
            EXPECT_TRUE(r->IsValid());
        }
    }
}

TEST(InterleavedBufferTest, VisitsTheChannelRangeOfEveryFrame) {
    const Bytes bytes{0, 1, 2, 3,  4,  5, 6,
                      7, 8, 9, 10, 11, 12};  // three whole frames and a partial one
    // The view gets raw pointers to the start and the end of bytes, which is declared before it
    // and so lives longer.
    const SL::CInterleavedBuffer<SL::INTEGER16> view(LE, bytes.data(), bytes.data() + bytes.size(),
                                                     2);
    std::vector<std::size_t> seen;
    // The range is a half-open range of channels, not of frames: {1, 2} picks channel 1 alone.
    // Begin and End are given the same range, so that the walk stops at the matching end.
    for (auto it = view.Begin({1, 2}); it != view.End({1, 2}); ++it)
        seen.push_back(it.GetPosition());
    // Positions are byte offsets. Channel 1 starts at byte 2 and a frame is 4 bytes long, which
    // gives 2, 6 and 10. The 13th byte belongs to no whole frame and is left out.
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 6, 10}));
    std::vector<short> all;
    for (auto it = view.Begin({0, 2}); it != view.End({0, 2}); ++it)
        all.push_back(*it);
    // With both channels chosen the walk passes through the elements in storage order. Bytes 0 and
    // 1 read in little-endian order give 0x0100, and the last whole pair, 10 and 11, gives 0x0B0A.
    EXPECT_EQ(all, (std::vector<short>{0x0100, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A}));
}

}  // namespace
