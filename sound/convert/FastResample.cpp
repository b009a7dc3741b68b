/*
 * Resamples runs of double samples with a 64-tap windowed sinc and stores the outputs in the
 * target sample format. For the guarded integer formats with a repeating phase, the first period
 * of outputs is computed in full and leaves one row of weights per phase. Later outputs take a
 * quick dot product with their phase's row and keep its code only if both ends of an error
 * interval round to that code; the others are interpolated in full. Formats or rates without a
 * usable period send their fractional positions to a batched exact kernel. The weight rows live in
 * the caller's scratch, so that object must not be used by two runs at once.
 */
#include "sound/convert/FastResample.h"

#include <cmath>
#include <cstdint>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KD_HAVE_SSE2_GUARD 1
#else
#define KD_HAVE_SSE2_GUARD 0
#endif

#include "sound/convert/ConvertKernelsAvx.h"
#include "sound/convert/SampleCopy.h"
#include "sound/convert/SincResampler.h"
#include "sound/streams/SampleConversion.h"
#include "sound/streams/SampleFormat.h"

namespace SL {

namespace {

constexpr int kTaps = 64;
// With 64 taps the offsets run from -31 to 32 around the centre, so a fractional output reads data
// from index - 31 to index + 32 and the source must be readable over that range.
constexpr int kFirstTap = -(kTaps / 2 - 1);

// Whole part of a rate that is a whole number, else -1.
long long WholeRate(double rate) {
    // The comparison is written as a negated conjunction so that a NaN, which fails both tests,
    // also ends in -1. The upper limit of 2^31 keeps the conversion exact: 44100.0 gives 44100,
    // while 44100.5 and 0.5 give -1.
    if (!(rate >= 1.0 && rate < 2147483648.0) || std::floor(rate) != rate) {
        return -1;
    }
    return static_cast<long long>(rate);
}

// Formats whose code may be taken from an approximate sum. For the others Resample forces the
// period to 0, which keeps them on the exact path.
template <BitDepthCode D>
constexpr bool kGuarded = D == INTEGER8 || D == INTEGER8S || D == INTEGER16 || D == INTEGER24;

// Rounding half away from zero of y, then saturation to [lo, hi]: the
// rounded value is the truncation of y -/+ 0.5 (the sum the rounding rule
// forms), which has the sign of y; for y = -0 it is 0 either way.
inline long long RoundAndSaturate(double y, long long lo, long long hi) {
    // Beyond +-1e15 the code is a bound whatever the rounding; the limits keep
    // the truncation within 64 bits (no NaN reaches here).
    y = y < -1e15 ? -1e15 : (y > 1e15 ? 1e15 : y);
    // Adding half with the sign of y and then truncating rounds ties away from zero: 2.5 becomes
    // 3.0 and gives 3, -2.5 becomes -3.0 and gives -3.
    const long long r = static_cast<long long>(y + std::copysign(0.5, y));
    return r < lo ? lo : (r > hi ? hi : r);
}

// DoubleToSample<D>(x) as a code, formed with the same products and sums.
template <BitDepthCode D>
long long GuardCodeOf(double x) {
    if constexpr (!kGuarded<D>) {
        return 0;
    } else if constexpr (D == INTEGER8) {
        using S = CIntegerSampleScale<D>;
        // This format is unsigned around ZERO, and its codes saturate at 1, not 0, at the low end.
        return RoundAndSaturate(static_cast<double>(S::ZERO) + S::SPAN * x, 1, S::FULL);
    } else {
        using S = CIntegerSampleScale<D>;
        // The subtraction is done in 64 bits before the conversion to double. The signed formats
        // saturate symmetrically, at -FULL and FULL.
        const double d = static_cast<double>(static_cast<std::int64_t>(S::FULL) - S::ZERO);
        return RoundAndSaturate(d * x + static_cast<double>(S::ZERO),
                                -static_cast<long long>(S::FULL), S::FULL);
    }
}

// The guarded formats that share the scale d * x + ZERO and the bounds -FULL and FULL, which is
// what the vector paths below compute. INTEGER8 scales by SPAN and has another low bound, so it
// takes the scalar loop.
template <BitDepthCode D>
constexpr bool kSignedGuarded = D == INTEGER8S || D == INTEGER16 || D == INTEGER24;

// The guard of outputs [0, count) of a chunk: same[g] is set where the codes
// of values[g] -/+ E agree, code[g] then being that code. Two outputs at a
// time for the signed formats, with the products and sums of GuardCodeOf:
// saturating the rounded sum before its truncation gives the same whole
// number (the bounds are whole), and within the bounds the truncation fits
// 32 bits.
template <BitDepthCode D>
void GuardChunk(const double* values, const double* drifts, int count, double boundRounding,
                double boundSlope, long long* codes, bool* same, kernels::CSimd level) {
    // g counts the outputs already done and is handed from one path to the next: the AVX kernel
    // returns how many it handled, the SSE2 loop goes on from there in pairs, and the scalar loop
    // takes what is left.
    int g = 0;
#if KD_HAVE_AVX_KERNELS
    if constexpr (kSignedGuarded<D>) {
        // The requested level alone is not enough: the processor's own best level is tested too,
        // so a caller asking for AVX on a machine without it falls through to the paths below.
        if (static_cast<int>(level) >= static_cast<int>(kernels::CSimd::AVX) &&
            static_cast<int>(kernels::BestSimd()) >= static_cast<int>(kernels::CSimd::AVX)) {
            using S = CIntegerSampleScale<D>;
            g = kernels::avx::GuardSigned(
                values, drifts, count, boundRounding, boundSlope,
                static_cast<double>(static_cast<std::int64_t>(S::FULL) - S::ZERO),
                static_cast<double>(S::ZERO), static_cast<double>(S::FULL), codes, same);
        }
    }
#else
    (void)level;
#endif
#if KD_HAVE_SSE2_GUARD
    if constexpr (kSignedGuarded<D>) {
        using S = CIntegerSampleScale<D>;
        const __m128d d =
            _mm_set1_pd(static_cast<double>(static_cast<std::int64_t>(S::FULL) - S::ZERO));
        const __m128d zero = _mm_set1_pd(static_cast<double>(S::ZERO));
        const __m128d rounding = _mm_set1_pd(boundRounding);
        const __m128d slope = _mm_set1_pd(boundSlope);
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d high = _mm_set1_pd(static_cast<double>(S::FULL));
        const __m128d low = _mm_set1_pd(-static_cast<double>(S::FULL));
        for (; level != kernels::CSimd::SCALAR && g + 2 <= count; g += 2) {
            const __m128d v = _mm_loadu_pd(values + g);
            // E is computed per output, as the fixed rounding part plus the slope times that
            // output's own drift; a is the low end of the interval and b the high end.
            const __m128d e = _mm_add_pd(rounding, _mm_mul_pd(slope, _mm_loadu_pd(drifts + g)));
            __m128d a = _mm_add_pd(_mm_mul_pd(d, _mm_sub_pd(v, e)), zero);
            __m128d b = _mm_add_pd(_mm_mul_pd(d, _mm_add_pd(v, e)), zero);
            // Taking the sign bit of the sum and joining it to 0.5 gives copysign(0.5, a) without
            // a branch, so this matches the scalar rounding, negative zero included.
            a = _mm_add_pd(a, _mm_or_pd(_mm_and_pd(a, sign), half));
            b = _mm_add_pd(b, _mm_or_pd(_mm_and_pd(b, sign), half));
            a = _mm_min_pd(_mm_max_pd(a, low), high);
            b = _mm_min_pd(_mm_max_pd(b, low), high);
            // The conversion leaves its two whole numbers in the low two lanes, hence only la[0]
            // and la[1] are read.
            const __m128i ca = _mm_cvttpd_epi32(a);
            const __m128i cb = _mm_cvttpd_epi32(b);
            alignas(16) std::int32_t la[4];
            alignas(16) std::int32_t lb[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(la), ca);
            _mm_store_si128(reinterpret_cast<__m128i*>(lb), cb);
            codes[g] = la[0];
            codes[g + 1] = la[1];
            same[g] = la[0] == lb[0];
            same[g + 1] = la[1] == lb[1];
        }
    }
#endif
    for (; g < count; ++g) {
        const double e = boundRounding + boundSlope * drifts[g];
        const long long a = GuardCodeOf<D>(values[g] - e);
        codes[g] = a;
        // Rounding is monotonic, so when both ends give one code, each value between them does
        // too. If the scaled value is 100.2 and the scaled E 0.1, the ends 100.1 and 100.3 both
        // give 100 and the code stands; at 100.45 the ends give 100 and 101, and the output must
        // be computed exactly.
        same[g] = a == GuardCodeOf<D>(values[g] + e);
    }
}

// Outputs per chunk: positions first, then the guarded dot products of the
// chunk in one kernel call, then the guard.
constexpr int kChunk = 128;

template <BitDepthCode D>
void Resample(const CResampleRun& run, CResampleScratch& scratch, unsigned char* out, int byteOrder,
              kernels::CSimd level) {
    using Element = ElementTypeOf<D>;
    constexpr int W = BytesPerElement(D);
    const CSampleEndianConverter<D> converter(byteOrder);
    const CSincInterpolator kernel(kTaps);
    const double* data = run.data;
    const CCursorStep step(run.ratio);
    int index = run.index;
    double fraction = run.fraction;

    // A period of 0 switches off the weight rows and the guard for the whole run.
    const int period = kGuarded<D> ? run.period : 0;
    double boundRounding = 0.0;
    double boundSlope = 0.0;
    double* weights = nullptr;
    double* anchors = nullptr;
    double* s = nullptr;
    double* h = nullptr;
    if (period > 0) {
        // Rows left from an earlier run need no clearing: outputs 0 to period - 1 visit each phase
        // once and overwrite its row and anchor before a later output reads them.
        scratch.weights.resize(static_cast<std::size_t>(period) * kTaps);
        scratch.anchors.resize(static_cast<std::size_t>(period));
        scratch.s.resize(kTaps);
        scratch.h.resize(kTaps);
        weights = scratch.weights.data();
        anchors = scratch.anchors.data();
        s = scratch.s.data();
        h = scratch.h.data();
        // sum |x_j| over any output's taps is at most 64 times the peak; the
        // factor 1.001 covers the rounding of v -/+ E itself.
        const double sumBound = kTaps * kernels::PeakMagnitude(level, data, run.size) * 1.001;
        // E has a part for the different rounding of the dot product and a part that grows with
        // the drift of the fraction, both in proportion to the largest possible sum. A peak of 1.0
        // gives a sumBound of 64.064.
        boundRounding = sumBound * kGuardRounding;
        boundSlope = sumBound * kGuardSlope;
    }

    Element samples[kChunk];
    double fractions[kChunk];
    int offsets[kChunk];
    int slots[kChunk];
    const double* rows[kChunk];
    double drifts[kChunk];
    double values[kChunk];
    long long codes[kChunk];
    bool same[kChunk];
    // Outputs computed exactly, several at once.
    int exactSlots[kChunk];
    // The exact arrays are packed by their own counter, and exactSlots leads each result back to
    // its place in the chunk, since outputs at whole positions lie in between. The guarded arrays
    // work alike through slots.
    const double* exactCentres[kChunk];
    double exactFractions[kChunk];
    double numerators[kChunk];
    double cosines[kChunk];
    double sines[kChunk];
    int phase = 0;
    for (int k0 = 0; k0 < run.count; k0 += kChunk) {
        // k0 moves in steps of 128, so the flag is looked at once every 4096 outputs, or 32
        // chunks. A cancelled run returns with the rest of out unwritten.
        if (run.cancel != nullptr && (k0 & 4095) == 0 &&
            run.cancel->load(std::memory_order_relaxed)) {
            return;
        }
        const int n = run.count - k0 < kChunk ? run.count - k0 : kChunk;
        int guarded = 0;
        int exact = 0;
        for (int i = 0; i < n; ++i) {
            const int k = k0 + i;
            const double* centre = data + index;
            // At a whole position the source sample is the output. The case must be taken out
            // first, because the sinc factors would divide by zero at tap 0.
            if (fraction == 0.0) {
                samples[i] = DoubleToSample<D>(centre[0]);
                if (period > 0 && k < period) {
                    // The kernel at a whole position is the unit impulse.
                    double* w = weights + static_cast<std::size_t>(phase) * kTaps;
                    for (int j = 0; j < kTaps; ++j) {
                        w[j] = 0.0;
                    }
                    // Index 31 is tap offset 0, so the row's dot product returns the centre
                    // sample. The row is needed although this output did not use it, since a later
                    // output of the same phase can have a small nonzero fraction.
                    w[-kFirstTap] = 1.0;
                    anchors[phase] = 0.0;
                }
            } else if (period == 0) {
                exactSlots[exact] = i;
                exactCentres[exact] = centre;
                exactFractions[exact] = fraction;
                ++exact;
            } else if (k < period) {
                // Outputs of the first period are exact themselves and fill their phase's row on
                // the way.
                SincFactors(kernel, fraction, s, h);
                samples[i] = DoubleToSample<D>(SincSum(centre, s, h));
                double* w = weights + static_cast<std::size_t>(phase) * kTaps;
                for (int j = 0; j < kTaps; ++j) {
                    // The row holds the finished weight, while SincSum multiplies the sample by s,
                    // then h, then halves. The two orders round differently, which is one reason
                    // why a dot product with the row needs the guard.
                    w[j] = s[j] * h[j] * 0.5;
                }
                anchors[phase] = fraction;
            } else {
                // The fraction is carried forward step by step, so rounding can move it away from
                // the value this phase had in the first period. The distance widens E, and beyond
                // the limit the row is not used at all. An anchor of 0.0 met by a fraction just
                // below 1 counts as a drift of nearly 1, although the positions are close.
                const double drift = std::fabs(fraction - anchors[phase]);
                if (drift <= kGuardMaxDrift) {
                    slots[guarded] = i;
                    offsets[guarded] = index + kFirstTap;
                    rows[guarded] = weights + static_cast<std::size_t>(phase) * kTaps;
                    drifts[guarded] = drift;
                    fractions[i] = fraction;
                    ++guarded;
                } else {
                    samples[i] = DoubleToSample<D>(kernel.Interpolate(centre, fraction));
                }
            }
            // The cursor and the phase move once per output whichever branch was taken; with a
            // nonzero period the phase therefore equals k modulo the period.
            step(index, fraction);
            if (++phase == period) {
                phase = 0;
            }
        }
        if (exact > 0) {
            // The values Interpolate takes from the sine and cosine functions,
            // formed as it forms them.
            for (int e = 0; e < exact; ++e) {
                const double x = exactFractions[e];
                numerators[e] = x < 0.5 ? std::sin(M_PI * x) : std::sin(M_PI * (1.0 - x));
                const double angle =
                    2.0 * M_PI * (static_cast<double>(kFirstTap) - x) / static_cast<double>(kTaps);
                cosines[e] = std::cos(angle);
                sines[e] = std::sin(angle);
            }
            kernels::SincMany(level, exactCentres, exactFractions, numerators, cosines, sines,
                              exact, kernel.cosineStep, kernel.sineStep, values);
            for (int e = 0; e < exact; ++e) {
                samples[exactSlots[e]] = DoubleToSample<D>(values[e]);
            }
        }
        if (guarded > 0) {
            // All rows stay valid here: weights is not resized within the run, and a row is not
            // written again after the first period, even when that period ended inside this chunk.
            kernels::Dot64Many(level, data, offsets, rows, guarded, values);
            GuardChunk<D>(values, drifts, guarded, boundRounding, boundSlope, codes, same, level);
            for (int g = 0; g < guarded; ++g) {
                const int i = slots[g];
                // Subtracting kFirstTap from the stored offset gives back the centre, so the
                // fallback interpolates at the very position the dot product approximated.
                samples[i] = same[g] ? static_cast<Element>(codes[g])
                                     : DoubleToSample<D>(kernel.Interpolate(
                                           data + offsets[g] - kFirstTap, fractions[i]));
            }
        }
        // By now each of the n slots has been filled by exactly one of the branches. The widening
        // to size_t keeps the byte offset of a long run from overflowing int.
        unsigned char* o = out + static_cast<std::size_t>(k0) * W;
        for (int i = 0; i < n; ++i, o += W) {
            converter.Store(samples[i], o);
        }
    }
}

}  // namespace

// After rt / gcd outputs the ideal source position has moved by a whole number of samples, so the
// fractions repeat. From 44100 to 48000 the gcd is 300, and 160 outputs span 147 source samples.
// Rates that are not whole, or a period above the limit, give 0, meaning no period.
int PhasePeriod(double sourceRate, double targetRate) {
    const long long rs = WholeRate(sourceRate);
    const long long rt = WholeRate(targetRate);
    if (rs < 0 || rt < 0) {
        return 0;
    }
    const long long q = rt / std::gcd(rs, rt);
    return q <= kMaxPhasePeriod ? static_cast<int>(q) : 0;
}

// Splits the kernel at position x into sinc factors s and window factors h, each array taking
// kernel.taps entries. x must lie strictly between 0 and 1, otherwise one t is zero. The window is
// left as 1 + cos, so the product still has to be halved, as SincSum does.
void SincFactors(const CSincInterpolator& kernel, double x, double* s, double* h) {
    // The operations of CSincInterpolator::Interpolate, in its order.
    const int taps = kernel.taps;
    const int half = taps / 2;
    const int first = -(half - 1);
    // Both forms equal sin(pi x), but near x = 1 the second keeps its precision because 1 - x is
    // small and exact. The sine at the other taps differs only in sign, so one value serves them
    // all with an alternating sign; with 64 taps the first, at -31, is positive.
    const double numerator = x < 0.5 ? std::sin(M_PI * x) : std::sin(M_PI * (1.0 - x));
    double sign = (half % 2 == 0) ? 1.0 : -1.0;
    const double angle = 2.0 * M_PI * (static_cast<double>(first) - x) / static_cast<double>(taps);
    double c = std::cos(angle);
    double sn = std::sin(angle);
    for (int j = first; j <= half; ++j) {
        const double t = static_cast<double>(j) - x;
        s[j - first] = sign * numerator / (M_PI * t);
        h[j - first] = 1.0 + c;
        // The window angle advances by a constant step per tap, so cosine and sine are rotated
        // rather than evaluated anew. Both new values must be formed before either old one is
        // replaced.
        const double nc = c * kernel.cosineStep - sn * kernel.sineStep;
        const double ns = sn * kernel.cosineStep + c * kernel.sineStep;
        c = nc;
        sn = ns;
        sign = -sign;
    }
}

// Sums from the lowest tap up, multiplying from left to right; another order could change the last
// bits. It reads 64 factors, so s and h must come from a 64-tap kernel.
double SincSum(const double* centre, const double* s, const double* h) {
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
        sum += centre[j + kFirstTap] * s[j] * h[j] / 2.0;
    }
    return sum;
}

// Turns the run-time format into a template argument, so the format tests within Resample are
// settled at compile time.
void ResampleToSamples(BitDepthCode target, const CResampleRun& run, CResampleScratch& scratch,
                       unsigned char* out, int byteOrder, kernels::CSimd level) {
    DispatchSampleFormat(target, [&](auto format) {
        Resample<decltype(format)::value>(run, scratch, out, byteOrder, level);
    });
}

// Gives 0 for a format without a guard, which can also be a genuine code; IsGuardedFormat tells
// the two apart.
long long GuardCode(BitDepthCode target, double x) {
    long long code = 0;
    DispatchSampleFormat(target, [&](auto format) {
        constexpr BitDepthCode D = decltype(format)::value;
        if constexpr (kGuarded<D>) {
            code = GuardCodeOf<D>(x);
        }
    });
    return code;
}

// For a format without a guard nothing is written, so codes and same keep what the caller had in
// them.
void GuardCodes(BitDepthCode target, const double* values, const double* drifts, int count,
                double boundRounding, double boundSlope, long long* codes, bool* same,
                kernels::CSimd level) {
    DispatchSampleFormat(target, [&](auto format) {
        constexpr BitDepthCode D = decltype(format)::value;
        if constexpr (kGuarded<D>) {
            GuardChunk<D>(values, drifts, count, boundRounding, boundSlope, codes, same, level);
        }
    });
}

bool IsGuardedFormat(BitDepthCode target) {
    bool guarded = false;
    DispatchSampleFormat(target, [&](auto format) { guarded = kGuarded<decltype(format)::value>; });
    return guarded;
}

}  // namespace SL
