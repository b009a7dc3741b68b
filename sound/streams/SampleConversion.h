// Conversion of single samples between the seven stream formats, and the
// per-format byte-order converters of stored samples.
//
// Every format change goes through a normalised real value: an integer
// sample x becomes (x - zero) / span, and back as zero + span * r rounded half
// away from zero and saturated to [2 * zero - full, full], so the most negative
// code of each signed format (and the unsigned 0) is never produced. A NaN
// gives the full scale. Float and double samples are normalised values.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sound/model/Enumerations.h"
#include "toolkit/ClampToUint8.h"
#include "toolkit/Endian.h"
#include "toolkit/Numbers.h"

namespace SL {

// Value scale of the integer stream formats.
template <BitDepthCode N>
struct CIntegerSampleScale;

#define KD_SL_INTEGER_SCALE(code, zeroValue, fullValue)                       \
    template <>                                                               \
    struct CIntegerSampleScale<code> {                                        \
        using ElementType = ElementTypeOf<code>;                              \
        static constexpr ElementType ZERO = zeroValue;                        \
        static constexpr ElementType FULL = fullValue;                        \
        static constexpr double SPAN = double(fullValue) - double(zeroValue); \
    };
KD_SL_INTEGER_SCALE(INTEGER8S, 0, 127)
KD_SL_INTEGER_SCALE(INTEGER8, 128, 255)
KD_SL_INTEGER_SCALE(INTEGER16, 0, 32767)
KD_SL_INTEGER_SCALE(INTEGER24, 0, 8388607)
KD_SL_INTEGER_SCALE(INTEGER32, 0, 2147483647)
#undef KD_SL_INTEGER_SCALE

namespace detail {

template <BitDepthCode N>
constexpr bool IsStreamFloat() {
    return N == FLOAT32 || N == FLOAT64;
}

// The largest finite float, as a double: a double beyond it converts to it.
constexpr double kFloatMax = 3.4028234663852886e38;

template <BitDepthCode N>
inline double ToNormal(ElementTypeOf<N> x) {
    if constexpr (IsStreamFloat<N>()) {
        return static_cast<double>(x);
    } else {
        using S = CIntegerSampleScale<N>;
        return (static_cast<double>(x) - static_cast<double>(S::ZERO)) / S::SPAN;
    }
}

template <BitDepthCode N>
inline ElementTypeOf<N> FromNormal(double r) {
    if constexpr (N == FLOAT64) {
        return r;
    } else if constexpr (N == FLOAT32) {
        if (r > kFloatMax) {
            return std::numeric_limits<float>::max();
        }
        if (r < -kFloatMax) {
            return -std::numeric_limits<float>::max();
        }
        return static_cast<float>(r);
    } else if constexpr (N == INTEGER8) {
        using S = CIntegerSampleScale<N>;
        const double v = r * S::SPAN + static_cast<double>(S::ZERO);
        return GT::RoundClamped<unsigned char>(v, 1, S::FULL);
    } else {
        using S = CIntegerSampleScale<N>;
        return GT::Denormalize<ElementTypeOf<N>>(r, S::ZERO, S::FULL);
    }
}

}  // namespace detail

// One sample of format Src to format Dst, for every pair of INTEGER8S,
// INTEGER8, INTEGER16, INTEGER24, INTEGER32, FLOAT32 and FLOAT64. Integer to
// integer scales by the ratio of the full scales (not a shift); a float
// passes unchanged to float or double; a double beyond the float range gives
// the largest finite float of its sign, never an infinity. Never fails.
template <BitDepthCode Src, BitDepthCode Dst>
inline ElementTypeOf<Dst> ConvertSample(ElementTypeOf<Src> x) {
    if constexpr (Src == FLOAT32 && Dst == FLOAT32) {
        return x;  // infinities and NaNs included
    } else {
        return detail::FromNormal<Dst>(detail::ToNormal<Src>(x));
    }
}

// The double whose eight bytes are those of the pattern in reverse order. It
// tests no byte order: the caller has compared with GT::CEndianness::NATIVE.
inline double SwapDoubleBytes(std::uint64_t pattern) {
    const std::uint64_t swapped = __builtin_bswap64(pattern);
    double value;
    std::memcpy(&value, &swapped, sizeof value);
    return value;
}

namespace detail {

template <class T>
inline T SwapElementBytes(T value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain sample elements only");
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        std::uint16_t u;
        std::memcpy(&u, &value, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&value, &u, 2);
        return value;
    } else if constexpr (sizeof(T) == 4) {
        std::uint32_t u;
        std::memcpy(&u, &value, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&value, &u, 4);
        return value;
    } else {
        static_assert(sizeof(T) == 8, "8-, 16-, 32- and 64-bit elements only");
        std::uint64_t u;
        std::memcpy(&u, &value, 8);
        return SwapDoubleBytes(u);
    }
}

}  // namespace detail

// Turns a sample as stored (in the converter's byte order: 0 big-endian,
// 1 little-endian) into host order and back; every swap is its own inverse.
// 8-bit samples never change. Holds nothing but the byte-order flag.
template <BitDepthCode N>
class CSampleEndianConverter : public GT::CEndianed {
public:
    using ElementType = ElementTypeOf<N>;
    // Bytes one stored sample occupies (3 for packed 24-bit).
    static constexpr int STORED_BYTES = BytesPerElement(N);

    explicit CSampleEndianConverter(int byteOrder = GT::CEndianness::NATIVE)
        : GT::CEndianed(byteOrder) {}

    // A sample value as stored to host order (or host order to stored). A
    // 24-bit value is taken as its three low-order bytes in memory, read like
    // three stored bytes; prefer the byte forms for 24-bit samples.
    ElementType Convert(ElementType value) const {
        if constexpr (N == INTEGER24) {
            unsigned char bytes[sizeof value];
            std::memcpy(bytes, &value, sizeof value);
            return Load(bytes);
        } else {
            if (m_endianness == GT::CEndianness::NATIVE) {
                return value;
            }
            if constexpr (N == FLOAT64) {
                std::uint64_t pattern;
                std::memcpy(&pattern, &value, sizeof pattern);
                return SwapDoubleBytes(pattern);
            } else {
                return detail::SwapElementBytes(value);
            }
        }
    }

    // The STORED_BYTES bytes at the address to a host-order sample. 24-bit
    // samples come out sign-extended.
    ElementType Load(const unsigned char* bytes) const {
        if constexpr (N == INTEGER24) {
            std::int32_t value;
            ReadInt24(bytes, &value);
            return value;
        } else {
            ElementType value;
            std::memcpy(&value, bytes, sizeof value);
            return Convert(value);
        }
    }

    // A host-order sample to its STORED_BYTES stored bytes. 24-bit samples
    // keep their low 24 bits.
    void Store(ElementType value, unsigned char* bytes) const {
        if constexpr (N == INTEGER24) {
            WriteInt24(&value, bytes);
        } else {
            const ElementType stored = Convert(value);
            std::memcpy(bytes, &stored, sizeof stored);
        }
    }
};

}  // namespace SL
