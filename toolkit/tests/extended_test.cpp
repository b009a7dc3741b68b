// The 80-bit extended values of AIFF sample rates.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "toolkit/Endian.h"

namespace {

// Ten bytes, most significant first, from "40 0E AC 44 ..." text.
std::string Hex(const char* text) {
    // Each token is read into an unsigned number, since extracting into a char would take one
    // character, not a hex pair. Reading stops at the first token that is not hex or at the end of
    // the text.
    std::string bytes;
    std::istringstream in(text);
    unsigned b;
    while (in >> std::hex >> b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// Big-endian bytes of sign/exponent se and significand m.
std::string Extended(unsigned se, std::uint64_t m) {
    // The casts keep the low eight bits, so se 0x400E becomes the bytes 40 0E. The sign is bit 15
    // of se and travels in the first byte.
    std::string bytes;
    bytes += static_cast<char>(se >> 8);
    bytes += static_cast<char>(se);
    for (int i = 7; i >= 0; --i) {
        bytes += static_cast<char>(m >> (8 * i));
    }
    return bytes;
}

// Argument 0 selects big-endian order and 1 little-endian. The odd starting value makes a read
// that stores nothing show up in the caller's comparison instead of passing as a plausible 0.
double ReadBig(const std::string& bytes) {
    std::istringstream in(bytes);
    double value = -12345.0;
    GT::CEndianedStreamUtilities(0).ReadExtended(in, &value);
    EXPECT_FALSE(in.fail());
    return value;
}

std::string WriteBig(double value) {
    std::ostringstream out;
    GT::CEndianedStreamUtilities(0).WriteExtended(out, &value);
    return out.str();
}

// Comparing bit patterns tells -0.0 from 0.0, which compare equal as doubles, and lets NaNs be
// compared at all, since a NaN never equals itself.
std::uint64_t Bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double FromBits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Renders bytes as text so that a failed comparison prints readable hex. Looping over unsigned
// char keeps bytes from 0x80 up from being sign-extended, so two digits, a space and the
// terminator fit the four-character buffer.
std::string Dump(const std::string& bytes) {
    std::string s;
    char part[4];
    for (unsigned char c : bytes) {
        std::snprintf(part, sizeof part, "%02X ", c);
        s += part;
    }
    return s;
}

TEST(Extended, SampleRatesAreExactInBothDirections) {
    struct Case {
        double value;
        const char* bytes;
    };
    // The exponent is biased by 0x3FFF and the significand is left-justified with its leading 1
    // stored. 44100 is 0xAC44, whose top bit is 2^15, giving 0x3FFF + 15 = 0x400E and the
    // significand AC 44. 22050 is half of that, so the significand stays and the exponent drops to
    // 0x400D.
    const Case cases[] = {
        {44100.0, "40 0E AC 44 00 00 00 00 00 00"}, {48000.0, "40 0E BB 80 00 00 00 00 00 00"},
        {32000.0, "40 0D FA 00 00 00 00 00 00 00"}, {22050.0, "40 0D AC 44 00 00 00 00 00 00"},
        {1.0, "3F FF 80 00 00 00 00 00 00 00"},     {-2.0, "C0 00 80 00 00 00 00 00 00 00"},
        {0.0, "00 00 00 00 00 00 00 00 00 00"},     {-0.0, "80 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Dump(WriteBig(c.value)), Dump(Hex(c.bytes)));
        const double back = ReadBig(Hex(c.bytes));
        EXPECT_EQ(Bits(back), Bits(c.value));
    }

    // Little-endian objects use the reversed bytes.
    std::ostringstream out;
    const double rate = 44100.0;
    GT::CEndianedStreamUtilities(1).WriteExtended(out, &rate);
    EXPECT_EQ(Dump(out.str()), Dump(Hex("00 00 00 00 00 00 44 AC 0E 40")));
    std::istringstream in(out.str());
    double value = 0.0;
    GT::CEndianedStreamUtilities(1).ReadExtended(in, &value);
    EXPECT_EQ(value, 44100.0);
}

TEST(Extended, ReadingRoundsOnceToNearestEven) {
    // With exponent 0x3FFF this significand is exactly 1.0. A normal double keeps the top 53 of
    // the 64 bits, so the low 11 are rounded away: one unit of the result is 0x800 and a tie is
    // 0x400.
    const std::uint64_t one = 0x8000000000000000ull;
    struct Case {
        const char* what;
        unsigned se;
        std::uint64_t m;
        double expected;
    };
    // Ties go to the even neighbour: 0x400 falls back to 1.0, while 0xC00 has an odd last kept bit
    // and rises to 0x1000, which is 1 + 2^-51. Below exponent 0x3C01 the result is subnormal and
    // more bits are dropped. Rounding first to 53 bits and then again to the subnormal width could
    // give a different answer, so the conversion has to round once, at the final width.
    const Case cases[] = {
        {"1 + 2^-53 is a tie: even", 0x3FFF, one | 0x400, 1.0},
        {"1 + 3*2^-54 is above the tie", 0x3FFF, one | 0x600, 1.0 + 0x1p-52},
        {"just above the tie", 0x3FFF, one | 0x401, 1.0 + 0x1p-52},
        {"just below the tie", 0x3FFF, one | 0x3FF, 1.0},
        {"tie on an odd last bit goes up", 0x3FFF, one | 0xC00, 1.0 + 0x1p-51},
        {"carry into the exponent", 0x3FFF, 0xFFFFFFFFFFFFFC00ull, 2.0},
        {"negative tie", 0xBFFF, one | 0x400, -1.0},
        {"largest double", 0x43FE, 0xFFFFFFFFFFFFF800ull, DBL_MAX},
        {"rounds past the largest double", 0x43FE, 0xFFFFFFFFFFFFFC00ull, INFINITY},
        {"2^1024", 0x43FF, one, INFINITY},
        {"-2^1024", 0xC3FF, one, -INFINITY},
        {"largest finite extended", 0x7FFE, ~0ull, INFINITY},
        {"smallest normal double", 0x3C01, one, DBL_MIN},
        {"just below the smallest normal rounds up to it", 0x3C00, ~0ull, DBL_MIN},
        {"smallest subnormal", 0x3BCD, one, std::numeric_limits<double>::denorm_min()},
        {"half the smallest subnormal is a tie: zero", 0x3BCC, one, 0.0},
        {"above half the smallest subnormal", 0x3BCC, one | 1,
         std::numeric_limits<double>::denorm_min()},
        {"a quarter of the smallest subnormal", 0x3BCB, ~0ull, 0.0},
        {"subnormal with rounding", 0x3BCE, 0xC000000000000000ull,
         3 * std::numeric_limits<double>::denorm_min()},
        {"smallest normal extended", 0x0001, one, 0.0},
        {"negative tiny keeps its sign", 0x8001, one, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double value = ReadBig(Extended(c.se, c.m));
        EXPECT_EQ(Bits(value), Bits(c.expected)) << value << " vs " << c.expected;
    }
}

TEST(Extended, SpecialEncodings) {
    const std::uint64_t one = 0x8000000000000000ull;
    // Exponent 0: a signed zero whatever the significand.
    for (std::uint64_t m :
         std::initializer_list<std::uint64_t>{0, 1, 0x7FFFFFFFFFFFFFFFull, one, ~0ull}) {
        // Even with the integer bit set, a value with exponent 0 lies far below half the smallest
        // double subnormal, so zero is also the correctly rounded result. The sign must survive.
        EXPECT_EQ(Bits(ReadBig(Extended(0x0000, m))), Bits(0.0)) << m;
        EXPECT_EQ(Bits(ReadBig(Extended(0x8000, m))), Bits(-0.0)) << m;
    }
    EXPECT_EQ(ReadBig(Extended(0x7FFF, one)), INFINITY);
    EXPECT_EQ(ReadBig(Extended(0xFFFF, one)), -INFINITY);

    // NaNs, quiet and signalling, stay NaNs (quiet).
    for (std::uint64_t m : std::initializer_list<std::uint64_t>{
             0xC000000000000000ull, one | 1, 0xFFFFFFFFFFFFFFFFull, one | 0x4000000000000000ull}) {
        const double value = ReadBig(Extended(0x7FFF, m));
        EXPECT_TRUE(std::isnan(value)) << m;
        // This is the top fraction bit of a double, which marks a quiet NaN. It matters for one |
        // 1: narrowing drops that low bit, and an empty fraction under an all-ones exponent would
        // read as infinity if the quiet bit were not set.
        EXPECT_NE(Bits(value) & 0x0008000000000000ull, 0u) << "not quiet: " << m;
    }
    EXPECT_TRUE(std::signbit(ReadBig(Extended(0xFFFF, 0xC000000000000000ull))));

    // The integer bit clear with a non-zero exponent is invalid: a NaN.
    const struct {
        // The first entry is 44100 with its leading bit removed, 0xAC44 becoming 0x2C44. The
        // others cover a zero significand, the all-ones exponent, a negative sign and the lowest
        // non-zero exponent.
        unsigned se;
        std::uint64_t m;
    } invalid[] = {{0x400E, 0x2C44000000000000ull}, {0x3FFF, 0}, {0x7FFF, 0},
                   {0x7FFF, 0x4000000000000000ull}, {0xFFFF, 1}, {0x0001, 0x7FFFFFFFFFFFFFFFull}};
    for (const auto& c : invalid) {
        EXPECT_TRUE(std::isnan(ReadBig(Extended(c.se, c.m)))) << std::hex << c.se << " " << c.m;
    }
}

TEST(Extended, WritesSpecialDoubles) {
    struct Case {
        std::uint64_t bits;
        const char* bytes;
    };
    // The 52 fraction bits move up by 11, so payload 1 becomes 0x800, seen as the final 08 00. The
    // quiet bit lands next to the integer bit, which makes the first significand byte C0.
    // Subnormals are normalised instead: the lone lowest bit moves to the top and the exponent
    // becomes 0x3BCD, that is 0x3FFF - 1074.
    const Case cases[] = {
        {0x7FF0000000000000ull, "7F FF 80 00 00 00 00 00 00 00"},  // +inf
        {0xFFF0000000000000ull, "FF FF 80 00 00 00 00 00 00 00"},  // -inf
        {0x7FF8000000000000ull, "7F FF C0 00 00 00 00 00 00 00"},  // quiet NaN
        {0x7FF0000000000001ull, "7F FF C0 00 00 00 00 00 08 00"},  // signalling NaN made quiet
        {0xFFFFFFFFFFFFFFFFull, "FF FF FF FF FF FF FF FF F8 00"},  // payload kept
        {0x0000000000000001ull, "3B CD 80 00 00 00 00 00 00 00"},  // smallest subnormal
        {0x800FFFFFFFFFFFFFull, "BC 00 FF FF FF FF FF FF F0 00"},  // largest negative subnormal
        {0x7FEFFFFFFFFFFFFFull, "43 FE FF FF FF FF FF FF F8 00"},  // largest double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Dump(WriteBig(FromBits(c.bits))), Dump(Hex(c.bytes)));
    }
}

TEST(Extended, AShortReadLeavesTheTargetUnchanged) {
    // Nine bytes are one short of a full value. The target must be assigned after all ten have
    // arrived, otherwise a truncated header would leave a half-built number.
    std::istringstream in(Hex("40 0E AC 44 00 00 00 00 00"));
    double value = 7.5;
    GT::CEndianedStreamUtilities(0).ReadExtended(in, &value);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(value, 7.5);
}

TEST(Extended, EveryDoubleSurvivesAWriteAndARead) {
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937_64 random(20260516);
    unsigned char bytes[10];
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        // Clearing the 11 exponent bits keeps sign and fraction. Plain random patterns would hit
        // this exponent about once in 2048 draws, too rarely to exercise normalisation.
        if (i % 8 == 0) {
            bits &= 0x800FFFFFFFFFFFFFull;  // subnormals
        }
        const double d = FromBits(bits);
        GT::DoubleToExtended(d, bytes);
        const double back = GT::ExtendedToDouble(bytes);
        if (std::isnan(d)) {
            ASSERT_TRUE(std::isnan(back));
            // Quiet NaNs keep their payload; signalling ones become quiet.
            ASSERT_EQ(Bits(back), bits | 0x0008000000000000ull);
        } else {
            ASSERT_EQ(Bits(back), bits);
        }
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
constexpr bool kHasX87 = true;
#else
constexpr bool kHasX87 = false;
#endif

// The processor's own conversions of its double-extended format are the
// oracle: random patterns in both directions must agree bit for bit (NaNs only
// as NaNs).
TEST(Extended, AgreesWithTheProcessorsExtendedFormat) {
    if (!kHasX87) {
        GTEST_SKIP() << "long double is not the x87 double-extended format here";
    }
    std::mt19937_64 random(770);
    int mismatches = 0;
    unsigned char bytes[10];
    unsigned char oracle[sizeof(long double)];
    // Stopping after ten mismatches keeps a broken conversion from flooding the log.
    for (int i = 0; i < 1000000 && mismatches < 10; ++i) {
        // Extended to double: exponents mostly around the double range, where
        // rounding, overflow and subnormals happen; low bits often at a tie.
        std::uint64_t m = random();
        const std::uint64_t r = random();
        unsigned e;
        // Different shifts of r drive the choices below, so one draw picks the exponent range, the
        // tie pattern, the validity and the sign.
        switch (r % 4) {
            case 0:
                e = static_cast<unsigned>(r >> 8) & 0x7FFF;
                break;
            case 1:
                // Covers exponents from 80 below to 39 above that of the smallest subnormal, so
                // results fall on both sides of the point where values vanish to zero.
                e = 0x3BCD - 80 + static_cast<unsigned>((r >> 8) % 120);  // subnormal edge
                break;
            case 2:
                e = 0x43FE - 10 + static_cast<unsigned>((r >> 8) % 20);  // overflow edge
                break;
            default:
                e = 0x3FFF - 1100 + static_cast<unsigned>((r >> 8) % 2200);
                break;
        }
        if ((r >> 32) % 3 == 0) {
            // The shift lies between 11 and 63, which keeps the 64-bit shifts defined. Everything
            // below it is cleared except the bit just under it, so exactly half a unit remains:
            // shift 11 leaves 0x400, the tie of a normal double. Larger shifts make ties for
            // subnormals, which drop more bits.
            const int shift = 11 + static_cast<int>((r >> 40) % 53);
            m = (m & ~((std::uint64_t(1) << shift) - 1)) | (std::uint64_t(1) << (shift - 1));
        }
        if ((r >> 48) % 16 != 0) {
            m |= 0x8000000000000000ull;  // mostly valid encodings
        }
        if ((r >> 52) % 64 == 0) {
            e = 0x7FFF;
        }
        // The sign is added last because the special exponent above overwrites e as a whole.
        if ((r >> 58) & 1) {
            e |= 0x8000;
        }
        // The array holds the least significant byte first, with sign and exponent in bytes 8 and
        // 9. That is the x87 layout in memory, so the same ten bytes serve both conversions.
        for (int k = 0; k < 8; ++k) {
            bytes[k] = static_cast<unsigned char>(m >> (8 * k));
        }
        bytes[8] = static_cast<unsigned char>(e);
        bytes[9] = static_cast<unsigned char>(e >> 8);

        long double x = 0;
        std::memset(&x, 0, sizeof x);
        std::memcpy(&x, bytes, 10);
        const double expected = static_cast<double>(x);
        const double actual = GT::ExtendedToDouble(bytes);
        const bool same =
            std::isnan(expected) ? std::isnan(actual) : Bits(actual) == Bits(expected);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "extended " << std::hex << e << " " << m << ": " << actual << " vs "
                          << expected;
        }

        // Double to extended.
        std::uint64_t bits = random();
        if (i % 8 == 0) {
            bits &= 0x800FFFFFFFFFFFFFull;
        }
        const double d = FromBits(bits);
        GT::DoubleToExtended(d, bytes);
        const long double wide = static_cast<long double>(d);
        std::memset(oracle, 0, sizeof oracle);
        // A long double takes more room than its ten value bytes. The rest is padding with no
        // defined content, so the comparison below stops at ten.
        std::memcpy(oracle, &wide, sizeof wide);
        const bool sameBytes = std::isnan(d) ? std::isnan(wide) && (bytes[9] & 0x7F) == 0x7F &&
                                                   bytes[8] == 0xFF && (bytes[7] & 0x80) != 0
                                             : std::memcmp(bytes, oracle, 10) == 0;
        if (!sameBytes) {
            ++mismatches;
            ADD_FAILURE() << "double " << std::hex << bits << ": "
                          << Dump(std::string(bytes, bytes + 10)) << " vs "
                          << Dump(std::string(oracle, oracle + 10));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
