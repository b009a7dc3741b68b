/*
 * Searches a channel's samples for the largest magnitude, for zero crossings and for local peaks.
 * Key orders samples by magnitude, Level gives the normalised value that is stored, and Sign gives
 * the value whose change of sign marks a crossing. Positions are indices into the sample vector,
 * counted from 0. The searches step in 64-bit integers and narrow results through Saturated, so
 * positions near the int limits do not overflow.
 */
#include "sound/model/ChannelAnalysis.h"

#include "sound/model/ElementConversion.h"
#include "toolkit/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace SL {

namespace {

using std::int64_t;

int Saturated(int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Comparison key of a sample's magnitude: |x - Z| for integers, |x| for reals,
// the squared modulus for complex values and points.
template <BitDepthCode N>
double Key(const ElementTypeOf<N>& x) {
    if constexpr (element::IsInteger(N)) {
        return std::fabs(static_cast<double>(x) - element::CScale<N>::Z);
    } else if constexpr (element::IsReal(N)) {
        return std::fabs(static_cast<double>(x));
    } else if constexpr (element::IsComplex(N)) {
        // Squaring keeps the order without a square root, so a key may be compared only with keys
        // of the same code, not with a Level.
        return static_cast<double>(x.real()) * x.real() + static_cast<double>(x.imag()) * x.imag();
    } else {
        return x.x * x.x + x.y * x.y;
    }
}

// The level that a sample stands for.
template <BitDepthCode N>
double Level(const ElementTypeOf<N>& x) {
    if constexpr (element::IsInteger(N)) {
        using S = element::CScale<N>;
        // A sample farther from Z than M is gives more than 1: if Z were 128 and M 255, sample 0
        // would give 128/127.
        return std::fabs((static_cast<double>(x) - S::Z) / static_cast<double>(S::M - S::Z));
    } else if constexpr (element::IsReal(N)) {
        return std::fabs(static_cast<double>(x));
    } else if constexpr (element::IsComplex(N)) {
        return std::hypot(static_cast<double>(x.real()), static_cast<double>(x.imag()));
    } else {
        return std::hypot(x.x, x.y);
    }
}

// The value whose sign a zero crossing changes.
template <BitDepthCode N>
double Sign(const ElementTypeOf<N>& x) {
    if constexpr (element::IsInteger(N)) {
        return static_cast<double>(x) - element::CScale<N>::Z;
    } else if constexpr (element::IsReal(N)) {
        return static_cast<double>(x);
    } else if constexpr (N == COMPLEX32) {
        // The phase is positive above the real axis and negative below it. The origin is answered
        // first because atan2 gives pi or -pi for it when the real part is a negative zero.
        if (x.real() == 0.0f && x.imag() == 0.0f)
            return 0.0;
        return static_cast<float>(std::atan2(x.imag(), x.real()));
    } else if constexpr (N == COMPLEX64) {
        if (x.real() == 0.0 && x.imag() == 0.0)
            return 0.0;
        return std::atan2(x.imag(), x.real());
    } else {
        if (x.x == 0.0 && x.y == 0.0)
            return 0.0;
        return std::atan2(x.y, x.x);
    }
}

}  // namespace

// FindZeroCrossing moves one step before it looks, so the backward search begins at p + 1 and the
// forward one at p - 1, and both can see the pairs around p. A tie goes to the forward result: p =
// 100 with 97 and 103 gives 103.
int IChannelUtility::NearestZeroCrossing(int position) const {
    const int64_t p = position;
    const int64_t b = FindZeroCrossing(Saturated(p + 2), -1);
    const int64_t c = FindZeroCrossing(Saturated(p - 2), +1);
    return (p - b < c - p) ? static_cast<int>(b) : static_cast<int>(c);
}

// The offsets of 2 work as in NearestZeroCrossing, so either search can find a peak at p itself.
int IChannelUtility::NearestPeak(int position, int window) const {
    const int64_t p = position;
    const int64_t b = FindPeak(Saturated(p + 2), -1, window);
    const int64_t c = FindPeak(Saturated(p - 2), +1, window);
    return (p - b < c - p) ? static_cast<int>(b) : static_cast<int>(c);
}

template <BitDepthCode N>
void CChannelUtility<N>::ComputePeakLevel() {
    const auto& v = static_cast<const std::vector<ElementTypeOf<N>>&>(*m_channel);
    if (v.empty()) {
        m_channel->SetLevel(0.0);
        return;
    }
    std::size_t best = 0;
    double bestKey = Key<N>(v[0]);
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double k = Key<N>(v[i]);
        if (k > bestKey) {
            bestKey = k;
            best = i;
        }
    }
    m_channel->SetLevel(Level<N>(v[best]));
}

template <BitDepthCode N>
int CChannelUtility<N>::IndexOfMaxAbs(const CLocationRange& range) const {
    const auto& v = static_cast<const std::vector<ElementTypeOf<N>>&>(*m_channel);
    const CLocationRange r =
        IntersectRanges(range, CLocationRange{0, static_cast<std::int32_t>(v.size())});
    // Nothing overlaps, so the caller gets its own start back, which may lie outside the samples.
    if (r.start == r.end)
        return range.start;
    int best = r.start;
    double bestKey = Key<N>(v[static_cast<std::size_t>(r.start)]);
    for (int i = r.start + 1; i < r.end; ++i) {
        const double k = Key<N>(v[static_cast<std::size_t>(i)]);
        if (k > bestKey) {
            bestKey = k;
            best = i;
        }
    }
    return best;
}

template <BitDepthCode N>
int CChannelUtility<N>::FindZeroCrossing(int position, int step) const {
    if (step == 0)
        return position;  // a search that never moves would never end
    const int64_t s = step > 0 ? 1 : -1;
    const auto& v = static_cast<const std::vector<ElementTypeOf<N>>&>(*m_channel);
    const int64_t length = static_cast<int64_t>(v.size());
    // The sample at position is not looked at: with position 10 and a forward step the first pair
    // tested is 11 and 12.
    int64_t i = static_cast<int64_t>(position) + s;
    if (i < 0 || i >= length)
        return Saturated(i);
    double prev = Sign<N>(v[static_cast<std::size_t>(i)]);
    i += s;
    while (i >= 0 && i < length) {
        const double cur = Sign<N>(v[static_cast<std::size_t>(i)]);
        // Reaching zero counts as a crossing but leaving it does not, so 3, 0, -2 is reported at
        // the 0.
        if ((prev < 0 && cur >= 0) || (prev > 0 && cur <= 0)) {
            // The sample nearer zero wins, and a tie goes to the one reached later: -1 followed by
            // 4 gives the index of -1.
            const int64_t before = i - s;
            return Key<N>(v[static_cast<std::size_t>(i)]) >
                           Key<N>(v[static_cast<std::size_t>(before)])
                       ? static_cast<int>(before)
                       : static_cast<int>(i);
        }
        prev = cur;
        i += s;
    }
    // No crossing was found: the result is -1 after a backward search and the sample count after a
    // forward one.
    return Saturated(i);
}

template <BitDepthCode N>
int CChannelUtility<N>::FindPeak(int position, int direction, int window) const {
    const auto& v = static_cast<const std::vector<ElementTypeOf<N>>&>(*m_channel);
    const int64_t length = static_cast<int64_t>(v.size());
    int64_t i = static_cast<int64_t>(position) + direction;
    // An empty channel always leaves here, so the clamp at the end never sees a length of 0.
    if (i < 0 || i >= length)
        return Saturated(i);
    // Half the window lies on each side, but at least one sample: a window of 10 gives 5, and 0
    // gives 1.
    const int64_t d = std::max<int64_t>(window / 2, 1);
    while (0 < i && i < length - 1) {
        const int64_t lo = std::max<int64_t>(0, i - d);
        const int64_t hi = std::min<int64_t>(length - 1, i + d);
        // f and l are the first and last positions of the largest key in the window; they differ
        // only when several samples share it.
        int64_t f = lo, l = lo;
        double best = Key<N>(v[static_cast<std::size_t>(lo)]);
        for (int64_t k = lo + 1; k <= hi; ++k) {
            const double m = Key<N>(v[static_cast<std::size_t>(k)]);
            if (m > best) {
                best = m;
                f = l = k;
            } else if (m == best) {
                l = k;
            }
        }
        int64_t next;
        // Going backward the centre is a peak when it is the last of the maxima, going forward
        // when it is the first. Otherwise the centre jumps to a maximum ahead, or far enough for
        // the new window to leave one out. Each next lies strictly in the search direction, so the
        // loop ends. Forward with d = 2, i = 5 and the only maximum at 4, next is 7, whose window
        // 5 to 9 no longer holds 4.
        if (direction == -1) {
            if (l == i)
                break;
            if (f >= i)
                next = f - d - 1;
            else if (l < i)
                next = l;
            else
                next = (l - f > d) ? f : l - d - 1;
        } else {
            if (f == i)
                break;
            if (l <= i)
                next = l + d + 1;
            else if (f > i)
                next = f;
            else
                next = (l - f > d) ? l : f + d + 1;
        }
        i = next;
    }
    // Reaching or passing either end gives the first or last sample, whether or not it is a peak.
    return GT::Clamp<int>(Saturated(i), 0, Saturated(length - 1));
}

#define KD_SL_INSTANTIATE_UTILITY(code) template class CChannelUtility<code>;
KD_SL_FOR_EACH_CODE(KD_SL_INSTANTIATE_UTILITY)
#undef KD_SL_INSTANTIATE_UTILITY

}  // namespace SL
