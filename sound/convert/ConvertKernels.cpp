/*
 * Runs the inner loops of a Fourier transform, FIR and sinc interpolation, 64-point dot products,
 * a peak search and bit reversal, each at the widest vector level that fits. The public functions
 * clamp the requested level through Usable to what Detect found once for the process, then pick an
 * AVX-512, AVX, SSE2 or plain form by level and by block size. Some vector forms handle only whole
 * blocks and return where they stopped, and the plain form finishes from there. Transforms work in
 * place on separate real and imaginary arrays, and one stage must be complete before the next
 * reads its results. Apart from the cached level the functions share no state, so the caller
 * supplies all tables and buffers.
 */
#include "sound/convert/ConvertKernels.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
// Where SSE2 is missing the macro stays undefined, which the #if tests below read as 0.
#define KD_HAVE_SSE2 1
#endif

#include "sound/convert/ConvertKernelsAvx.h"
#include "sound/convert/ConvertKernelsAvx512.h"

namespace SL {
namespace kernels {

namespace {

// The butterfly of one pair, as the plain transform computes it.
inline void Butterfly(double* re, double* im, std::size_t i, std::size_t k, double wr, double wi) {
    // Both points are read in full before either is written, since the results replace them in
    // place.
    const double xr = re[k];
    const double xi = im[k];
    const double tr = xr * wr - xi * wi;
    const double ti = xr * wi + xi * wr;
    const double ar = re[i];
    const double ai = im[i];
    re[k] = ar - tr;
    im[k] = ai - ti;
    re[i] = ar + tr;
    im[i] = ai + ti;
}

// The twiddle of offset j in a stage of half-length h, conjugated where asked:
// beyond the stored entries, the one of j - split turned by -90 degrees.
inline void StageTwiddle(const double* wr, const double* wi, std::size_t split, std::size_t j,
                         bool conjugate, double& cr, double& ci) {
    // Holds the imaginary part before the optional conjugation, so that one negation at the end
    // serves both the stored and the turned case.
    double i;
    if (j < split) {
        cr = wr[j];
        i = wi[j];
    } else {
        cr = wi[j - split];
        i = -wr[j - split];
    }
    ci = conjugate ? -i : i;
}

// One stage over n points: each group of 2 * h points pairs offset j of its first half with offset
// j of its second half, using twiddle j.
void FftStageScalar(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
                    const double* wi, bool conjugate) {
    // From kHalfTwiddlesFrom on, only the first h / 2 table entries are read and the rest are
    // derived; below it the table must hold all h entries.
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    // With n = 8 and h = 2 the groups start at 0 and 4.
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        for (std::size_t j = 0; j < h; ++j) {
            double cr, ci;
            StageTwiddle(wr, wi, split, j, conjugate, cr, ci);
            Butterfly(re, im, base + j, base + j + h, cr, ci);
        }
    }
}

#if KD_HAVE_SSE2
// Same stage as FftStageScalar, two offsets at a time. h must be even, and where the table is
// halved h / 2 must be even too, or a load of two twiddles would cross the split.
void FftStageSse2(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
                  const double* wi, bool conjugate) {
    // Negating the imaginary part flips its sign bit: exactly the conjugate.
    const __m128d flip = _mm_set1_pd(conjugate ? -0.0 : 0.0);
    // The turned twiddles' imaginary parts: the negated real parts, conjugated.
    const __m128d turned = _mm_set1_pd(conjugate ? 0.0 : -0.0);
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        // a is the first half of the group and b the second, h points further on.
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + h;
        double* bi = ai + h;
        for (std::size_t j = 0; j < h; j += 2) {
            // One choice serves both lanes, because j and j + 1 always lie on the same side of the
            // split.
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            // Past the split the two tables change roles: the real part comes from wi, and the
            // imaginary part from wr with its sign set by turned.
            const __m128d cr = _mm_loadu_pd((stored ? wr : wi) + t);
            const __m128d ci =
                _mm_xor_pd(_mm_loadu_pd((stored ? wi : wr) + t), stored ? flip : turned);
            const __m128d xr = _mm_loadu_pd(br + j);
            const __m128d xi = _mm_loadu_pd(bi + j);
            const __m128d tr = _mm_sub_pd(_mm_mul_pd(xr, cr), _mm_mul_pd(xi, ci));
            const __m128d ti = _mm_add_pd(_mm_mul_pd(xr, ci), _mm_mul_pd(xi, cr));
            const __m128d yr = _mm_loadu_pd(ar + j);
            const __m128d yi = _mm_loadu_pd(ai + j);
            // All four loads of this step are done by now, so overwriting the points in place is
            // harmless.
            _mm_storeu_pd(br + j, _mm_sub_pd(yr, tr));
            _mm_storeu_pd(bi + j, _mm_sub_pd(yi, ti));
            _mm_storeu_pd(ar + j, _mm_add_pd(yr, tr));
            _mm_storeu_pd(ai + j, _mm_add_pd(yi, ti));
        }
    }
}

// t = x w, in the plain operation order.
inline void Multiply(__m128d xr, __m128d xi, __m128d cr, __m128d ci, __m128d& tr, __m128d& ti) {
    tr = _mm_sub_pd(_mm_mul_pd(xr, cr), _mm_mul_pd(xi, ci));
    ti = _mm_add_pd(_mm_mul_pd(xr, ci), _mm_mul_pd(xi, cr));
}

// Does stage h and stage 2 * h in one pass, so that each point is loaded and stored once instead
// of twice. h must be even, and of the second stage's table only the first h entries are read.
void FftStagePairSse2(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                      const double* wi1, const double* wr2, const double* wi2, bool conjugate) {
    const __m128d flip = _mm_set1_pd(conjugate ? -0.0 : 0.0);
    const __m128d turned = _mm_set1_pd(conjugate ? 0.0 : -0.0);
    // The split concerns the first stage only; the second always takes its upper half by turning
    // entry j.
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    // Four points a, b, c, d at distance h: stage h pairs (a, b) and (c, d)
    // with twiddle j; stage 2h pairs (a, c) with j and (b, d) with j + h.
    for (std::size_t base = 0; base + 3 * h < n; base += 4 * h) {
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 2) {
            // Chosen for the first stage's twiddles alone, in the way FftStageSse2 does it.
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m128d c1r = _mm_loadu_pd((stored ? wr1 : wi1) + t);
            const __m128d c1i =
                _mm_xor_pd(_mm_loadu_pd((stored ? wi1 : wr1) + t), stored ? flip : turned);
            __m128d ar = _mm_loadu_pd(r0 + j), ai = _mm_loadu_pd(i0 + j);
            __m128d br = _mm_loadu_pd(r0 + j + h), bi = _mm_loadu_pd(i0 + j + h);
            __m128d cr = _mm_loadu_pd(r0 + j + 2 * h), ci = _mm_loadu_pd(i0 + j + 2 * h);
            __m128d dr = _mm_loadu_pd(r0 + j + 3 * h), di = _mm_loadu_pd(i0 + j + 3 * h);
            __m128d tr, ti;
            // Stage h on (a, b) and then (c, d), both with the same twiddle; the results stay in
            // registers for the second stage.
            Multiply(br, bi, c1r, c1i, tr, ti);
            br = _mm_sub_pd(ar, tr);
            bi = _mm_sub_pd(ai, ti);
            ar = _mm_add_pd(ar, tr);
            ai = _mm_add_pd(ai, ti);
            Multiply(dr, di, c1r, c1i, tr, ti);
            dr = _mm_sub_pd(cr, tr);
            di = _mm_sub_pd(ci, ti);
            cr = _mm_add_pd(cr, tr);
            ci = _mm_add_pd(ci, ti);
            // Stage 2 * h on (a, c). The flip applies the same conjugation as in the first stage.
            const __m128d c2r = _mm_loadu_pd(wr2 + j);
            const __m128d c2i = _mm_xor_pd(_mm_loadu_pd(wi2 + j), flip);
            Multiply(cr, ci, c2r, c2i, tr, ti);
            _mm_storeu_pd(r0 + j + 2 * h, _mm_sub_pd(ar, tr));
            _mm_storeu_pd(i0 + j + 2 * h, _mm_sub_pd(ai, ti));
            _mm_storeu_pd(r0 + j, _mm_add_pd(ar, tr));
            _mm_storeu_pd(i0 + j, _mm_add_pd(ai, ti));
            // Offset j + h of stage 2 * h is a quarter of a full turn beyond offset j, so its
            // twiddle is entry j turned by -90 degrees: real part wi2, imaginary part -wr2, or
            // +wr2 when conjugated.
            const __m128d c3r = _mm_loadu_pd(wi2 + j);
            const __m128d c3i = _mm_xor_pd(_mm_loadu_pd(wr2 + j), turned);
            Multiply(dr, di, c3r, c3i, tr, ti);
            _mm_storeu_pd(r0 + j + 3 * h, _mm_sub_pd(br, tr));
            _mm_storeu_pd(i0 + j + 3 * h, _mm_sub_pd(bi, ti));
            _mm_storeu_pd(r0 + j + h, _mm_add_pd(br, tr));
            _mm_storeu_pd(i0 + j + h, _mm_add_pd(bi, ti));
        }
    }
}

// x becomes y - x w and y becomes y + x w in each lane. The product is formed first because it
// needs both parts of x, and x is written before y because it needs the old y.
inline void Butterfly2(__m128d& yr, __m128d& yi, __m128d& xr, __m128d& xi, __m128d wr, __m128d wi) {
    __m128d tr, ti;
    Multiply(xr, xi, wr, wi, tr, ti);
    xr = _mm_sub_pd(yr, tr);
    xi = _mm_sub_pd(yi, ti);
    yr = _mm_add_pd(yr, tr);
    yi = _mm_add_pd(yi, ti);
}

// Two groups per step, transposed into registers so that each vector holds
// the same point of both groups; returns the first point left for the plain
// form.
std::size_t FftFirstTwoStagesSse2(double* re, double* im, std::size_t n, double w0r, double w0i,
                                  double w1r, double w1i) {
    // The second stage has only two different twiddles, w0 for offset 0 and w1 for offset 1, and
    // the first stage uses w0 throughout.
    const __m128d c0r = _mm_set1_pd(w0r), c0i = _mm_set1_pd(w0i);
    const __m128d c1r = _mm_set1_pd(w1r), c1i = _mm_set1_pd(w1i);
    std::size_t g = 0;
    // With n = 12 this runs once and returns 8, leaving the last group of four to the plain form.
    for (; g + 8 <= n; g += 8) {
        // Group one at g, group two at g + 4.
        const __m128d r0 = _mm_loadu_pd(re + g), r1 = _mm_loadu_pd(re + g + 2);
        const __m128d r2 = _mm_loadu_pd(re + g + 4), r3 = _mm_loadu_pd(re + g + 6);
        const __m128d i0 = _mm_loadu_pd(im + g), i1 = _mm_loadu_pd(im + g + 2);
        const __m128d i2 = _mm_loadu_pd(im + g + 4), i3 = _mm_loadu_pd(im + g + 6);
        // r0 holds points a and b of group one and r2 those of group two; the low halves together
        // give both a, the high halves both b.
        __m128d ar = _mm_unpacklo_pd(r0, r2), br = _mm_unpackhi_pd(r0, r2);
        __m128d cr = _mm_unpacklo_pd(r1, r3), dr = _mm_unpackhi_pd(r1, r3);
        __m128d ai = _mm_unpacklo_pd(i0, i2), bi = _mm_unpackhi_pd(i0, i2);
        __m128d ci = _mm_unpacklo_pd(i1, i3), di = _mm_unpackhi_pd(i1, i3);
        // First stage on neighbours (a, b) and (c, d), then the second at distance two on (a, c)
        // and (b, d). The second pair of calls needs the results of the first.
        Butterfly2(ar, ai, br, bi, c0r, c0i);
        Butterfly2(cr, ci, dr, di, c0r, c0i);
        Butterfly2(ar, ai, cr, ci, c0r, c0i);
        Butterfly2(br, bi, dr, di, c1r, c1i);
        // Transposes back: the low lanes belong to the group at g, the high lanes to the one at g
        // + 4.
        _mm_storeu_pd(re + g, _mm_unpacklo_pd(ar, br));
        _mm_storeu_pd(re + g + 2, _mm_unpacklo_pd(cr, dr));
        _mm_storeu_pd(re + g + 4, _mm_unpackhi_pd(ar, br));
        _mm_storeu_pd(re + g + 6, _mm_unpackhi_pd(cr, dr));
        _mm_storeu_pd(im + g, _mm_unpacklo_pd(ai, bi));
        _mm_storeu_pd(im + g + 2, _mm_unpacklo_pd(ci, di));
        _mm_storeu_pd(im + g + 4, _mm_unpackhi_pd(ai, bi));
        _mm_storeu_pd(im + g + 6, _mm_unpackhi_pd(ci, di));
    }
    return g;
}

// Largest absolute value in x; an empty array gives 0.
double PeakSse2(const double* x, std::size_t n) {
    // Every bit but the sign bit is set, so the AND takes the absolute value without a branch.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    __m128d m0 = _mm_setzero_pd();
    __m128d m1 = _mm_setzero_pd();
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        m0 = _mm_max_pd(m0, _mm_and_pd(_mm_loadu_pd(x + k), magnitude));
        m1 = _mm_max_pd(m1, _mm_and_pd(_mm_loadu_pd(x + k + 2), magnitude));
    }
    m0 = _mm_max_pd(m0, m1);
    double lanes[2];
    _mm_storeu_pd(lanes, m0);
    double peak = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    // Takes the last one to three values when n is not a multiple of four.
    for (; k < n; ++k) {
        const double a = std::fabs(x[k]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

// Both arrays must hold 64 readable values. Products are gathered in eight running sums, against
// four in Dot64Scalar, so rounding in the last bits can differ between the two.
double Dot64Sse2(const double* x, const double* w) {
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(),
            s3 = _mm_setzero_pd();
    for (int k = 0; k < 64; k += 8) {
        s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(x + k), _mm_loadu_pd(w + k)));
        s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(x + k + 2), _mm_loadu_pd(w + k + 2)));
        s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(x + k + 4), _mm_loadu_pd(w + k + 4)));
        s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(x + k + 6), _mm_loadu_pd(w + k + 6)));
    }
    // Folds the four vectors pairwise into two lanes, which are then added.
    const __m128d s = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
    double lanes[2];
    _mm_storeu_pd(lanes, s);
    return lanes[0] + lanes[1];
}

// Writes count outputs, each from taps consecutive inputs starting at its own index, so x must
// hold count + taps - 1 values.
void FirRunSse2(const double* x, const double* h, int taps, double* out, std::size_t count) {
    std::size_t k = 0;
    // Four outputs in two vectors of consecutive outputs: each lane keeps its
    // own sum in the plain order.
    for (; k + 4 <= count; k += 4) {
        __m128d s0 = _mm_setzero_pd();
        __m128d s1 = _mm_setzero_pd();
        for (int i = 0; i < taps; ++i) {
            // The coefficients run backwards against the inputs: with taps = 3, out[k] is h[2] *
            // x[k] + h[1] * x[k + 1] + h[0] * x[k + 2].
            const __m128d c = _mm_set1_pd(h[taps - 1 - i]);
            s0 = _mm_add_pd(s0, _mm_mul_pd(c, _mm_loadu_pd(x + k + i)));
            s1 = _mm_add_pd(s1, _mm_mul_pd(c, _mm_loadu_pd(x + k + 2 + i)));
        }
        _mm_storeu_pd(out + k, s0);
        _mm_storeu_pd(out + k + 2, s1);
    }
    // The last one to three outputs are summed one at a time, with the terms in the same order as
    // in the lanes.
    for (; k < count; ++k) {
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            sum += h[taps - 1 - i] * x[k + i];
        }
        out[k] = sum;
    }
}
#endif

// The butterfly on values held in registers: x becomes y - x w, y becomes y + x w.
inline void Butterfly2(double& yr, double& yi, double& xr, double& xi, double wr, double wi) {
    // The product needs both old parts of x, so it is complete before xr is replaced.
    const double tr = xr * wr - xi * wi;
    const double ti = xr * wi + xi * wr;
    xr = yr - tr;
    xi = yi - ti;
    yr = yr + tr;
    yi = yi + ti;
}

// Handles the groups of four from first on, where first is what a vector form returned, or 0 for
// the whole array. It must be a multiple of four, or the groups would be cut at the wrong points.
void FftFirstTwoStagesScalar(double* re, double* im, std::size_t n, double w0r, double w0i,
                             double w1r, double w1i, std::size_t first) {
    for (std::size_t g = first; g + 4 <= n; g += 4) {
        double ar = re[g], br = re[g + 1], cr = re[g + 2], dr = re[g + 3];
        double ai = im[g], bi = im[g + 1], ci = im[g + 2], di = im[g + 3];
        Butterfly2(ar, ai, br, bi, w0r, w0i);
        Butterfly2(cr, ci, dr, di, w0r, w0i);
        Butterfly2(ar, ai, cr, ci, w0r, w0i);
        Butterfly2(br, bi, dr, di, w1r, w1i);
        re[g] = ar;
        re[g + 1] = br;
        re[g + 2] = cr;
        re[g + 3] = dr;
        im[g] = ai;
        im[g + 1] = bi;
        im[g + 2] = ci;
        im[g + 3] = di;
    }
}

// Runs the two stages as separate passes over the whole array; the second pass reads what the
// first one wrote.
void FftStagePairScalar(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                        const double* wi1, const double* wr2, const double* wi2, bool conjugate) {
    FftStageScalar(re, im, n, h, wr1, wi1, conjugate);
    FftStageScalar(re, im, n, 2 * h, wr2, wi2, conjugate);
}

// The twiddle of group g in the bit-reversed stages: entry g / 2 of the
// table, turned by -90 degrees for odd g (exactly, as the table's second
// quarter is the first turned).
inline void ReversedTwiddle(const double* qr, const double* qi, std::size_t g, double& wr,
                            double& wi) {
    // Two neighbouring groups share one entry: g = 4 uses entry 2 as it stands, and g = 5 uses
    // (qi[2], -qr[2]).
    const double r = qr[g / 2];
    const double i = qi[g / 2];
    wr = (g & 1) != 0 ? i : r;
    wi = (g & 1) != 0 ? -r : i;
}

// Unlike FftStageScalar, one twiddle serves a whole group and changes with the group number. g0 is
// the number of the first group, so a caller can pass pointers to a later part of a larger array
// and still get the right twiddles.
void FftReversedStageScalar(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                            const double* qi, std::size_t g0) {
    for (std::size_t base = 0, g = g0; base + d < n; base += 2 * d, ++g) {
        double wr, wi;
        ReversedTwiddle(qr, qi, g, wr, wi);
        for (std::size_t j = 0; j < d; ++j) {
            Butterfly(re, im, base + j, base + j + d, wr, wi);
        }
    }
}

// Does the stage of distance d and then the one of distance d / 2 group by group, so d must be
// even.
void FftReversedStagePairScalar(double* re, double* im, std::size_t n, std::size_t d,
                                const double* qr, const double* qi, std::size_t g0) {
    const std::size_t h = d / 2;
    for (std::size_t base = 0, g = g0; base + 3 * h < n; base += 2 * d, ++g) {
        double w1r, w1i;
        ReversedTwiddle(qr, qi, g, w1r, w1i);
        // The halves are groups 2g and 2g + 1 of the next stage.
        const double w2r = qr[g], w2i = qi[g];
        // Group 2g + 1 is odd and shares entry g with group 2g, so its twiddle is that entry
        // turned by -90 degrees, just as ReversedTwiddle would give it.
        const double w3r = qi[g], w3i = -qr[g];
        for (std::size_t j = 0; j < h; ++j) {
            const std::size_t a = base + j;
            // The two butterflies at distance d come first, because the two at distance h take
            // their results. The four points are a, a + h, a + d and a + d + h.
            Butterfly(re, im, a, a + d, w1r, w1i);
            Butterfly(re, im, a + h, a + h + d, w1r, w1i);
            Butterfly(re, im, a, a + h, w2r, w2i);
            Butterfly(re, im, a + d, a + d + h, w3r, w3i);
        }
    }
}

#if KD_HAVE_SSE2
// Needs an even d, since each step takes two offsets of the group; the twiddle is looked up once
// per group and copied to both lanes.
void FftReversedStageSse2(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi, std::size_t g0) {
    for (std::size_t base = 0, g = g0; base + d < n; base += 2 * d, ++g) {
        double wr, wi;
        ReversedTwiddle(qr, qi, g, wr, wi);
        const __m128d cr = _mm_set1_pd(wr);
        const __m128d ci = _mm_set1_pd(wi);
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + d;
        double* bi = ai + d;
        for (std::size_t j = 0; j < d; j += 2) {
            __m128d yr = _mm_loadu_pd(ar + j), yi = _mm_loadu_pd(ai + j);
            __m128d xr = _mm_loadu_pd(br + j), xi = _mm_loadu_pd(bi + j);
            Butterfly2(yr, yi, xr, xi, cr, ci);
            _mm_storeu_pd(br + j, xr);
            _mm_storeu_pd(bi + j, xi);
            _mm_storeu_pd(ar + j, yr);
            _mm_storeu_pd(ai + j, yi);
        }
    }
}

// Needs d to be a multiple of four, so that h is even and whole vectors fit in each quarter of the
// group.
void FftReversedStagePairSse2(double* re, double* im, std::size_t n, std::size_t d,
                              const double* qr, const double* qi, std::size_t g0) {
    const std::size_t h = d / 2;
    for (std::size_t base = 0, g = g0; base + 3 * h < n; base += 2 * d, ++g) {
        double w1r, w1i;
        ReversedTwiddle(qr, qi, g, w1r, w1i);
        // All three twiddles depend on the group only, so they are set up outside the inner loop.
        const __m128d c1r = _mm_set1_pd(w1r), c1i = _mm_set1_pd(w1i);
        const __m128d c2r = _mm_set1_pd(qr[g]), c2i = _mm_set1_pd(qi[g]);
        const __m128d c3r = _mm_set1_pd(qi[g]), c3i = _mm_set1_pd(-qr[g]);
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 2) {
            __m128d ar = _mm_loadu_pd(r0 + j), ai = _mm_loadu_pd(i0 + j);
            __m128d br = _mm_loadu_pd(r0 + j + h), bi = _mm_loadu_pd(i0 + j + h);
            __m128d cr = _mm_loadu_pd(r0 + j + 2 * h), ci = _mm_loadu_pd(i0 + j + 2 * h);
            __m128d er = _mm_loadu_pd(r0 + j + 3 * h), ei = _mm_loadu_pd(i0 + j + 3 * h);
            // The quarters a, b, c, e lie h apart, so distance d pairs a with c and b with e, and
            // distance h then pairs a with b and c with e.
            Butterfly2(ar, ai, cr, ci, c1r, c1i);
            Butterfly2(br, bi, er, ei, c1r, c1i);
            Butterfly2(ar, ai, br, bi, c2r, c2i);
            Butterfly2(cr, ci, er, ei, c3r, c3i);
            _mm_storeu_pd(r0 + j, ar);
            _mm_storeu_pd(i0 + j, ai);
            _mm_storeu_pd(r0 + j + h, br);
            _mm_storeu_pd(i0 + j + h, bi);
            _mm_storeu_pd(r0 + j + 2 * h, cr);
            _mm_storeu_pd(i0 + j + 2 * h, ci);
            _mm_storeu_pd(r0 + j + 3 * h, er);
            _mm_storeu_pd(i0 + j + 3 * h, ei);
        }
    }
}

// The pair for d = 2, two groups of four points per step, transposed so that
// each vector holds the same point of both groups; returns the first point
// left for the plain form. g0 is even.
std::size_t FftReversedLastTwoSse2(double* re, double* im, std::size_t n, const double* qr,
                                   const double* qi, std::size_t g0) {
    // Flipping the sign bit negates, which gives the turned twiddles' imaginary parts.
    const __m128d flip = _mm_set1_pd(-0.0);
    std::size_t p = 0;
    for (; p + 8 <= n; p += 8) {
        // Each group spans four points, so p = 8 is two groups further on. Since g0 is even and
        // the step is two groups, g stays even.
        const std::size_t g = g0 + p / 4;
        const __m128d r0 = _mm_loadu_pd(re + p), r1 = _mm_loadu_pd(re + p + 2);
        const __m128d r2 = _mm_loadu_pd(re + p + 4), r3 = _mm_loadu_pd(re + p + 6);
        const __m128d i0 = _mm_loadu_pd(im + p), i1 = _mm_loadu_pd(im + p + 2);
        const __m128d i2 = _mm_loadu_pd(im + p + 4), i3 = _mm_loadu_pd(im + p + 6);
        // Gathers the same point of both groups in one vector; with d = 2 a group is too short to
        // fill vectors from neighbouring offsets.
        __m128d ar = _mm_unpacklo_pd(r0, r2), br = _mm_unpackhi_pd(r0, r2);
        __m128d cr = _mm_unpacklo_pd(r1, r3), er = _mm_unpackhi_pd(r1, r3);
        __m128d ai = _mm_unpacklo_pd(i0, i2), bi = _mm_unpackhi_pd(i0, i2);
        __m128d ci = _mm_unpacklo_pd(i1, i3), ei = _mm_unpackhi_pd(i1, i3);
        // Groups g (even) and g + 1: entry g / 2 and its turn.
        const double qgr = qr[g / 2], qgi = qi[g / 2];
        // _mm_set_pd takes the high lane first: the low lane gets (qgr, qgi) for group g, the high
        // lane (qgi, -qgr) for group g + 1. This holds only while g is even.
        const __m128d c1r = _mm_set_pd(qgi, qgr), c1i = _mm_set_pd(-qgr, qgi);
        // In the following stage the first halves of groups g and g + 1 are its groups 2g and 2g +
        // 2, whose twiddles are entries g and g + 1, so one load fills both lanes.
        const __m128d c2r = _mm_loadu_pd(qr + g), c2i = _mm_loadu_pd(qi + g);
        const __m128d c3r = c2i, c3i = _mm_xor_pd(c2r, flip);
        // Distance two first, on (a, c) and (b, e), then distance one on (a, b) and (c, e), which
        // needs those results.
        Butterfly2(ar, ai, cr, ci, c1r, c1i);
        Butterfly2(br, bi, er, ei, c1r, c1i);
        Butterfly2(ar, ai, br, bi, c2r, c2i);
        Butterfly2(cr, ci, er, ei, c3r, c3i);
        // Back to memory order: low lanes to the group at p, high lanes to the group at p + 4.
        _mm_storeu_pd(re + p, _mm_unpacklo_pd(ar, br));
        _mm_storeu_pd(re + p + 2, _mm_unpacklo_pd(cr, er));
        _mm_storeu_pd(re + p + 4, _mm_unpackhi_pd(ar, br));
        _mm_storeu_pd(re + p + 6, _mm_unpackhi_pd(cr, er));
        _mm_storeu_pd(im + p, _mm_unpacklo_pd(ai, bi));
        _mm_storeu_pd(im + p + 2, _mm_unpacklo_pd(ci, ei));
        _mm_storeu_pd(im + p + 4, _mm_unpackhi_pd(ai, bi));
        _mm_storeu_pd(im + p + 6, _mm_unpackhi_pd(ci, ei));
    }
    return p;
}
#endif

// A stage whose input is purely real: im is never read, only written, so it may hold anything on
// entry. Groups are counted from 0, so the arrays must start at the transform's first point.
void FftReversedRealStageScalar(double* re, double* im, std::size_t n, std::size_t d,
                                const double* qr, const double* qi) {
    for (std::size_t base = 0, g = 0; base + d < n; base += 2 * d, ++g) {
        double wr, wi;
        ReversedTwiddle(qr, qi, g, wr, wi);
        for (std::size_t j = 0; j < d; ++j) {
            // Zero stands in for the imaginary parts; the butterfly then yields full complex
            // results.
            double yr = re[base + j], yi = 0.0;
            double xr = re[base + j + d], xi = 0.0;
            Butterfly2(yr, yi, xr, xi, wr, wi);
            re[base + j] = yr;
            im[base + j] = yi;
            re[base + j + d] = xr;
            im[base + j + d] = xi;
        }
    }
}

// A stage of which only the real results are kept, each multiplied by scale in the same pass. im
// is left unchanged, so afterwards it no longer matches re.
void FftStageScaledRealScalar(double* re, const double* im, std::size_t n, std::size_t h,
                              const double* wr, const double* wi, bool conjugate, double scale) {
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        for (std::size_t j = 0; j < h; ++j) {
            double cr, ci;
            StageTwiddle(wr, wi, split, j, conjugate, cr, ci);
            const std::size_t i = base + j;
            // The real part of x times the twiddle. The imaginary part is not needed, and so im is
            // read only in the second half of each group.
            const double tr = re[i + h] * cr - im[i + h] * ci;
            const double ar = re[i];
            re[i + h] = (ar - tr) * scale;
            re[i] = (ar + tr) * scale;
        }
    }
}

// Starts from 0, so an empty array gives 0.
double PeakScalar(const double* x, std::size_t n) {
    double peak = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = std::fabs(x[k]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

// Four running sums over every fourth product, joined pairwise at the end; changing this grouping
// can change the rounding of the result.
double Dot64Scalar(const double* x, const double* w) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int k = 0; k < 64; k += 4) {
        s0 += x[k] * w[k];
        s1 += x[k + 1] * w[k + 1];
        s2 += x[k + 2] * w[k + 2];
        s3 += x[k + 3] * w[k + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

// Plain form of FirRunSse2, adding the terms in the same order; with taps = 0 every output is 0.
void FirRunScalar(const double* x, const double* h, int taps, double* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            sum += h[taps - 1 - i] * x[k + i];
        }
        out[k] = sum;
    }
}

// Interpolate's loop for one output, from its libm values.
double SincOne(const double* centre, double x, double numerator, double c, double s, double cosStep,
               double sinStep) {
    // The sign belongs to j = -31, the first term, and numerator, c and s must be the values for
    // that term as well.
    double sign = 1.0;
    double sum = 0.0;
    // Takes 64 points, from 31 before centre to 32 after it, all of which must be readable. x must
    // not equal an integer in that range, or t becomes zero and the division below has no usable
    // result.
    for (int j = -31; j <= 32; ++j) {
        const double t = static_cast<double>(j) - x;
        // sin(pi * t) only changes sign when t grows by one, so a single numerator with an
        // alternating sign replaces a sine call per term.
        const double sinc = sign * numerator / (M_PI * t);
        // (1 + c) / 2 is a raised-cosine weight between 0 and 1 that fades the sinc as the cosine
        // falls.
        sum += centre[j] * sinc * (1.0 + c) / 2.0;
        // Turns the window's angle on by one step with the angle-sum formulas. Both new values
        // need the old c and s, hence the two temporaries.
        const double nc = c * cosStep - s * sinStep;
        const double ns = s * cosStep + c * sinStep;
        c = nc;
        s = ns;
        sign = -sign;
    }
    return sum;
}

#if KD_HAVE_SSE2
// Two outputs per vector, two vectors at a time so that their running sums
// overlap; returns the first output left for the plain form.
int SincManySse2(const double* const* centres, const double* fractions, const double* numerators,
                 const double* cosines, const double* sines, int count, double cosStep,
                 double sinStep, double* out) {
    // The constants repeat SincOne's formula in vector form; the arrays are read in step, entry k
    // of each belonging to output k.
    const __m128d pi = _mm_set1_pd(M_PI);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d cs = _mm_set1_pd(cosStep);
    const __m128d ss = _mm_set1_pd(sinStep);
    const __m128d flip = _mm_set1_pd(-0.0);
    int k = 0;
    // Takes four outputs per round and leaves up to three; count = 6 returns 4.
    for (; k + 4 <= count; k += 4) {
        const double* p0 = centres[k];
        const double* p1 = centres[k + 1];
        const double* p2 = centres[k + 2];
        const double* p3 = centres[k + 3];
        const __m128d xa = _mm_loadu_pd(fractions + k), xb = _mm_loadu_pd(fractions + k + 2);
        // These copies also carry the alternating sign, so they change from term to term.
        __m128d na = _mm_loadu_pd(numerators + k), nb = _mm_loadu_pd(numerators + k + 2);
        __m128d ca = _mm_loadu_pd(cosines + k), cb = _mm_loadu_pd(cosines + k + 2);
        __m128d sa = _mm_loadu_pd(sines + k), sb = _mm_loadu_pd(sines + k + 2);
        __m128d suma = _mm_setzero_pd(), sumb = _mm_setzero_pd();
        for (int j = -31; j <= 32; ++j) {
            const __m128d jj = _mm_set1_pd(static_cast<double>(j));
            const __m128d ta = _mm_sub_pd(jj, xa), tb = _mm_sub_pd(jj, xb);
            const __m128d sinca = _mm_div_pd(na, _mm_mul_pd(pi, ta));
            const __m128d sincb = _mm_div_pd(nb, _mm_mul_pd(pi, tb));
            // The windows begin at unrelated addresses, so their points are loaded one by one. The
            // high lane comes first in the call, which puts p0 in the low lane beside
            // fractions[k].
            const __m128d va = _mm_set_pd(p1[j], p0[j]), vb = _mm_set_pd(p3[j], p2[j]);
            // Multiplies in SincOne's order; the final factor of one half is exactly its division
            // by two.
            suma = _mm_add_pd(
                suma, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(va, sinca), _mm_add_pd(one, ca)), half));
            sumb = _mm_add_pd(
                sumb, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(vb, sincb), _mm_add_pd(one, cb)), half));
            // As in SincOne, the new cosine and sine are both formed from the old pair before
            // either is replaced.
            const __m128d nca = _mm_sub_pd(_mm_mul_pd(ca, cs), _mm_mul_pd(sa, ss));
            const __m128d nsa = _mm_add_pd(_mm_mul_pd(sa, cs), _mm_mul_pd(ca, ss));
            const __m128d ncb = _mm_sub_pd(_mm_mul_pd(cb, cs), _mm_mul_pd(sb, ss));
            const __m128d nsb = _mm_add_pd(_mm_mul_pd(sb, cs), _mm_mul_pd(cb, ss));
            ca = nca;
            sa = nsa;
            cb = ncb;
            sb = nsb;
            // The sign alternates: sign * numerator is the numerator negated.
            na = _mm_xor_pd(na, flip);
            nb = _mm_xor_pd(nb, flip);
        }
        _mm_storeu_pd(out + k, suma);
        _mm_storeu_pd(out + k + 2, sumb);
    }
    return k;
}
#endif

// Finds the highest usable level, testing the widest first. KD_HAVE_AVX_KERNELS appears in
// ordinary conditions here, so it must have a value even when those kernels are not built.
CSimd Detect() {
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check includes the system's saving of the vector state.
    if (KD_HAVE_AVX_KERNELS && __builtin_cpu_supports("avx512f")) {
        return CSimd::AVX512;
    }
    if (KD_HAVE_AVX_KERNELS && __builtin_cpu_supports("avx")) {
        return CSimd::AVX;
    }
#endif
#if KD_HAVE_SSE2
    // No run-time check is made, because a build with __SSE2__ defined already assumes those
    // instructions everywhere.
    return CSimd::SSE2;
#else
    return CSimd::SCALAR;
#endif
}

// A level this build cannot run becomes the best one it can.
CSimd Usable(CSimd level) {
    // Compares the levels as numbers, so the enumerators must ascend from plain to widest. Asking
    // for AVX512 where SSE2 is the best gives SSE2, while a lower request is kept.
    const CSimd best = BestSimd();
    return static_cast<int>(level) > static_cast<int>(best) ? best : level;
}

}  // namespace

// The static is initialised on the first call, once even with several threads, and later calls
// return the stored level.
CSimd BestSimd() {
    static const CSimd best = Detect();
    return best;
}

// Number of doubles per vector at the level that would really run: a request for AVX512 on a
// processor with only AVX gives 4.
int LanesOf(CSimd level) {
    switch (Usable(level)) {
        case CSimd::AVX512:
            return 8;
        case CSimd::AVX:
            return 4;
        case CSimd::SSE2:
            return 2;
        default:
            return 1;
    }
}

// Picks the widest form whose vector fits into a half group. At level AVX512, h = 8 uses AVX-512,
// h = 4 AVX, h = 2 SSE2 and h = 1 the plain form.
void FftStage(CSimd level, double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level == CSimd::AVX512 && h >= 8) {
        avx512::FftStage(re, im, n, h, wr, wi, conjugate);
        return;
    }
    // The test is >= so that level AVX512 with h below 8 lands here too.
    if (level >= CSimd::AVX && h >= 4) {
        avx::FftStage(re, im, n, h, wr, wi, conjugate);
        return;
    }
#endif
#if KD_HAVE_SSE2
    // Also catches the AVX levels when h is 2, too short for their vectors.
    if (level != CSimd::SCALAR && h >= 2) {
        FftStageSse2(re, im, n, h, wr, wi, conjugate);
        return;
    }
#endif
    FftStageScalar(re, im, n, h, wr, wi, conjugate);
}

namespace {

// Reverses the lowest bits of v and drops the others: with bits = 4, 3 (0011) becomes 12 (1100).
// With bits = 0 the result is 0.
unsigned Reverse(unsigned v, int bits) {
    unsigned r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((v >> b) & 1u);
    }
    return r;
}

// The permutation of one array in tiles: with index i = (a, b, c), a and c
// of kTileBits bits each, reverse(i) = (reverse(c), reverse(b), reverse(a)).
// The points of middle part b form a tile of 16 rows of 16 neighbours, and
// they go to the tile of reverse(b), again in rows of neighbours; each pair of
// tiles is exchanged through a small buffer.
constexpr int kTileBits = 4;
// Rows and columns of a tile, 16 each.
constexpr std::size_t kTile = std::size_t(1) << kTileBits;

// Needs bits of at least 2 * kTileBits, or middle would be negative. With bits = 10, middle is 2
// and rowStride is 64: tiles 1 and 2 change places, while 0 and 3 are reversed within themselves.
void BitReverseTiled(double* x, int bits) {
    const int middle = bits - 2 * kTileBits;
    const std::size_t rowStride = std::size_t(1) << (bits - kTileBits);
    // The reversals of all 4-bit numbers, looked up for both a and c below.
    unsigned flip[kTile];
    for (unsigned k = 0; k < kTile; ++k) {
        flip[k] = Reverse(k, kTileBits);
    }
    // Both tiles are copied out in full before anything is written, since their new places are
    // each other's old ones. Each buffer takes 256 doubles of stack.
    double one[kTile * kTile];
    double two[kTile * kTile];
    for (unsigned b = 0; b < (1u << middle); ++b) {
        const unsigned b2 = Reverse(b, middle);
        // This pair was already exchanged when the smaller number came up; doing it again would
        // undo it. A tile with b2 == b goes on: both buffers then hold the same points and both
        // writes store the same values.
        if (b2 < b) {
            continue;
        }
        // The middle part sits just above the kTileBits bits of c, while a, scaled by rowStride,
        // supplies the topmost bits.
        const std::size_t base1 = std::size_t(b) << kTileBits;
        const std::size_t base2 = std::size_t(b2) << kTileBits;
        for (std::size_t a = 0; a < kTile; ++a) {
            for (std::size_t c = 0; c < kTile; ++c) {
                one[a * kTile + c] = x[a * rowStride + base1 + c];
                two[a * kTile + c] = x[a * rowStride + base2 + c];
            }
        }
        // Point (a, b, c) goes to (reverse(c), b2, reverse(a)), and back.
        for (std::size_t c = 0; c < kTile; ++c) {
            // Tile one goes to the rows of b2 and tile two to those of b, so the bases are crossed
            // on purpose.
            double* row1 = x + flip[c] * rowStride + base2;
            double* row2 = x + flip[c] * rowStride + base1;
            for (std::size_t a = 0; a < kTile; ++a) {
                // The old row number a, reversed, becomes the place within the new row, which
                // completes the reversal of the index.
                row1[flip[a]] = one[a * kTile + c];
                row2[flip[a]] = two[a * kTile + c];
            }
        }
    }
}

// Exchanges each pair once, when the larger index comes up: with n = 8, i = 3 finds r = 6 and
// waits, and i = 6 finds r = 3 and swaps. Index 0 maps to itself.
void BitReverseSmall(double* x, std::size_t n, int bits) {
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t r = Reverse(static_cast<unsigned>(i), bits);
        if (r < i) {
            const double t = x[i];
            x[i] = x[r];
            x[r] = t;
        }
    }
}

}  // namespace

// Reorders each array on its own; a null pointer for either one is skipped.
void BitReverse(double* re, double* im, std::size_t n) {
    int bits = 0;
    while ((std::size_t(1) << bits) < n) {
        ++bits;
    }
    // A length that is not a power of two, zero included, leaves the arrays unchanged. The limit
    // on bits keeps the indices within the unsigned arithmetic of Reverse and the tile loop.
    if ((std::size_t(1) << bits) != n || bits > 31) {
        return;
    }
    for (double* x : {re, im}) {
        if (x == nullptr) {
            continue;
        }
        // Tiles need four bits at each end of the index, so they start at n = 256.
        if (bits >= 2 * kTileBits) {
            BitReverseTiled(x, bits);
        } else {
            BitReverseSmall(x, n, bits);
        }
    }
}

// The vector form does as many whole blocks as it can and reports where it stopped; the plain form
// then starts at first, which stays 0 if no vector form ran.
void FftFirstTwoStages(CSimd level, double* re, double* im, std::size_t n, double w0r, double w0i,
                       double w1r, double w1i) {
    level = Usable(level);
    std::size_t first = 0;
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX) {
        first = avx::FftFirstTwoStages(re, im, n, w0r, w0i, w1r, w1i);
    }
#endif
#if KD_HAVE_SSE2
    // Tests for equality, because a level of AVX or above has already set first and must not run
    // this form over the same points.
    if (level == CSimd::SSE2) {
        first = FftFirstTwoStagesSse2(re, im, n, w0r, w0i, w1r, w1i);
    }
#endif
    FftFirstTwoStagesScalar(re, im, n, w0r, w0i, w1r, w1i, first);
}

// Two stages, h and 2 * h, in one call. The limits on h match those of FftStage, because here too
// the vectors run over h consecutive offsets.
void FftStagePair(CSimd level, double* re, double* im, std::size_t n, std::size_t h,
                  const double* wr1, const double* wi1, const double* wr2, const double* wi2,
                  bool conjugate) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level == CSimd::AVX512 && h >= 8) {
        avx512::FftStagePair(re, im, n, h, wr1, wi1, wr2, wi2, conjugate);
        return;
    }
    if (level >= CSimd::AVX && h >= 4) {
        avx::FftStagePair(re, im, n, h, wr1, wi1, wr2, wi2, conjugate);
        return;
    }
#endif
#if KD_HAVE_SSE2
    if (level != CSimd::SCALAR && h >= 2) {
        FftStagePairSse2(re, im, n, h, wr1, wi1, wr2, wi2, conjugate);
        return;
    }
#endif
    FftStagePairScalar(re, im, n, h, wr1, wi1, wr2, wi2, conjugate);
}

// The limits apply to d, the number of consecutive points that share a twiddle; d = 1 always takes
// the plain form.
void FftReversedStage(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                      const double* qr, const double* qi, std::size_t g0) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level == CSimd::AVX512 && d >= 8) {
        avx512::FftReversedStage(re, im, n, d, qr, qi, g0);
        return;
    }
    if (level >= CSimd::AVX && d >= 4) {
        avx::FftReversedStage(re, im, n, d, qr, qi, g0);
        return;
    }
#endif
#if KD_HAVE_SSE2
    if (level != CSimd::SCALAR && d >= 2) {
        FftReversedStageSse2(re, im, n, d, qr, qi, g0);
        return;
    }
#endif
    FftReversedStageScalar(re, im, n, d, qr, qi, g0);
}

// The inner loops cover d / 2 points, so each limit on d is twice the vector's lane count: 16, 8
// and 4. Only d = 2 has forms that return a stopping point and leave a rest.
void FftReversedStagePair(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                          const double* qr, const double* qi, std::size_t g0) {
    level = Usable(level);
    // Stays 0 when no form below applies, so that the plain form then does all the groups.
    std::size_t first = 0;
#if KD_HAVE_AVX_KERNELS
    if (level == CSimd::AVX512 && d >= 16) {
        avx512::FftReversedStagePair(re, im, n, d, qr, qi, g0);
        return;
    }
    if (level >= CSimd::AVX && d >= 8) {
        avx::FftReversedStagePair(re, im, n, d, qr, qi, g0);
        return;
    }
    // When g0 is not a multiple of four at these levels, no vector form runs for d = 2, since the
    // SSE2 one below asks for exactly its own level.
    if (level >= CSimd::AVX && d == 2 && g0 % 4 == 0) {
        first = avx::FftReversedLastTwo(re, im, n, qr, qi, g0);
    }
#endif
#if KD_HAVE_SSE2
    if (level != CSimd::SCALAR && d >= 4) {
        FftReversedStagePairSse2(re, im, n, d, qr, qi, g0);
        return;
    }
    // The form needs an even g0 for its pairing of groups g and g + 1. Each group spans 2 * d = 4
    // points, so a return of 8 moves the plain form on by two groups.
    if (level == CSimd::SSE2 && d == 2 && g0 % 2 == 0) {
        first = FftReversedLastTwoSse2(re, im, n, qr, qi, g0);
    }
#endif
    // The groups from `first` on.
    FftReversedStagePairScalar(re + first, im + first, n - first, d, qr, qi, g0 + first / (2 * d));
}

// There is no SSE2 form, so that level uses the plain one, as do the AVX levels when d is below 4.
void FftReversedRealStage(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                          const double* qr, const double* qi) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX && d >= 4) {
        avx::FftReversedRealStage(re, im, n, d, qr, qi);
        return;
    }
#endif
    FftReversedRealStageScalar(re, im, n, d, qr, qi);
}

// As with the real-input stage, only the AVX levels with h of at least 4 use vectors.
void FftStageScaledReal(CSimd level, double* re, const double* im, std::size_t n, std::size_t h,
                        const double* wr, const double* wi, bool conjugate, double scale) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX && h >= 4) {
        avx::FftStageScaledReal(re, im, n, h, wr, wi, conjugate, scale);
        return;
    }
#endif
    FftStageScaledRealScalar(re, im, n, h, wr, wi, conjugate, scale);
}

// The search covers the whole array at any level, with no rest for the caller.
double PeakMagnitude(CSimd level, const double* x, std::size_t n) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX) {
        return avx::Peak(x, n);
    }
#endif
#if KD_HAVE_SSE2
    if (level == CSimd::SSE2) {
        return PeakSse2(x, n);
    }
#endif
    return PeakScalar(x, n);
}

// Without AVX it returns 0 and leaves out untouched, so the caller has to be able to decode the
// frames itself.
std::size_t Decode24(CSimd level, const unsigned char* p, std::size_t frames, std::size_t stride,
                     std::size_t available, bool bigEndian, double span, double* out) {
#if KD_HAVE_AVX_KERNELS
    if (Usable(level) >= CSimd::AVX) {
        return avx::Decode24(p, frames, stride, available, bigEndian, span, out);
    }
#else
    (void)level, (void)p, (void)frames, (void)stride, (void)available, (void)bigEndian, (void)span,
        (void)out;
#endif
    return 0;
}

// The level can affect the last bits of the result, because the forms group their sums
// differently.
double Dot64(CSimd level, const double* x, const double* w) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX) {
        return avx::Dot64(x, w);
    }
#endif
#if KD_HAVE_SSE2
    if (level == CSimd::SSE2) {
        return Dot64Sse2(x, w);
    }
#endif
    return Dot64Scalar(x, w);
}

// One dot product per output: entry k uses the 64 values from x + offsets[k] and the 64 weights at
// weights[k]. Offsets may repeat or overlap, since x is only read.
void Dot64Many(CSimd level, const double* x, const int* offsets, const double* const* weights,
               int count, double* out) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level == CSimd::AVX512) {
        avx512::Dot64Many(x, offsets, weights, count, out);
        return;
    }
    if (level >= CSimd::AVX) {
        avx::Dot64Many(x, offsets, weights, count, out);
        return;
    }
#endif
    // Below AVX the outputs are computed singly, with the same Dot64 form that the level would
    // choose for one product.
    for (int k = 0; k < count; ++k) {
#if KD_HAVE_SSE2
        if (level == CSimd::SSE2) {
            out[k] = Dot64Sse2(x + offsets[k], weights[k]);
            continue;
        }
#endif
        out[k] = Dot64Scalar(x + offsets[k], weights[k]);
    }
}

// Interpolates count outputs. Numerators, cosines and sines hold each output's values for the
// first term, j = -31, while cosStep and sinStep are common to all.
void SincMany(CSimd level, const double* const* centres, const double* fractions,
              const double* numerators, const double* cosines, const double* sines, int count,
              double cosStep, double sinStep, double* out) {
    level = Usable(level);
    int first = 0;
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX) {
        first = avx::SincMany(centres, fractions, numerators, cosines, sines, count, cosStep,
                              sinStep, out);
    }
#endif
#if KD_HAVE_SSE2
    if (level == CSimd::SSE2) {
        first = SincManySse2(centres, fractions, numerators, cosines, sines, count, cosStep,
                             sinStep, out);
    }
#endif
    // Finishes the outputs that do not fill a vector block, or all of them at the plain level.
    for (int k = first; k < count; ++k) {
        out[k] = SincOne(centres[k], fractions[k], numerators[k], cosines[k], sines[k], cosStep,
                         sinStep);
    }
}

// Each form writes all count outputs itself, so nothing is left over after the call; x needs count
// + taps - 1 readable values.
void FirRun(CSimd level, const double* x, const double* h, int taps, double* out,
            std::size_t count) {
    level = Usable(level);
#if KD_HAVE_AVX_KERNELS
    if (level >= CSimd::AVX) {
        avx::FirRun(x, h, taps, out, count);
        return;
    }
#endif
#if KD_HAVE_SSE2
    if (level == CSimd::SSE2) {
        FirRunSse2(x, h, taps, out, count);
        return;
    }
#endif
    FirRunScalar(x, h, taps, out, count);
}

}  // namespace kernels
}  // namespace SL
