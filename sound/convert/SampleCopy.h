// Copies between one channel of a sample buffer and consecutive doubles.
// Integer samples are normalised with their silence value z and full scale f:
// v reads as (v - z) / (f - z), and x writes as round(z + (f - z) x) clamped
// to [2z - f, f], so the most negative code of a signed format never comes
// back out. Float samples are taken as they are; a FLOAT32 target saturates
// at the largest finite float. The cursors convert byte order.
#pragma once

#include "sound/model/Enumerations.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleCursor.h"
#include "toolkit/Numbers.h"

namespace SL {

template <BitDepthCode N>
inline double SampleToDouble(ElementTypeOf<N> v) {
    if constexpr (N == FLOAT32 || N == FLOAT64) {
        return static_cast<double>(v);
    } else {
        using S = CIntegerSampleScale<N>;
        return (static_cast<double>(v) - static_cast<double>(S::ZERO)) / S::SPAN;
    }
}

template <BitDepthCode N>
inline ElementTypeOf<N> DoubleToSample(double x) {
    if constexpr (N == FLOAT64) {
        return x;
    } else if constexpr (N == FLOAT32) {
        constexpr double kMax = 3.4028234663852886e38;
        if (x > kMax) {
            x = kMax;
        } else if (x < -kMax) {
            x = -kMax;
        }
        return static_cast<float>(x);
    } else if constexpr (N == INTEGER8) {
        using S = CIntegerSampleScale<N>;
        return GT::RoundClamped<unsigned char>(static_cast<double>(S::ZERO) + S::SPAN * x, 1,
                                               S::FULL);
    } else {
        using S = CIntegerSampleScale<N>;
        return GT::Denormalize<ElementTypeOf<N>>(x, S::ZERO, S::FULL);
    }
}

// Reads [first, last) into out; returns one past the last double written.
template <BitDepthCode N>
double* CopyToDoubles(CSampleBufferInputIterator<N> first, CSampleBufferInputIterator<N> last,
                      double* out) {
    for (; first != last; ++first) {
        *out++ = SampleToDouble<N>(*first);
    }
    return out;
}

// Writes [first, last) through out; returns the cursor after the last sample.
template <BitDepthCode N>
CSampleBufferOutputIterator<N> CopyFromDoubles(const double* first, const double* last,
                                               CSampleBufferOutputIterator<N> out) {
    for (; first != last; ++first) {
        *out = DoubleToSample<N>(*first);
        ++out;
    }
    return out;
}

}  // namespace SL
