// Block codec of the first-generation card's compressed sample files.
#include "sound/files/OvacCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<std::int16_t, 16>;
using Bytes = std::vector<unsigned char>;

// The last value, start + 15 * step, must fit 16 bits or the cast changes it.
Block Ramp(int start, int step) {
    Block b{};
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<std::int16_t>(start + step * i);
    return b;
}

Block Filled(int v) {
    Block b{};
    b.fill(static_cast<std::int16_t>(v));
    return b;
}

Block Alternating(int even, int odd) {
    Block b{};
    for (int i = 0; i < 16; ++i)
        b[i] = static_cast<std::int16_t>(i % 2 == 0 ? even : odd);
    return b;
}

// The list may hold at most 16 values, since the index is not checked; a shorter list leaves the
// remaining samples at zero.
Block Of(std::initializer_list<int> values) {
    Block b{};
    std::size_t i = 0;
    for (int v : values)
        b[i++] = static_cast<std::int16_t>(v);
    return b;
}

// Turns bytes into text so that a failed comparison prints both blocks readably. The buffer holds
// exactly two digits, a space and the terminating zero.
std::string Hex(const unsigned char* p, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", p[i]);
        s += buf;
    }
    return s;
}

// One block to encode with its expected outcome. The step between codable values is 2^(exponent -
// (R - 4)): exponent 5 gives a step of 32 for R = 4 and of 2 for R = 8. Decoded values sit half a
// step above the coded multiple.
struct EncodeCase {
    const char* name;
    int R;
    // The reconstructed sample just before sample 0, from which the first predictions are made; 0
    // stands for the start of a stream.
    int carry;
    Block input;
    char mode;
    int exponent;
    Bytes bytes;               // empty: not checked
    std::vector<int> decoded;  // leading decoded samples that are checked
};

class OvacEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// Checks the encoder's choice of mode, exponent and bytes, then decodes its output. For
// FullScaleAfterFullCarryR4 the raw sample 7 is 32736. Sample 3 is the midpoint of it and the
// carry, 32751, minus 32, so 32719; sample 1 is 32743 - 32 = 32711 and sample 0 is 32739 - 32 =
// 32707. With carry 0 the same input has to fall back to mode A.
TEST_P(OvacEncodeTest, EncodesAndDecodesTheDocumentedBlock) {
    const EncodeCase& c = GetParam();
    SL::Private::compressor enc;
    unsigned char out[16] = {};
    const int carry = enc.EncodeBlock(c.input.data(), out, c.carry, c.R);
    EXPECT_EQ(enc.Mode(), c.mode);
    EXPECT_EQ(enc.Exponent(), c.exponent);
    if (!c.bytes.empty()) {
        // Sixteen samples of R bits fill 2 * R bytes, header included, so 8 bytes for R = 4 and 16
        // for R = 8.
        ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(2 * c.R));
        EXPECT_EQ(Hex(out, c.bytes.size()), Hex(c.bytes.data(), c.bytes.size()));
    }

    // The decoder must start from the carry the encoder was given, because the block stores only
    // differences from predictions that depend on it.
    SL::Private::expander dec;
    Block decoded{};
    const int decodedCarry = dec.DecodeBlock(out, decoded.data(), c.carry, c.R);
    EXPECT_EQ(dec.Mode(), c.mode);
    EXPECT_EQ(dec.Exponent(), c.exponent);
    EXPECT_EQ(decodedCarry, carry);
    // The returned carry is the reconstructed last sample and not the input sample. Chaining on
    // the input would make encoder and decoder drift apart.
    EXPECT_EQ(carry, decoded[15]);
    for (std::size_t i = 0; i < c.decoded.size(); ++i)
        EXPECT_EQ(decoded[i], c.decoded[i]) << "sample " << i;
}

// With a step of 32, sample 7 (input 700) is stored raw as 21 * 32 + 16 = 688. Sample 3 is
// predicted as (0 + 688) / 2 = 344 and coded with a difference of -48, giving 296; samples 1 and
// 5, then the even ones, follow from their neighbours in the same way.
const std::vector<int> kRampR4 = {2,   100, 214, 296,  386,  508,  614,  688,
                                  816, 912, 992, 1104, 1192, 1312, 1416, 1488};
// The same ramp with a step of 2: sample 7 becomes 700 + 1 = 701, and sample 3 is 350 - 49 = 301.
const std::vector<int> kRampR8 = {1,   101, 200,  301,  401,  500,  601,  701,
                                  800, 901, 1001, 1100, 1201, 1301, 1400, 1501};

// The case names become test names, so they must be unique and made of letters and digits. In the
// mode A cases a full-scale 32767 with R = 4 keeps 4 bits in wide samples, 28672 + 2048 = 30720,
// and 3 bits in narrow ones, 24576 + 4096 = 28672. With R = 8 the widths are 8 and 7 bits, giving
// 32640 and 32512. All-zero input takes F with exponent 0 for R = 4, but D with exponent 4 for R =
// 8, where F may not go below 4 either.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OvacEncodeTest,
    ::testing::Values(EncodeCase{"RampR4",
                                 4,
                                 0,
                                 Ramp(0, 100),
                                 'D',
                                 5,
                                 {0xE5, 0x40, 0xFE, 0x3A, 0x2B, 0x80, 0xC0, 0xC0},
                                 kRampR4},
                      EncodeCase{"RampR8",
                                 8,
                                 0,
                                 Ramp(0, 100),
                                 'D',
                                 5,
                                 {0xE5, 0x78, 0x0B, 0xBB, 0x0F, 0xF0, 0xF0, 0x00, 0x3E, 0x7F, 0x3F,
                                  0xF0, 0xF9, 0xE7, 0x00, 0x3F},
                                 kRampR8},
                      EncodeCase{"ZerosR4",
                                 4,
                                 0,
                                 Filled(0),
                                 'F',
                                 0,
                                 {0xC0, 0, 0, 0, 0, 0, 0, 0},
                                 std::vector<int>(16, 0)},
                      EncodeCase{"ZerosR8",
                                 8,
                                 0,
                                 Filled(0),
                                 'D',
                                 4,
                                 {0xC0, 0, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                 std::vector<int>(16, 0)},
                      // Mode A keeps the top bits plus the half-step; for R = 4 the even
                      // samples and sample 7 of each half have one bit more.
                      EncodeCase{"AlternatingExtremesR4",
                                 4,
                                 0,
                                 Alternating(32767, -32768),
                                 'A',
                                 13,
                                 {},
                                 {30720, -28672, 30720, -28672, 30720, -28672, 30720, -30720, 30720,
                                  -28672, 30720, -28672, 30720, -28672, 30720, -30720}},
                      EncodeCase{"FullScaleR4",
                                 4,
                                 0,
                                 Filled(32767),
                                 'A',
                                 13,
                                 {},
                                 {30720, 28672, 30720, 28672, 30720, 28672, 30720, 30720, 30720,
                                  28672, 30720, 28672, 30720, 28672, 30720, 30720}},
                      // For R >= 5 it is the odd samples that are wide.
                      EncodeCase{"FullScaleR8",
                                 8,
                                 0,
                                 Filled(32767),
                                 'A',
                                 13,
                                 {},
                                 {32512, 32640, 32512, 32640, 32512, 32640, 32512, 32640, 32512,
                                  32640, 32512, 32640, 32512, 32640, 32512, 32640}},
                      EncodeCase{"FullScaleAfterFullCarryR4",
                                 4,
                                 32767,
                                 Filled(32767),
                                 'F',
                                 6,
                                 {},
                                 {32707, 32711, 32747, 32719}},
                      EncodeCase{"NegativeFullScaleR4", 4, 0, Filled(-32768), 'B', 12, {}, {}},
                      // Sample 0 would reconstruct to exactly -32768 from two odd
                      // neighbours (carry -32763 and sample 1); it is coded one step higher.
                      EncodeCase{
                          "MinimumFromOddNeighboursR4",
                          4,
                          -32763,
                          Of({-32768, -32758, -32726, -32737, -32722, -32763, -32712, -32708,
                              -32705, -32737, -32736, -32733, -32732, -32710, -32720, -32743}),
                          'F',
                          6,
                          {},
                          {-32704}}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// A hand-made block with its complete decoded result. Such blocks may use what the encoder does
// not produce, like mode G or reconstructions beyond 16 bits, so they can't be checked by a round
// trip.
struct DecodeCase {
    const char* name;
    int R;
    int carry;
    Bytes bytes;
    char mode;
    int exponent;
    Block decoded;
};

class OvacDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Sample 7 of a half comes first, then 3, then 1 and 5, then the even samples, each predicted from
// the midpoint of its reconstructed neighbours. In ModeDExponent10R8 (step 64) samples 3 and 7 are
// raw, 32 and 16416; sample 5 is 8224 + 32 = 8256 and sample 4 is (32 + 8256) / 2 + 32 = 4176.
TEST_P(OvacDecodeTest, DecodesForeignBlock) {
    const DecodeCase& c = GetParam();
    SL::Private::expander dec;
    Block decoded{};
    const int carry = dec.DecodeBlock(c.bytes.data(), decoded.data(), c.carry, c.R);
    EXPECT_EQ(dec.Mode(), c.mode);
    EXPECT_EQ(dec.Exponent(), c.exponent);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i], c.decoded[i]) << "sample " << i;
    EXPECT_EQ(carry, c.decoded[15]);
}

// In the G case sample 7 is -8 and sample 3 is -4 - 1 = -5; sample 1 is the midpoint of 0 and -5,
// -2.5, rounded down to -3. In the out-of-range case sample 3 is 32751 + 992 = 33743, stored as
// -31793. Sample 1 is still predicted from 33743: 33255 + 224 = 33479, stored as -32057.
// Predicting from the stored values would give other results.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OvacDecodeTest,
    ::testing::Values(
        // E with e = 8: sample 7 is read without the field's top bit, which is
        // a header bit (0 in half 1, 1 in half 2 for R = 4).
        DecodeCase{"ModeEExponent8R4",
                   4,
                   0,
                   {0xC8, 0, 0, 0, 0xE8, 0, 0, 0},
                   'E',
                   8,
                   Of({2288, 4320, 6480, 8384, 10608, 12576, 14672, 16512, 16736, 16704, 16800,
                       16640, 16800, 16704, 16736, 16512})},
        // D with e = 10: the same for sample 7, and sample 3 is raw.
        DecodeCase{"ModeDExponent10R8",
                   8,
                   0,
                   {0xF4, 0, 0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   'D',
                   10,
                   Of({56, 48, 72, 32, 4176, 8256, 12368, 16416, 12368, 8256, 4176, 32, 4176, 8256,
                       12368, 16416})},
        // G with e = -3 (lo = -7): every diff field adds only its sign, and
        // midpoints of negative sums round down.
        DecodeCase{"ModeGNegativeExponentR8",
                   8,
                   0,
                   {0xF8, 0x00, 0xD0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0F, 0xE0, 0x00, 0x00, 0x1F,
                    0x80, 0x00, 0x00},
                   'G',
                   -3,
                   Of({-2, -3, -4, -5, -7, -8, -8, -8, -7, -6, -5, -4, -3, -2, -1, 0})},
        // Predictions use the unwrapped reconstructions; samples 2 and 4 are
        // limited to 32767 in modes D, E and F, others wrap to 16 bits.
        DecodeCase{"OutOfRangeForeignBlockR4",
                   4,
                   32767,
                   {0xCF, 0xFA, 0xD7, 0xAD, 0xC0, 0, 0, 0},
                   'F',
                   6,
                   Of({-32317, -32057, 32767, -31793, 32767, -32073, -32341, 32736, 28704, 24608,
                       20544, 16416, 12368, 8256, 4176, 32})}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Places the two header nibbles where the byte layout puts the first byte of
// each half.
Bytes WithHeader(int R, unsigned h1, unsigned h2, unsigned char fill) {
    Bytes b(2 * R, fill);
    // For R = 4 the halves lie one after the other, four bytes apiece. For larger R the second
    // header is already in byte 2, so the bytes of the two halves are interleaved.
    const int secondHalf = R == 4 ? 4 : 2;
    // Only the high nibble is replaced; the low one keeps the fill, as it belongs to the sample
    // data.
    b[0] = static_cast<unsigned char>((h1 << 4) | (b[0] & 0x0F));
    b[secondHalf] = static_cast<unsigned char>((h2 << 4) | (b[secondHalf] & 0x0F));
    return b;
}

struct HeaderRow {
    int R;
    unsigned h1, h2;
    char mode;
    int exponent;
};

// The same pair can mean different things for different R: 1110 1011 is B with exponent 9 for R =
// 7 but D with exponent 9 for R = 4. The rows also hold combinations the encoder avoids, such as F
// with exponent 1 for R = 8.
TEST(OvacHeaderTest, HeaderCodesSelectModeAndExponent) {
    const HeaderRow rows[] = {
        {8, 0b0000, 0b0000, 'E', 2},  {8, 0b0100, 0b0111, 'E', 7},  {8, 0b0101, 0b1000, 'C', 6},
        {8, 0b1011, 0b1111, 'C', 11}, {8, 0b1100, 0b0001, 'F', 1},  {8, 0b1101, 0b1011, 'F', 6},
        {8, 0b1100, 0b1100, 'E', 8},  {8, 0b1101, 0b1111, 'D', 4},  {8, 0b1110, 0b0000, 'D', 5},
        {8, 0b1111, 0b1001, 'D', 9},  {8, 0b1110, 0b1010, 'B', 8},  {8, 0b1110, 0b1101, 'B', 11},
        {8, 0b1110, 0b1110, 'B', 12}, {8, 0b1110, 0b1111, 'A', 13}, {8, 0b1111, 0b1010, 'D', 10},
        {8, 0b1111, 0b1011, 'G', 0},  {8, 0b1111, 0b1100, 'G', 1},  {8, 0b1111, 0b1101, 'G', -3},
        {8, 0b1111, 0b1110, 'G', -2}, {8, 0b1111, 0b1111, 'G', -1}, {5, 0b1111, 0b1101, 'G', -3},
        {6, 0b1100, 0b1110, 'D', 4},  {7, 0b1110, 0b1011, 'B', 9},  {4, 0b0010, 0b1011, 'E', 4},
        {4, 0b1000, 0b0100, 'C', 9},  {4, 0b1100, 0b0000, 'F', 0},  {4, 0b1101, 0b1101, 'F', 6},
        {4, 0b1100, 0b1110, 'E', 8},  {4, 0b1111, 0b0001, 'D', 4},  {4, 0b1110, 0b1011, 'D', 9},
        {4, 0b1110, 0b1100, 'A', 13}, {4, 0b1111, 0b1101, 'A', 13}, {4, 0b1110, 0b1110, 'G', 0},
        {4, 0b1110, 0b1111, 'G', 1},  {4, 0b1111, 0b1110, 'D', 10}, {4, 0b1111, 0b1111, 'B', 12},
    };
    for (const HeaderRow& row : rows) {
        // Three different fills show that the mode and exponent depend on the header nibbles alone
        // and not on the sample bits around them.
        for (unsigned char fill : {0x00, 0xFF, 0x5A}) {
            const Bytes b = WithHeader(row.R, row.h1, row.h2, fill);
            SL::Private::expander dec;
            Block out{};
            dec.DecodeBlock(b.data(), out.data(), 0, row.R);
            EXPECT_EQ(dec.Mode(), row.mode)
                << "R " << row.R << " H1 " << row.h1 << " H2 " << row.h2;
            EXPECT_EQ(dec.Exponent(), row.exponent)
                << "R " << row.R << " H1 " << row.h1 << " H2 " << row.h2;
        }
    }
}

// Every header pair of every R decodes, whatever the other bits and carry.
TEST(OvacHeaderTest, EveryHeaderPairDecodes) {
    // A fixed seed makes the random blocks the same on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int R = 4; R <= 8; ++R) {
        for (unsigned h1 = 0; h1 < 16; ++h1) {
            for (unsigned h2 = 0; h2 < 16; ++h2) {
                for (int trial = 0; trial < 8; ++trial) {
                    Bytes b(2 * R);
                    for (auto& x : b)
                        x = static_cast<unsigned char>(rng());
                    // Only the two high nibbles are taken from this block. The random low nibbles
                    // stay in place, so the sample bits that share a byte with the header vary
                    // too.
                    const Bytes withHeader = WithHeader(R, h1, h2, 0);
                    b[0] = static_cast<unsigned char>((b[0] & 0x0F) | (withHeader[0] & 0xF0));
                    const int second = R == 4 ? 4 : 2;
                    b[second] = static_cast<unsigned char>((b[second] & 0x0F) |
                                                           (withHeader[second] & 0xF0));
                    // Maps the random value to the full signed 16-bit range, -32768 to 32767,
                    // which is what a carry can hold.
                    const int carry = static_cast<int>(rng() % 65536) - 32768;
                    SL::Private::expander dec;
                    Block out{};
                    const int newCarry = dec.DecodeBlock(b.data(), out.data(), carry, R);
                    ASSERT_GE(dec.Mode(), 'A');
                    ASSERT_LE(dec.Mode(), 'G');
                    // The lowest exponent belongs to mode G and the highest to mode A.
                    ASSERT_GE(dec.Exponent(), -3);
                    ASSERT_LE(dec.Exponent(), 13);
                    // Sample 7 of each half is raw and so always inside 16 bits.
                    ASSERT_GE(newCarry, -32768);
                    ASSERT_LE(newCarry, 32767);
                    ASSERT_EQ(newCarry, out[15]);
                }
            }
        }
    }
}

// Exponent range the encoder may produce for a mode and R.
bool EncoderMayProduce(char mode, int e, int R) {
    switch (mode) {
        case 'A':
            return e == 13;
        case 'B':
            return R == 4 ? e == 12 : (e >= 8 && e <= 12);
        case 'C':
            return e >= 6 && e <= 11;
        case 'D':
            return e >= 4 && e <= 10;
        case 'E':
            // E has no exponent below 2, so R - 4 becomes the limit only from R = 7 on.
            return e >= std::max(2, R - 4) && e <= 8;
        case 'F':
            return e >= R - 4 && e <= 6;
        // Mode G ends here too, because it occurs only in decoding.
        default:
            return false;
    }
}

// One block of test signal; the kinds cover quiet, loud, smooth, noisy,
// clipped and stepped material so that every mode and exponent turns up.
Block MakeSignal(std::mt19937& rng, int kind, double& phase) {
    Block b{};
    std::uniform_int_distribution<int> full(-32768, 32767);
    // Limits the value before the cast, since converting a double outside the 16-bit range is
    // undefined.
    const auto clip = [](double v) {
        return static_cast<std::int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
    };
    switch (kind) {
        case 0:  // white noise at a random level
        {
            // 0 bits gives samples of -1 and 0, and 15 bits gives the full 16-bit range.
            const int bits = static_cast<int>(rng() % 16);
            std::uniform_int_distribution<int> d(-(1 << bits), (1 << bits) - 1);
            for (auto& s : b)
                s = static_cast<std::int16_t>(d(rng));
            break;
        }
        case 1:  // full-scale noise
            for (auto& s : b)
                s = static_cast<std::int16_t>(full(rng));
            break;
        case 2:  // sine, sometimes overdriven
        {
            // The amplitude runs from 1 to 65536, twice full scale, so the loudest sines are
            // clipped flat at their peaks.
            const double amp = std::ldexp(1.0, static_cast<int>(rng() % 17));
            const double step = 0.001 + (rng() % 1000) / 1000.0;
            for (auto& s : b) {
                s = clip(amp * std::sin(phase));
                phase += step;
            }
            break;
        }
        case 3:  // near the extremes
        {
            const bool top = rng() % 2 == 0;
            // A spread of 1 makes every sample exactly 32767 or -32768; the largest is 2048.
            const int spread = 1 << (rng() % 12);
            for (auto& s : b)
                s = static_cast<std::int16_t>(top ? 32767 - static_cast<int>(rng() % spread)
                                                  : -32768 + static_cast<int>(rng() % spread));
            break;
        }
        case 4:  // alternating extremes and steps
        {
            // Two random levels with a step between them at a random position. About one sample in
            // three instead takes its level from whether its index is odd, which adds jumps
            // between neighbours.
            const int a = full(rng), c = full(rng);
            const int at = static_cast<int>(rng() % 16);
            for (int i = 0; i < 16; ++i)
                b[i] = static_cast<std::int16_t>((rng() % 3 == 0) ? (i % 2 ? a : c)
                                                                  : (i < at ? a : c));
            break;
        }
        default:  // constant
            b.fill(static_cast<std::int16_t>(full(rng)));
            break;
    }
    return b;
}

// Decoding what was encoded gives the encoder's reconstruction, with the same
// header, inside 16 bits, and the carries of encoder and decoder agree block
// after block.
TEST(OvacCodecPropertyTest, DecodingReproducesTheEncodersReconstruction) {
    constexpr int kBlocksPerR = 100000;
    constexpr int kBlocksPerStream = 50;
    for (int R = 4; R <= 8; ++R) {
        std::mt19937 rng(1000 + R);
        SL::Private::compressor enc;
        SL::Private::expander dec;
        int encCarry = 0, decCarry = 0;
        double phase = 0;
        int kind = 0;
        std::array<int, 7> modes{};
        int borrowedHeaders = 0;  // D with e = 10 and E with e = 8
        for (int n = 0; n < kBlocksPerR; ++n) {
            if (n % kBlocksPerStream == 0) {
                // Both sides restart together every 50 blocks. Streams alternate between carry 0,
                // the normal start, and a random carry that the signal need not fit.
                encCarry = decCarry =
                    (n % (2 * kBlocksPerStream) == 0) ? 0 : static_cast<int>(rng() % 65536) - 32768;
            }
            // The kind changes on average only every eighth block or less, so there are runs of
            // similar material as well as abrupt changes.
            if (rng() % 8 == 0)
                kind = static_cast<int>(rng() % 6);
            const Block in = MakeSignal(rng, kind, phase);
            unsigned char bytes[16];
            const int newEncCarry = enc.EncodeBlock(in.data(), bytes, encCarry, R);
            Block out{};
            const int newDecCarry = dec.DecodeBlock(bytes, out.data(), decCarry, R);

            ASSERT_EQ(dec.Mode(), enc.Mode()) << "R " << R << " block " << n;
            ASSERT_EQ(dec.Exponent(), enc.Exponent()) << "R " << R << " block " << n;
            // This must hold before the mode is used as an index below: it fails for any letter
            // outside A to F and ends the test there.
            ASSERT_TRUE(EncoderMayProduce(static_cast<char>(enc.Mode()), enc.Exponent(), R))
                << "R " << R << " mode " << char(enc.Mode()) << " e " << enc.Exponent();
            // Holds the encoder's result for the block just coded, so it is compared before the
            // next EncodeBlock call.
            const auto& rec = enc.Reconstruction();
            for (int i = 0; i < 16; ++i) {
                ASSERT_GE(rec[i], -32768) << "R " << R << " block " << n << " sample " << i;
                ASSERT_LE(rec[i], 32767) << "R " << R << " block " << n << " sample " << i;
                ASSERT_EQ(out[i], rec[i]) << "R " << R << " block " << n << " sample " << i;
            }
            ASSERT_EQ(newEncCarry, rec[15]);
            ASSERT_EQ(newDecCarry, newEncCarry);
            encCarry = newEncCarry;
            decCarry = newDecCarry;
            ++modes[enc.Mode() - 'A'];
            // In these two combinations a header bit takes the place of the top bit of sample 7,
            // so the count makes sure that the special case was really exercised.
            if ((enc.Mode() == 'D' && enc.Exponent() == 10) ||
                (enc.Mode() == 'E' && enc.Exponent() == 8))
                ++borrowedHeaders;
        }
        EXPECT_GT(borrowedHeaders, 0) << "R " << R;
        // The generator reaches every mode the encoder has (G never is chosen).
        for (int m = 0; m < 6; ++m)
            EXPECT_GT(modes[m], 0) << "R " << R << " mode " << char('A' + m);
        EXPECT_EQ(modes[6], 0);
    }
}

// A carry that is not the previous block's reconstruction decodes differently:
// the carry really chains the blocks.
TEST(OvacCodecPropertyTest, CarryEntersTheDecoding) {
    const Block in = Ramp(0, 100);
    unsigned char bytes[16];
    SL::Private::compressor enc;
    enc.EncodeBlock(in.data(), bytes, 0, 8);
    SL::Private::expander dec;
    Block a{}, b{};
    dec.DecodeBlock(bytes, a.data(), 0, 8);
    // A carry 1000 higher raises sample 3 by half of that, 500, sample 1 by 750 and sample 0 by
    // 875, so sample 0 becomes 876 instead of 1.
    dec.DecodeBlock(bytes, b.data(), 1000, 8);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[7], b[7]);  // raw sample, independent of the carry
}

// Encodes interleaved stereo with one coding object and compares it with a plain encoder whose
// carries are kept by hand per channel. Mixed-up carries would show from the second block on, as
// both start at 0.
TEST(OvacCodingTest, ChannelsOfOneStreamKeepSeparateCarries) {
    constexpr int R = 8;
    constexpr int kBlocks = 3;
    std::mt19937 rng(3);
    // Two channels, three blocks of interleaved frames.
    std::vector<std::vector<std::int16_t>> blocks(kBlocks, std::vector<std::int16_t>(32));
    double phase = 0;
    for (auto& blk : blocks) {
        const Block left = MakeSignal(rng, 2, phase);
        const Block right = MakeSignal(rng, 0, phase);
        for (int f = 0; f < 16; ++f) {
            blk[2 * f] = left[f];
            blk[2 * f + 1] = right[f];
        }
    }

    SL::COvacCoding coding(R);
    // One encoder can serve both channels because the carry is handed in with each call; nothing
    // else has to survive from block to block.
    SL::Private::compressor ref;
    int refCarry[2] = {0, 0};
    for (const auto& blk : blocks) {
        Bytes out(4 * R);
        ASSERT_EQ(coding.EncodeBlocks(blk.data(), 2, {0, 1}, out, 2, {0, 1}), 2);
        for (int ch = 0; ch < 2; ++ch) {
            Block samples{};
            for (int f = 0; f < 16; ++f)
                samples[f] = blk[2 * f + ch];
            unsigned char expected[16];
            refCarry[ch] = ref.EncodeBlock(samples.data(), expected, refCarry[ch], R);
            // Every channel has its own slot of 2 * R bytes, so with R = 8 channel 1 starts at
            // byte 16.
            EXPECT_EQ(Hex(out.data() + ch * 2 * R, 2 * R), Hex(expected, 2 * R))
                << "channel " << ch;
            EXPECT_EQ(coding.GetCarry(ch), refCarry[ch]);
        }
    }
}

TEST(OvacCodingTest, SwappingTheChannelOrderChangesTheBytes) {
    constexpr int R = 4;
    std::vector<std::int16_t> blk(32);
    for (int f = 0; f < 16; ++f) {
        blk[2 * f] = static_cast<std::int16_t>(100 * f);
        blk[2 * f + 1] = static_cast<std::int16_t>(-3000 + 7 * f * f);
    }
    // Two fresh objects, because a second call on the same one would start from the carries left
    // by the first and give different bytes even for the same order.
    SL::COvacCoding straight(R), swapped(R);
    Bytes a(4 * R), b(4 * R);
    straight.EncodeBlocks(blk.data(), 2, {0, 1}, a, 2, {0, 1});
    swapped.EncodeBlocks(blk.data(), 2, {1, 0}, b, 2, {0, 1});
    EXPECT_NE(a, b);
    // The first list names the channels to read and the last one the slots to fill. Each channel's
    // bytes are the same in both runs and only change places.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 2 * R, b.begin() + 2 * R));
    EXPECT_TRUE(std::equal(a.begin() + 2 * R, a.end(), b.begin()));
}

TEST(OvacCodingTest, DecodeBlocksInvertsEncodeBlocksAndCloneKeepsCarries) {
    constexpr int R = 8;
    std::mt19937 rng(5);
    double phase = 0;
    SL::COvacCoding enc(R), dec(R);
    std::unique_ptr<SL::COvacCoding> encClone, decClone;
    SL::Private::compressor ref;
    int refCarry[3] = {0, 0, 0};
    for (int n = 0; n < 4; ++n) {
        std::vector<std::int16_t> blk(48);
        for (int ch = 0; ch < 3; ++ch) {
            // Channel 2 gets full-scale noise and the others a sine, so the three carries differ
            // clearly.
            const Block s = MakeSignal(rng, ch == 2 ? 1 : 2, phase);
            for (int f = 0; f < 16; ++f)
                blk[3 * f + ch] = s[f];
        }
        Bytes coded(6 * R);
        ASSERT_EQ(enc.EncodeBlocks(blk.data(), 3, {0, 1, 2}, coded, 3, {0, 1, 2}), 3);
        // The value 1234 marks samples that the decoder fails to write.
        std::vector<std::int16_t> back(48, 1234);
        ASSERT_EQ(dec.DecodeBlocks(coded, 3, {0, 1, 2}, back.data(), 3, {0, 1, 2}), 3);
        for (int ch = 0; ch < 3; ++ch) {
            // The decoded channel is what a single-channel encoder with the same
            // carry reconstructs.
            Block s{};
            for (int f = 0; f < 16; ++f)
                s[f] = blk[3 * f + ch];
            unsigned char bytes[16];
            refCarry[ch] = ref.EncodeBlock(s.data(), bytes, refCarry[ch], R);
            for (int f = 0; f < 16; ++f)
                EXPECT_EQ(back[3 * f + ch], ref.Reconstruction()[f]) << "channel " << ch;
            EXPECT_EQ(enc.GetCarry(ch), refCarry[ch]);
            EXPECT_EQ(dec.GetCarry(ch), refCarry[ch]);
        }
        if (n == 1) {
            // Clone hands over a new object that the caller must delete, so it goes straight into
            // a unique_ptr.
            encClone.reset(enc.Clone());
            decClone.reset(dec.Clone());
            EXPECT_EQ(encClone->GetBitsPerSample(), R);
        } else if (n > 1) {
            // The clones continue from the carries they were copied with.
            Bytes again(6 * R);
            // The source objects have already coded this block and moved their carries on. Equal
            // bytes here prove that the clone has carries of its own, still at the end of the
            // previous block.
            encClone->EncodeBlocks(blk.data(), 3, {0, 1, 2}, again, 3, {0, 1, 2});
            EXPECT_EQ(again, coded);
            std::vector<std::int16_t> back2(48);
            decClone->DecodeBlocks(again, 3, {0, 1, 2}, back2.data(), 3, {0, 1, 2});
            EXPECT_EQ(back2, back);
        }
    }
}

// Entries that don't fit are skipped one by one: the others are still coded, and the return value
// is the number that were.
TEST(OvacCodingTest, EntriesOutsideTheBuffersAreNotCoded) {
    constexpr int R = 4;
    std::vector<std::int16_t> blk(32, 5);
    SL::COvacCoding coding(R);
    // Room for a single 8-byte block, filled with 0xAA so that a write can be noticed.
    Bytes out(2 * R, 0xAA);
    // Channel 2 does not exist at stride 2; slot 1 does not fit an 8-byte buffer.
    EXPECT_EQ(coding.EncodeBlocks(blk.data(), 2, {2}, out, 1, {0}), 0);
    EXPECT_EQ(coding.EncodeBlocks(blk.data(), 2, {0, 1}, out, 1, {0, 1}), 1);
    EXPECT_NE(out, Bytes(2 * R, 0xAA));
    std::vector<std::int16_t> back(32, 0);
    // The buffer has one slot, so the second entry has no source block, although its target
    // channel exists.
    EXPECT_EQ(coding.DecodeBlocks(out, 1, {0, 1}, back.data(), 2, {0, 1}), 1);
    // A negative target channel is refused as well.
    EXPECT_EQ(coding.DecodeBlocks(out, 1, {0}, back.data(), 2, {-1}), 0);
}

// A channel's block takes 16 bytes with 8 bits per sample, so the stream buffers hold one and two
// blocks; 48 samples are 16 frames of three channels.
TEST(OvacCoderTest, SizesAndClearsItsBuffers) {
    boost::shared_ptr<SL::COvacCoder::ICoding> coding(new SL::COvacCoding(8));
    SL::COvacCoder coder({8, 16}, {1, 2}, 3, coding);
    ASSERT_EQ(coder.GetStreamBuffers().size(), 2u);
    EXPECT_EQ(coder.GetStreamBuffers()[0], Bytes(16, 0));
    EXPECT_EQ(coder.GetStreamBuffers()[1], Bytes(32, 0));
    EXPECT_EQ(coder.GetInterleaved(), std::vector<std::int16_t>(48, 0));
    // Puts a value inside the larger stream buffer and one in the very last interleaved sample, so
    // a Reset that stops short would be caught.
    coder.GetStreamBuffers()[1][5] = 9;
    coder.GetInterleaved()[47] = -1;
    coder.Reset();
    EXPECT_EQ(coder.GetStreamBuffers()[1], Bytes(32, 0));
    EXPECT_EQ(coder.GetInterleaved(), std::vector<std::int16_t>(48, 0));
}

}  // namespace
