/*
 * Pins down the arithmetic of sample conversion between formats and the byte-order handling that
 * loads and stores samples. Integer results run through one table of cases, float results and
 * round trips through direct comparisons. The scale behind them is symmetric: a format's largest
 * positive code stands for 1.0, and integer targets stop at plus or minus that code. The
 * byte-order tests then take stored bytes to host values and back, comparing raw bytes where
 * comparing values could hide a difference.
 */
#include "sound/streams/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using SL::ConvertSample;

// Integer results as 64-bit so one table serves every target type.
struct IntCase {
    // Becomes part of the test name, so it must be unique in the table and hold just letters,
    // digits and underscores. That is why a minus sign is spelled m, as in f_m1_to_i16.
    const char* label;
    // A plain function pointer lets instances of Via for different format pairs share one table.
    std::int64_t (*convert)(double);
    // A double holds every 32-bit integer code exactly, so integer inputs lose nothing on the way.
    double input;
    std::int64_t expected;
};

// Casts the table's double to the source element type, converts it, and widens the result. For an
// integer source the input must fit that type, as an out-of-range cast from double is undefined;
// NaN and infinity are therefore for float sources.
template <SL::BitDepthCode Src, SL::BitDepthCode Dst>
std::int64_t Via(double x) {
    return static_cast<std::int64_t>(
        ConvertSample<Src, Dst>(static_cast<SL::ElementTypeOf<Src>>(x)));
}

class IntegerTargetTest : public ::testing::TestWithParam<IntCase> {};

// Halves go away from zero: 0.5 x 32767 = 16383.5 becomes 16384, and -0.5 becomes -16384.
TEST_P(IntegerTargetTest, RoundsHalfAwayAndSaturatesSymmetrically) {
    EXPECT_EQ(GetParam().convert(GetParam().input), GetParam().expected);
}

using namespace SL;  // the format codes

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTargetTest,
    ::testing::Values(
        // Identity except at the most negative code.
        IntCase{"i16_min_to_i16", Via<INTEGER16, INTEGER16>, -32768, -32767},
        IntCase{"i16_max_to_i16", Via<INTEGER16, INTEGER16>, 32767, 32767},
        IntCase{"i16_1000_to_i16", Via<INTEGER16, INTEGER16>, 1000, 1000},
        IntCase{"u8_0_to_u8", Via<INTEGER8, INTEGER8>, 0, 1},
        IntCase{"u8_77_to_u8", Via<INTEGER8, INTEGER8>, 77, 77},
        IntCase{"i8_min_to_i8", Via<INTEGER8S, INTEGER8S>, -128, -127},
        IntCase{"i24_min_to_i24", Via<INTEGER24, INTEGER24>, -8388608, -8388607},
        IntCase{"i32_min_to_i32", Via<INTEGER32, INTEGER32>, -2147483648.0, -2147483647},
        IntCase{"i32_max_to_i32", Via<INTEGER32, INTEGER32>, 2147483647, 2147483647},
        // 16-bit to signed 8-bit.
        IntCase{"i16_32767_to_i8", Via<INTEGER16, INTEGER8S>, 32767, 127},
        IntCase{"i16_16384_to_i8", Via<INTEGER16, INTEGER8S>, 16384, 64},
        IntCase{"i16_128_to_i8", Via<INTEGER16, INTEGER8S>, 128, 0},
        IntCase{"i16_129_to_i8", Via<INTEGER16, INTEGER8S>, 129, 0},
        IntCase{"i16_min_to_i8", Via<INTEGER16, INTEGER8S>, -32768, -127},
        // Scaling by the ratio of full scales, not a shift.
        IntCase{"i8_127_to_i16", Via<INTEGER8S, INTEGER16>, 127, 32767},
        IntCase{"i8_1_to_i16", Via<INTEGER8S, INTEGER16>, 1, 258},
        IntCase{"i8_min_to_i16", Via<INTEGER8S, INTEGER16>, -128, -32767},
        IntCase{"i16_1_to_i24", Via<INTEGER16, INTEGER24>, 1, 256},
        // Unsigned 8-bit source.
        IntCase{"u8_128_to_i16", Via<INTEGER8, INTEGER16>, 128, 0},
        IntCase{"u8_255_to_i16", Via<INTEGER8, INTEGER16>, 255, 32767},
        IntCase{"u8_1_to_i16", Via<INTEGER8, INTEGER16>, 1, -32767},
        IntCase{"u8_0_to_i16", Via<INTEGER8, INTEGER16>, 0, -32767},
        // Unsigned 8-bit target stays within 1..255.
        IntCase{"i16_0_to_u8", Via<INTEGER16, INTEGER8>, 0, 128},
        IntCase{"i16_32767_to_u8", Via<INTEGER16, INTEGER8>, 32767, 255},
        IntCase{"i16_m32767_to_u8", Via<INTEGER16, INTEGER8>, -32767, 1},
        IntCase{"i16_min_to_u8", Via<INTEGER16, INTEGER8>, -32768, 1},
        IntCase{"i8_min_to_u8", Via<INTEGER8S, INTEGER8>, -128, 1},
        IntCase{"i8_m127_to_u8", Via<INTEGER8S, INTEGER8>, -127, 1},
        IntCase{"i8_127_to_u8", Via<INTEGER8S, INTEGER8>, 127, 255},
        IntCase{"i8_0_to_u8", Via<INTEGER8S, INTEGER8>, 0, 128},
        // Wider to 16-bit.
        IntCase{"i24_min_to_i16", Via<INTEGER24, INTEGER16>, -8388608, -32767},
        IntCase{"i24_256_to_i16", Via<INTEGER24, INTEGER16>, 256, 1},
        IntCase{"i32_65536_to_i16", Via<INTEGER32, INTEGER16>, 65536, 1},
        IntCase{"i32_min_to_i24", Via<INTEGER32, INTEGER24>, -2147483648.0, -8388607},
        IntCase{"i16_max_to_i32", Via<INTEGER16, INTEGER32>, 32767, 2147483647},
        // Float sources.
        IntCase{"f_1_to_i16", Via<FLOAT32, INTEGER16>, 1.0, 32767},
        IntCase{"f_m1_to_i16", Via<FLOAT32, INTEGER16>, -1.0, -32767},
        IntCase{"f_half_to_i16", Via<FLOAT32, INTEGER16>, 0.5, 16384},
        IntCase{"f_mhalf_to_i16", Via<FLOAT32, INTEGER16>, -0.5, -16384},
        IntCase{"f_1_5_to_i16", Via<FLOAT32, INTEGER16>, 1.5, 32767},
        IntCase{"f_m1_5_to_i16", Via<FLOAT32, INTEGER16>, -1.5, -32767},
        IntCase{"f_half_to_u8", Via<FLOAT32, INTEGER8>, 0.5, 192},
        IntCase{"f_mhalf_to_u8", Via<FLOAT32, INTEGER8>, -0.5, 65},
        IntCase{"f_quarter_to_u8", Via<FLOAT32, INTEGER8>, 0.25, 160},
        IntCase{"f_m2_to_u8", Via<FLOAT32, INTEGER8>, -2.0, 1},
        IntCase{"d_2_to_i32", Via<FLOAT64, INTEGER32>, 2.0, 2147483647},
        IntCase{"d_m2_to_i32", Via<FLOAT64, INTEGER32>, -2.0, -2147483647},
        IntCase{"d_1e300_to_i24", Via<FLOAT64, INTEGER24>, 1e300, 8388607},
        IntCase{"d_mhalf_to_i8", Via<FLOAT64, INTEGER8S>, -0.5, -64},
        // NaN gives the full scale.
        IntCase{"d_nan_to_i16", Via<FLOAT64, INTEGER16>, std::numeric_limits<double>::quiet_NaN(),
                32767},
        IntCase{"f_nan_to_u8", Via<FLOAT32, INTEGER8>, std::numeric_limits<double>::quiet_NaN(),
                255},
        IntCase{"d_nan_to_i32", Via<FLOAT64, INTEGER32>, std::numeric_limits<double>::quiet_NaN(),
                2147483647},
        IntCase{"f_inf_to_i8", Via<FLOAT32, INTEGER8S>, -std::numeric_limits<double>::infinity(),
                -127}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return std::string(info.param.label); });

TEST(FloatTargetTest, NormalisedValues) {
    EXPECT_EQ((ConvertSample<INTEGER16, FLOAT32>(32767)), 1.0f);
    // Float targets are not clamped to -1..1, so the most negative code lands just below -1, while
    // integer targets pull the same code in to minus full scale.
    EXPECT_EQ((ConvertSample<INTEGER16, FLOAT32>(-32768)), static_cast<float>(-32768.0 / 32767.0));
    EXPECT_NEAR((ConvertSample<INTEGER16, FLOAT32>(-32768)), -1.0000305f, 1e-7f);
    EXPECT_EQ((ConvertSample<INTEGER16, FLOAT64>(-32768)), -32768.0 / 32767.0);
    EXPECT_EQ((ConvertSample<INTEGER8, FLOAT64>(128)), 0.0);
    // The midpoint 128 is taken off first, leaving -128 over a full scale of 127, about -1.0079.
    EXPECT_EQ((ConvertSample<INTEGER8, FLOAT64>(0)), -128.0 / 127.0);
    EXPECT_EQ((ConvertSample<INTEGER24, FLOAT64>(8388607)), 1.0);
    EXPECT_EQ((ConvertSample<INTEGER32, FLOAT32>(2147483647)), 1.0f);

    // Double to float saturates to the largest finite float, never infinity.
    const float fmax = std::numeric_limits<float>::max();
    // Casting a finite double beyond the float range is undefined, so the limit has to be applied
    // before the cast.
    EXPECT_EQ((ConvertSample<FLOAT64, FLOAT32>(1e300)), fmax);
    EXPECT_EQ((ConvertSample<FLOAT64, FLOAT32>(-1e300)), -fmax);
    EXPECT_EQ((ConvertSample<FLOAT64, FLOAT32>(std::numeric_limits<double>::infinity())), fmax);
    EXPECT_EQ(static_cast<double>(fmax), 3.4028234663852886e38);
    EXPECT_EQ((ConvertSample<FLOAT64, FLOAT32>(0.1)), 0.1f);

    // Float passes unchanged, special values included; widening is exact.
    EXPECT_EQ((ConvertSample<FLOAT32, FLOAT32>(1.5f)), 1.5f);
    // Infinity survives here because float to float does no clamping, unlike the infinite double
    // above, which becomes the largest float.
    EXPECT_TRUE(
        std::isinf(ConvertSample<FLOAT32, FLOAT32>(std::numeric_limits<float>::infinity())));
    // NaN is not equal to itself, so an equality check could not pass.
    EXPECT_TRUE(
        std::isnan(ConvertSample<FLOAT32, FLOAT32>(std::numeric_limits<float>::quiet_NaN())));
    // The expected value is the widened float, about 0.10000000149, not the double 0.1.
    EXPECT_EQ((ConvertSample<FLOAT32, FLOAT64>(0.1f)), static_cast<double>(0.1f));
    EXPECT_EQ((ConvertSample<FLOAT64, FLOAT64>(-7.25)), -7.25);
}

// Every integer code survives a round trip through double unchanged (but for
// the most negative one, which saturates).
template <SL::BitDepthCode N>
void ExpectIntegerRoundTrip(std::int64_t lo, std::int64_t hi, std::int64_t step) {
    using T = SL::ElementTypeOf<N>;
    // The counter is 64-bit because v += step goes past hi at the end, which would overflow a
    // 32-bit int when hi is 2147483647.
    for (std::int64_t v = lo; v <= hi; v += step) {
        const T x = static_cast<T>(v);
        // A failed assertion leaves just this helper, so one bad format reports a single value and
        // the later ranges still run.
        ASSERT_EQ((ConvertSample<FLOAT64, N>(ConvertSample<N, FLOAT64>(x))), x) << v;
        ASSERT_EQ((ConvertSample<N, N>(x)), x) << v;
    }
}

TEST(RoundTripTest, IntegerCodesThroughDouble) {
    // The ranges leave out the codes that saturate: -128 would come back as -127, and unsigned 0
    // as 1.
    ExpectIntegerRoundTrip<INTEGER8S>(-127, 127, 1);
    ExpectIntegerRoundTrip<INTEGER8>(1, 255, 1);
    ExpectIntegerRoundTrip<INTEGER16>(-32767, 32767, 1);
    // Steps of 97 test about 173000 codes instead of 16.7 million. They end at 8388513, short of
    // the maximum, so full scale is left to the direct checks.
    ExpectIntegerRoundTrip<INTEGER24>(-8388607, 8388607, 97);
    ExpectIntegerRoundTrip<INTEGER32>(-2147483647, 2147483647, 65537 * 31);
}

TEST(SwapDoubleBytesTest, ReversesTheEightBytes) {
    const double value = 44100.123;
    std::uint64_t pattern;
    // Copying the bytes gives the bit pattern without reading a double through an integer pointer,
    // which the aliasing rules forbid.
    std::memcpy(&pattern, &value, 8);
    const double swapped = SL::SwapDoubleBytes(pattern);
    unsigned char a[8], b[8];
    std::memcpy(a, &value, 8);
    std::memcpy(b, &swapped, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], b[7 - i]);
    }
    std::uint64_t swappedPattern;
    std::memcpy(&swappedPattern, &swapped, 8);
    const double back = SL::SwapDoubleBytes(swappedPattern);
    // Swapping twice must restore the exact bits, so bytes are compared rather than values.
    EXPECT_EQ(std::memcmp(&back, &value, 8), 0);
    // Big-endian 1.0 is 3F F0 00 .. 00.
    EXPECT_EQ(SL::SwapDoubleBytes(0x000000000000F03FULL), 1.0);
}

TEST(EndianConverterTest, DefaultIsHostOrderAndFlagIsKept) {
    SL::CSampleEndianConverter<INTEGER16> host;
    EXPECT_EQ(host.GetEndianness(), GT::CEndianness::NATIVE);
    // Flag 0 means big-endian, and a copy must carry it along.
    SL::CSampleEndianConverter<INTEGER16> big(0);
    SL::CSampleEndianConverter<INTEGER16> copy(big);
    EXPECT_TRUE(copy.IsBigEndian());
    // Fails the build if the converter grows beyond the size of its byte-order flag class.
    static_assert(sizeof(SL::CSampleEndianConverter<FLOAT64>) == sizeof(GT::CEndianed),
                  "no field added");
    static_assert(SL::CSampleEndianConverter<INTEGER24>::STORED_BYTES == 3, "packed 24-bit");
}

struct StoredCase {
    const char* label;
    int byteOrder;
    std::vector<unsigned char> bytes;
    // Expected values are doubles so that one struct serves all formats; each integer code used
    // here is exact in a double.
    double expected;  // host-order value
};

template <SL::BitDepthCode N>
void ExpectStored(const StoredCase& c) {
    // Adds the label to failure messages, which would otherwise point to the same lines for all
    // cases of a format.
    SCOPED_TRACE(c.label);
    const SL::CSampleEndianConverter<N> converter(c.byteOrder);
    // Must come before Load: with too few bytes in a case, Load would read past the end of the
    // vector.
    ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(SL::BytesPerElement(N)));
    const auto value = converter.Load(c.bytes.data());
    EXPECT_EQ(static_cast<double>(value), c.expected);
    // None of the cases contains 0xAA, so a byte that Store fails to write shows up in the
    // comparison.
    std::vector<unsigned char> written(c.bytes.size(), 0xAA);
    converter.Store(value, written.data());
    EXPECT_EQ(written, c.bytes);
    // A 24-bit sample has three stored bytes but a wider element type, so the memcpy below would
    // read past the vector.
    if constexpr (N != INTEGER24) {
        // The value form: stored value in, host value out, and back.
        SL::ElementTypeOf<N> stored;
        std::memcpy(&stored, c.bytes.data(), sizeof stored);
        EXPECT_EQ(static_cast<double>(converter.Convert(stored)), c.expected);
        // Converting is its own inverse. The bits are compared because a float in foreign byte
        // order may be any pattern, even a NaN that equals nothing.
        const auto again = converter.Convert(converter.Convert(stored));
        EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0);
    }
}

// The same bytes 12 34 read as 0x1234 = 4660 in big-endian and 0x3412 = 13330 in little-endian
// order. Loading 24 bits must extend the sign: FF FF FE in little-endian order is 0xFEFFFF, and
// 16711679 - 16777216 = -65537. Single-byte formats ignore the order.
TEST(EndianConverterTest, StoredBytesPerFormat) {
    ExpectStored<INTEGER16>({"i16_big", 0, {0x12, 0x34}, 4660});
    ExpectStored<INTEGER16>({"i16_little", 1, {0x12, 0x34}, 13330});
    ExpectStored<INTEGER16>({"i16_big_negative", 0, {0xFF, 0xFE}, -2});
    ExpectStored<INTEGER8S>({"i8_big_unchanged", 0, {0x80}, -128});
    ExpectStored<INTEGER8>({"u8_big_unchanged", 0, {0xFE}, 254});
    ExpectStored<INTEGER24>({"i24_big", 0, {0xFF, 0xFF, 0xFE}, -2});
    ExpectStored<INTEGER24>({"i24_little", 1, {0xFF, 0xFF, 0xFE}, -65537});
    ExpectStored<INTEGER24>({"i24_big_max", 0, {0x7F, 0xFF, 0xFF}, 8388607});
    ExpectStored<INTEGER32>({"i32_big", 0, {0x01, 0x00, 0x00, 0x00}, 16777216});
    ExpectStored<INTEGER32>({"i32_little", 1, {0x01, 0x00, 0x00, 0x00}, 1});
    ExpectStored<FLOAT32>({"f_big", 0, {0x3F, 0x80, 0x00, 0x00}, 1.0});
    ExpectStored<FLOAT32>({"f_little", 1, {0x00, 0x00, 0xC0, 0xBF}, -1.5});
    ExpectStored<FLOAT64>({"d_big", 0, {0x40, 0xE5, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00}, 44100.0});
    ExpectStored<FLOAT64>(
        {"d_little", 1, {0x00, 0x00, 0x00, 0x00, 0x80, 0x88, 0xE5, 0x40}, 44100.0});
}

// Store keeps the low 24 bits and does not saturate: 0x01234567 is 19088743, above the 24-bit
// maximum 8388607, and is stored as 0x234567 = 2311527. A caller that needs clamping must do it
// first.
TEST(EndianConverterTest, Writing24BitDropsTheTopByte) {
    const std::int32_t value = 0x01234567;
    unsigned char bytes[3];
    SL::CSampleEndianConverter<INTEGER24>(0).Store(value, bytes);
    EXPECT_EQ(bytes[0], 0x23);
    EXPECT_EQ(bytes[1], 0x45);
    EXPECT_EQ(bytes[2], 0x67);
    SL::CSampleEndianConverter<INTEGER24>(1).Store(value, bytes);
    EXPECT_EQ(bytes[0], 0x67);
    EXPECT_EQ(bytes[1], 0x45);
    EXPECT_EQ(bytes[2], 0x23);
}

}  // namespace
