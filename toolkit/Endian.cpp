/*
 * Converts between double and the 10-byte extended format by integer arithmetic on their bit
 * patterns, and moves such values through streams. The two converters work on bytes in
 * least-significant-first order, so the stream methods apply the object's byte order after reading
 * and before writing. Widening keeps every finite value exactly, while narrowing may round,
 * overflow to infinity or sink to a signed zero.
 */
#include "toolkit/Endian.h"

#include <cstdint>
#include <cstring>

namespace GT {

namespace {

// The extended significand stores its leading 1 explicitly in bit 63; a double leaves it implied.
constexpr std::uint64_t kIntegerBit = 0x8000000000000000ull;
constexpr std::uint64_t kQuietBit80 = 0x4000000000000000ull;
constexpr std::uint64_t kFraction52 = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t kSign64 = 0x8000000000000000ull;
constexpr std::uint64_t kExponent64 = 0x7FF0000000000000ull;
constexpr std::uint64_t kQuietBit64 = 0x0008000000000000ull;
constexpr int kBias80 = 16383;
constexpr int kBias64 = 1023;

// Copying the bytes is the defined way to reinterpret them; reading through a cast pointer would
// break the aliasing rules.
double FromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t ToBits(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Number of the highest set bit (x != 0).
int HighestBit(std::uint64_t x) {
    int n = 0;
    while (x >>= 1) {
        ++n;
    }
    return n;
}

}  // namespace

double ExtendedToDouble(const unsigned char* bytes) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) {
        m = (m << 8) | bytes[i];
    }
    const unsigned se = (unsigned(bytes[9]) << 8) | bytes[8];
    const std::uint64_t sign = (se & 0x8000u) ? kSign64 : 0;
    const int e = static_cast<int>(se & 0x7FFFu);

    if (e == 0) {
        // Below 2^-16382: far under the smallest double subnormal.
        return FromBits(sign);
    }
    if ((m & kIntegerBit) == 0) {
        // Unnormals, pseudo-infinities and pseudo-NaNs are invalid operands.
        return FromBits(kExponent64 | kQuietBit64);
    }
    if (e == 0x7FFF) {
        const std::uint64_t fraction = m & ~kIntegerBit;
        if (fraction == 0) {
            return FromBits(sign | kExponent64);
        }
        // The top fraction bits carry the payload; the NaN becomes quiet.
        return FromBits(sign | kExponent64 | kQuietBit64 | ((fraction >> 11) & kFraction52));
    }

    // value = m * 2^(E - 63), m normalised (top bit set).
    const int E = e - kBias80;
    // An E of exactly 1024 passes this test and becomes infinity at the range check after
    // rounding.
    if (E > kBias64 + 1) {
        return FromBits(sign | kExponent64);
    }
    // Bits of m dropped: 11 for a normal result, more for a subnormal one.
    int shift = 11;
    if (E < 1 - kBias64) {
        // With E = -1074 the shift is 63, which leaves just the top bit of m: the smallest
        // subnormal.
        shift += (1 - kBias64) - E;
    }
    if (shift > 64) {
        // Below half the smallest subnormal.
        return FromBits(sign);
    }
    std::uint64_t kept;
    std::uint64_t rest;
    std::uint64_t half;
    // Shifting a 64-bit value by 64 is undefined, so this case is set out by hand. An m of exactly
    // 2^63 is a tie and goes to the even 0; a larger one rounds up to 1.
    if (shift == 64) {
        kept = 0;
        rest = m;
        half = kIntegerBit;
    } else {
        kept = m >> shift;
        rest = m & ((std::uint64_t(1) << shift) - 1);
        half = std::uint64_t(1) << (shift - 1);
    }
    if (rest > half || (rest == half && (kept & 1))) {
        ++kept;
    }
    if (shift > 11) {
        // Subnormal; a carry into bit 52 yields the smallest normal by itself.
        return FromBits(sign | kept);
    }
    int biased = E + kBias64;
    // Rounding up 53 one bits carries to 2^53; halving that loses nothing, and the exponent takes
    // up the factor of two.
    if (kept >> 53) {
        kept >>= 1;
        ++biased;
    }
    if (biased >= 0x7FF) {
        return FromBits(sign | kExponent64);
    }
    return FromBits(sign | (std::uint64_t(biased) << 52) | (kept & kFraction52));
}

void DoubleToExtended(double value, unsigned char* bytes) {
    const std::uint64_t bits = ToBits(value);
    const unsigned sign = (bits & kSign64) ? 0x8000u : 0u;
    const int ed = static_cast<int>((bits & kExponent64) >> 52);
    const std::uint64_t f = bits & kFraction52;

    unsigned e;
    std::uint64_t m;
    if (ed == 0x7FF) {
        e = 0x7FFF;
        m = f == 0 ? kIntegerBit : (kIntegerBit | kQuietBit80 | (f << 11));
    } else if (ed == 0) {
        if (f == 0) {
            e = 0;
            m = 0;
        } else {
            // Subnormal double f * 2^-1074, normalised.
            const int p = HighestBit(f);
            // For f = 1, p is 0, so m becomes 2^63 and e is 15309, which again stands for 2^-1074.
            m = f << (63 - p);
            e = static_cast<unsigned>(p - 1074 + kBias80);
        }
    } else {
        // Only the bias changes: 1.0 has ed = 1023, giving e = 16383 and m = 2^63.
        e = static_cast<unsigned>(ed - kBias64 + kBias80);
        m = kIntegerBit | (f << 11);
    }
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(m >> (8 * i));
    }
    const unsigned se = sign | e;
    bytes[8] = static_cast<unsigned char>(se);
    bytes[9] = static_cast<unsigned char>(se >> 8);
}

void CEndianedStreamUtilities::ReadExtended(std::istream& stream, double* value) const {
    char buffer[10];
    stream.read(buffer, sizeof buffer);
    if (stream.fail()) {
        return;
    }
    ConvertByteOrder(buffer, sizeof buffer);
    *value = ExtendedToDouble(reinterpret_cast<const unsigned char*>(buffer));
}

void CEndianedStreamUtilities::WriteExtended(std::ostream& stream, const double* value) const {
    char buffer[10];
    DoubleToExtended(*value, reinterpret_cast<unsigned char*>(buffer));
    ConvertByteOrder(buffer, sizeof buffer);
    stream.write(buffer, sizeof buffer);
}

}  // namespace GT
