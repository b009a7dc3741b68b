// Sample element conversion and interleaved input.
//
// One element of any sample format becomes an element of any other format
// by these rules only: integer sources are normalised by their zero level
// and full scale, integer targets are denormalised, rounded half away from
// zero and clipped symmetrically (NaN gives the full scale); FLOAT64 values
// beyond the float range are limited before they become FLOAT32; complex
// values convert part by part; scalar, complex and point kinds do not mix
// (such pairs give value-initialised elements).
//
// The element loops are instantiated for the 100 (target, source) pairs in
// one translation unit only (the deinterleaving matrix); include this
// header elsewhere only for the interleaved view.
#pragma once

#include "sound/model/Enumerations.h"
#include "toolkit/Endian.h"
#include "toolkit/Numbers.h"

#include <boost/iterator/iterator_facade.hpp>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace SL {

static_assert(GT::CEndianness::NATIVE == GT::CEndianness::LITTLE, "the host is little-endian");

namespace element {

// Zero level and full scale of the integer formats.
template <BitDepthCode N>
struct CScale;
template <>
struct CScale<INTEGER8S> {
    static constexpr std::int32_t Z = 0, M = 127;
};
template <>
struct CScale<INTEGER8> {
    static constexpr std::int32_t Z = 128, M = 255;
};
template <>
struct CScale<INTEGER16> {
    static constexpr std::int32_t Z = 0, M = 32767;
};
template <>
struct CScale<INTEGER24> {
    static constexpr std::int32_t Z = 0, M = 8388607;
};
template <>
struct CScale<INTEGER32> {
    static constexpr std::int32_t Z = 0, M = 2147483647;
};

constexpr bool IsInteger(BitDepthCode n) {
    return ((n >> 16) & 0xFF) == 1;
}
constexpr bool IsReal(BitDepthCode n) {
    return ((n >> 16) & 0xFF) == 2;
}
constexpr bool IsScalar(BitDepthCode n) {
    return IsInteger(n) || IsReal(n);
}
constexpr bool IsComplex(BitDepthCode n) {
    return ((n >> 16) & 0xFF) == 4;
}
constexpr bool IsPoint(BitDepthCode n) {
    return ((n >> 16) & 0xFF) == 8;
}

constexpr double kFloatMax = 3.4028234663852886e38;  // the largest float

// A double on its way to a float: limited to the float range, NaN to +max.
inline float LimitToFloat(double x) {
    if (std::isnan(x))
        return static_cast<float>(kFloatMax);
    if (x > kFloatMax)
        return static_cast<float>(kFloatMax);
    if (x < -kFloatMax)
        return static_cast<float>(-kFloatMax);
    return static_cast<float>(x);
}

inline std::uint16_t Load16(const unsigned char* p, bool swap) {
    std::uint16_t u;
    std::memcpy(&u, p, 2);
    return swap ? static_cast<std::uint16_t>((u >> 8) | (u << 8)) : u;
}
inline std::uint32_t Load32(const unsigned char* p, bool swap) {
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    return swap ? __builtin_bswap32(u) : u;
}
inline std::uint64_t Load64(const unsigned char* p, bool swap) {
    std::uint64_t u;
    std::memcpy(&u, p, 8);
    return swap ? __builtin_bswap64(u) : u;
}
inline float LoadFloat(const unsigned char* p, bool swap) {
    const std::uint32_t u = Load32(p, swap);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double LoadDouble(const unsigned char* p, bool swap) {
    const std::uint64_t u = Load64(p, swap);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// One raw element of format N, in the byte order of endian.
template <BitDepthCode N>
inline ElementTypeOf<N> Read(const unsigned char* p, int endianness) {
    const bool swap = endianness != GT::CEndianness::NATIVE;
    if constexpr (N == INTEGER8S) {
        return static_cast<signed char>(p[0]);
    } else if constexpr (N == INTEGER8) {
        return p[0];
    } else if constexpr (N == INTEGER16) {
        return static_cast<short>(Load16(p, swap));
    } else if constexpr (N == INTEGER24) {
        std::int32_t v;
        GT::CEndianed(endianness).ReadInt24(p, &v);
        return v;
    } else if constexpr (N == INTEGER32) {
        return static_cast<std::int32_t>(Load32(p, swap));
    } else if constexpr (N == FLOAT32) {
        return LoadFloat(p, swap);
    } else if constexpr (N == FLOAT64) {
        return LoadDouble(p, swap);
    } else if constexpr (N == COMPLEX32) {
        return std::complex<float>(LoadFloat(p, swap), LoadFloat(p + 4, swap));
    } else if constexpr (N == COMPLEX64) {
        return std::complex<double>(LoadDouble(p, swap), LoadDouble(p + 8, swap));
    } else {
        static_assert(N == POINT64, "unknown sample format");
        return GT::CPointT<double>(LoadDouble(p, swap), LoadDouble(p + 8, swap));
    }
}

// The normalised value of a scalar element.
template <BitDepthCode S>
inline double Normalise(const ElementTypeOf<S>& x) {
    if constexpr (IsInteger(S)) {
        return (static_cast<double>(x) - CScale<S>::Z) /
               static_cast<double>(CScale<S>::M - CScale<S>::Z);
    } else {
        return static_cast<double>(x);
    }
}

template <BitDepthCode D, BitDepthCode S>
inline ElementTypeOf<D> Convert(const ElementTypeOf<S>& x) {
    using Dst = ElementTypeOf<D>;
    if constexpr (IsScalar(D) && IsScalar(S)) {
        if constexpr (IsInteger(D)) {
            const double v = Normalise<S>(x);
            if constexpr (D == INTEGER8S) {
                return GT::Denormalize<signed char>(v, static_cast<signed char>(0),
                                                    static_cast<signed char>(127));
            } else if constexpr (D == INTEGER16) {
                return GT::Denormalize<short>(v, static_cast<short>(0), static_cast<short>(32767));
            } else {
                // INTEGER8 shares the 32-bit routine: [1, 255] fits an unsigned char.
                return static_cast<Dst>(
                    GT::Denormalize<std::int32_t>(v, CScale<D>::Z, CScale<D>::M));
            }
        } else if constexpr (D == FLOAT32) {
            if constexpr (S == FLOAT32) {
                return x;
            } else if constexpr (S == FLOAT64) {
                return LimitToFloat(x);
            } else {
                return static_cast<float>(Normalise<S>(x));
            }
        } else {
            return Normalise<S>(x);
        }
    } else if constexpr (IsComplex(D) && IsComplex(S)) {
        if constexpr (D == S) {
            return x;
        } else if constexpr (D == COMPLEX64) {
            return std::complex<double>(x.real(), x.imag());
        } else {
            return std::complex<float>(LimitToFloat(x.real()), LimitToFloat(x.imag()));
        }
    } else if constexpr (IsPoint(D) && IsPoint(S)) {
        return x;
    } else {
        return Dst();
    }
}

}  // namespace element

// A non-owning view over raw interleaved sample bytes of format N: frames
// of C elements of W bytes each, channel 0 first.
template <BitDepthCode N>
class CInterleavedBuffer : public GT::CEndianed {
public:
    using Element = ElementTypeOf<N>;
    static constexpr std::size_t W = static_cast<std::size_t>(BytesPerElement(N));

    struct CChannelRange {
        int first;
        int end;
    };

    class CIteratorBase : public GT::CEndianed {
    public:
        explicit CIteratorBase(int endianness) : GT::CEndianed(endianness) {}
    };

    // Visits channels [f, e) of frame 0, then of frame 1, and so on.
    class CInputIterator : public CIteratorBase,
                           public boost::iterator_facade<CInputIterator, Element,
                                                         boost::forward_traversal_tag, Element> {
    public:
        CInputIterator() : CIteratorBase(GT::CEndianness::NATIVE) {}
        CInputIterator(int endianness, const unsigned char* base, std::size_t position,
                       int channels, CChannelRange r)
            : CIteratorBase(endianness),
              m_first(r.first),
              m_last(r.end - 1),
              m_stride(static_cast<std::ptrdiff_t>(r.first + channels - r.end + 1) *
                       static_cast<std::ptrdiff_t>(W)),
              m_channel(r.first),
              m_base(base),
              m_position(position) {}

        std::size_t GetPosition() const { return m_position; }

    private:
        friend class boost::iterator_core_access;
        void increment() {
            if (m_channel < m_last) {
                m_position += W;
                ++m_channel;
            } else {
                m_position =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m_position) + m_stride);
                m_channel = m_first;
            }
        }
        bool equal(const CInputIterator& o) const { return m_position == o.m_position; }
        Element dereference() const {
            return element::Read<N>(m_base + m_position, this->m_endianness);
        }

        int m_first = 0;
        int m_last = 0;
        std::ptrdiff_t m_stride = 0;
        int m_channel = 0;
        // The position is an offset from the first byte, so the end iterator of
        // a channel range beyond 0 never forms an address past the buffer.
        const unsigned char* m_base = nullptr;
        std::size_t m_position = 0;
    };

    CInterleavedBuffer(int endianness, const unsigned char* first, const unsigned char* end,
                       int channels)
        : GT::CEndianed(endianness), m_first(first), m_end(end), m_channels(channels) {}

    CInputIterator Begin(CChannelRange r) const {
        return CInputIterator(GetEndianness(), m_first, static_cast<std::size_t>(r.first) * W,
                              m_channels, r);
    }
    // After the last whole frame: a partial frame at the end is never read.
    CInputIterator End(CChannelRange r) const {
        return CInputIterator(GetEndianness(), m_first,
                              WholeFrameBytes() + static_cast<std::size_t>(r.first) * W, m_channels,
                              r);
    }

    std::size_t GetFrameCount() const {
        if (m_channels <= 0 || m_end <= m_first)
            return 0;
        return (static_cast<std::size_t>(m_end - m_first) / W) /
               static_cast<std::size_t>(m_channels);
    }

private:
    std::size_t WholeFrameBytes() const {
        return GetFrameCount() * static_cast<std::size_t>(m_channels) * W;
    }

    const unsigned char* m_first;
    const unsigned char* m_end;
    int m_channels;
};

// Converts every source element from first to last into consecutive target
// elements; returns the target position after the last one written.
template <BitDepthCode D, BitDepthCode S>
ElementTypeOf<D>* ConvertElements(typename CInterleavedBuffer<S>::CInputIterator first,
                                  typename CInterleavedBuffer<S>::CInputIterator last,
                                  ElementTypeOf<D>* target) {
    using namespace element;
    constexpr bool sameKind = (IsScalar(D) && IsScalar(S)) || (IsComplex(D) && IsComplex(S)) ||
                              (IsPoint(D) && IsPoint(S));
    if constexpr (sameKind) {
        for (; first != last; ++first, ++target)
            *target = Convert<D, S>(*first);
    } else {
        // Kinds that do not mix: one value-initialised element per source
        // element, without reading the source.
        for (; first != last; ++first, ++target)
            *target = ElementTypeOf<D>();
    }
    return target;
}

}  // namespace SL
