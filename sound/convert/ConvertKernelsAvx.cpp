// Compiled with -mavx (see CMakeLists.txt). Nothing here is inline or a
// template shared with other files: the linker could otherwise keep an AVX
// copy of it for the whole program.
#include "sound/convert/ConvertKernelsAvx.h"

#if KD_HAVE_AVX_KERNELS
#include <immintrin.h>

#include "sound/convert/ConvertKernels.h"

#ifndef M_PI
// Standard C++ does not promise M_PI, so it is supplied here for SincMany when no header has
// defined it.
#define M_PI 3.14159265358979323846
#endif

namespace SL {
namespace kernels {
namespace avx {

namespace {

// t = x w, in the plain operation order.
inline void Multiply(__m256d xr, __m256d xi, __m256d cr, __m256d ci, __m256d& tr, __m256d& ti) {
    // Each product is rounded before the sum or difference is taken, just as in scalar code; a
    // fused instruction would skip that rounding and could change the last bits.
    tr = _mm256_sub_pd(_mm256_mul_pd(xr, cr), _mm256_mul_pd(xi, ci));
    ti = _mm256_add_pd(_mm256_mul_pd(xr, ci), _mm256_mul_pd(xi, cr));
}

// Four independent butterflies in place: y becomes y + x w and x becomes y - x w. The product is
// formed first because x is overwritten, and x is written before y because both results need the
// old y.
inline void Butterfly2(__m256d& yr, __m256d& yi, __m256d& xr, __m256d& xi, __m256d wr, __m256d wi) {
    __m256d tr, ti;
    Multiply(xr, xi, wr, wi, tr, ti);
    xr = _mm256_sub_pd(yr, tr);
    xi = _mm256_sub_pd(yi, ti);
    yr = _mm256_add_pd(yr, tr);
    yi = _mm256_add_pd(yi, ti);
}

// The 4 x 4 transpose: vector k of the result holds element k of a, b, c, d.
inline void Transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
    // Unpacking works inside each 128-bit half, so t0 is (a0, b0, a2, b2) and t1 is (a1, b1, a3,
    // b3). Selector 0x20 then joins the low halves into (a0, b0, c0, d0), and 0x31 the high halves
    // into (a2, b2, c2, d2). A second call undoes the first, which is how the callers get back to
    // memory order.
    const __m256d t0 = _mm256_unpacklo_pd(a, b);
    const __m256d t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d);
    const __m256d t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

}  // namespace

// Returns how many leading points were done, a multiple of 16. The remaining n - result points are
// untouched and left to the caller; for n = 4 or 8 that is all of them.
std::size_t FftFirstTwoStages(double* re, double* im, std::size_t n, double w0r, double w0i,
                              double w1r, double w1i) {
    const __m256d c0r = _mm256_set1_pd(w0r), c0i = _mm256_set1_pd(w0i);
    const __m256d c1r = _mm256_set1_pd(w1r), c1i = _mm256_set1_pd(w1i);
    std::size_t g = 0;
    // Four groups per step: after the transpose, vector k holds point k of
    // each group.
    for (; g + 16 <= n; g += 16) {
        __m256d ar = _mm256_loadu_pd(re + g), br = _mm256_loadu_pd(re + g + 4);
        __m256d cr = _mm256_loadu_pd(re + g + 8), dr = _mm256_loadu_pd(re + g + 12);
        __m256d ai = _mm256_loadu_pd(im + g), bi = _mm256_loadu_pd(im + g + 4);
        __m256d ci = _mm256_loadu_pd(im + g + 8), di = _mm256_loadu_pd(im + g + 12);
        Transpose(ar, br, cr, dr);
        Transpose(ai, bi, ci, di);
        // Both stage-one pairings must come before the stage-two ones, which take their results as
        // input: a and c come from different stage-one butterflies, and so do b and d.
        Butterfly2(ar, ai, br, bi, c0r, c0i);
        Butterfly2(cr, ci, dr, di, c0r, c0i);
        Butterfly2(ar, ai, cr, ci, c0r, c0i);
        Butterfly2(br, bi, dr, di, c1r, c1i);
        Transpose(ar, br, cr, dr);
        Transpose(ai, bi, ci, di);
        _mm256_storeu_pd(re + g, ar);
        _mm256_storeu_pd(re + g + 4, br);
        _mm256_storeu_pd(re + g + 8, cr);
        _mm256_storeu_pd(re + g + 12, dr);
        _mm256_storeu_pd(im + g, ai);
        _mm256_storeu_pd(im + g + 4, bi);
        _mm256_storeu_pd(im + g + 8, ci);
        _mm256_storeu_pd(im + g + 12, di);
    }
    return g;
}

// Works on whole vectors of four offsets, so h must be a multiple of 4; with h = 2 a load would
// run past the half into its partner's points. The points need no alignment.
void FftStage(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate) {
    // XOR with -0.0 inverts only the sign bit and XOR with 0.0 changes nothing, so one instruction
    // in the loop serves both the plain and the conjugated transform.
    const __m256d flip = _mm256_set1_pd(conjugate ? -0.0 : 0.0);
    // The turned twiddles' imaginary parts: the negated real parts, conjugated.
    const __m256d turned = _mm256_set1_pd(conjugate ? 0.0 : -0.0);
    // With h = 8 the table holds all 8 twiddles and split is 8, so the turned case does not arise;
    // with h = 16 it holds 8, and offsets 8 to 15 are derived from entries 0 to 7.
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + h;
        double* bi = ai + h;
        for (std::size_t j = 0; j < h; j += 4) {
            // The split is a multiple of 4, as j is, so the four lanes of a vector fall on the
            // same side of it and one choice serves them all. For h = 16 and j = 12, t is 4 and
            // the lanes use (wi[4..7], -wr[4..7]), or (wi[4..7], wr[4..7]) when conjugated.
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m256d cr = _mm256_loadu_pd((stored ? wr : wi) + t);
            const __m256d ci =
                _mm256_xor_pd(_mm256_loadu_pd((stored ? wi : wr) + t), stored ? flip : turned);
            __m256d tr, ti;
            Multiply(_mm256_loadu_pd(br + j), _mm256_loadu_pd(bi + j), cr, ci, tr, ti);
            const __m256d yr = _mm256_loadu_pd(ar + j);
            const __m256d yi = _mm256_loadu_pd(ai + j);
            _mm256_storeu_pd(br + j, _mm256_sub_pd(yr, tr));
            _mm256_storeu_pd(bi + j, _mm256_sub_pd(yi, ti));
            _mm256_storeu_pd(ar + j, _mm256_add_pd(yr, tr));
            _mm256_storeu_pd(ai + j, _mm256_add_pd(yi, ti));
        }
    }
}

// Treats each group of 4h points as quarters a, b, c, d. Stage h pairs (a, b) and (c, d) with one
// twiddle, then stage 2h pairs (a, c) and (b, d). The intermediate values stay in registers, which
// saves a store and a reload of every point. h must be a multiple of 4 and n a multiple of 4h.
void FftStagePair(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                  const double* wi1, const double* wr2, const double* wi2, bool conjugate) {
    const __m256d flip = _mm256_set1_pd(conjugate ? -0.0 : 0.0);
    const __m256d turned = _mm256_set1_pd(conjugate ? 0.0 : -0.0);
    // This split concerns only the table of stage h. The table of stage 2h is read at offsets
    // below h, which it holds in either layout.
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    for (std::size_t base = 0; base + 3 * h < n; base += 4 * h) {
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 4) {
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m256d c1r = _mm256_loadu_pd((stored ? wr1 : wi1) + t);
            const __m256d c1i =
                _mm256_xor_pd(_mm256_loadu_pd((stored ? wi1 : wr1) + t), stored ? flip : turned);
            __m256d ar = _mm256_loadu_pd(r0 + j), ai = _mm256_loadu_pd(i0 + j);
            __m256d br = _mm256_loadu_pd(r0 + j + h), bi = _mm256_loadu_pd(i0 + j + h);
            __m256d cr = _mm256_loadu_pd(r0 + j + 2 * h), ci = _mm256_loadu_pd(i0 + j + 2 * h);
            __m256d dr = _mm256_loadu_pd(r0 + j + 3 * h), di = _mm256_loadu_pd(i0 + j + 3 * h);
            __m256d tr, ti;
            // The old a is needed for both results, so b takes the difference before a takes the
            // sum; the same holds for c and d below.
            Multiply(br, bi, c1r, c1i, tr, ti);
            br = _mm256_sub_pd(ar, tr);
            bi = _mm256_sub_pd(ai, ti);
            ar = _mm256_add_pd(ar, tr);
            ai = _mm256_add_pd(ai, ti);
            Multiply(dr, di, c1r, c1i, tr, ti);
            dr = _mm256_sub_pd(cr, tr);
            di = _mm256_sub_pd(ci, ti);
            cr = _mm256_add_pd(cr, tr);
            ci = _mm256_add_pd(ci, ti);
            // Offset j of stage 2h pairs a with c and takes its twiddle as stored, with the sign
            // flipped only for the conjugate.
            const __m256d c2r = _mm256_loadu_pd(wr2 + j);
            const __m256d c2i = _mm256_xor_pd(_mm256_loadu_pd(wi2 + j), flip);
            Multiply(cr, ci, c2r, c2i, tr, ti);
            _mm256_storeu_pd(r0 + j + 2 * h, _mm256_sub_pd(ar, tr));
            _mm256_storeu_pd(i0 + j + 2 * h, _mm256_sub_pd(ai, ti));
            _mm256_storeu_pd(r0 + j, _mm256_add_pd(ar, tr));
            _mm256_storeu_pd(i0 + j, _mm256_add_pd(ai, ti));
            // Offset j + h pairs b with d. Turning (wr, wi) by -90 degrees gives (wi, -wr), whose
            // conjugate is (wi, wr), hence the swapped tables and the opposite sign mask.
            const __m256d c3r = _mm256_loadu_pd(wi2 + j);
            const __m256d c3i = _mm256_xor_pd(_mm256_loadu_pd(wr2 + j), turned);
            Multiply(dr, di, c3r, c3i, tr, ti);
            _mm256_storeu_pd(r0 + j + 3 * h, _mm256_sub_pd(br, tr));
            _mm256_storeu_pd(i0 + j + 3 * h, _mm256_sub_pd(bi, ti));
            _mm256_storeu_pd(r0 + j + h, _mm256_add_pd(br, tr));
            _mm256_storeu_pd(i0 + j + h, _mm256_add_pd(bi, ti));
        }
    }
}

namespace {

// The twiddle of group g of the bit-reversed stages, broadcast.
inline void ReversedTwiddle(const double* qr, const double* qi, std::size_t g, __m256d& wr,
                            __m256d& wi) {
    // Neighbouring groups share an entry: group 4 takes (qr[2], qi[2]) and group 5 takes (qi[2],
    // -qr[2]).
    const double r = qr[g / 2];
    const double i = qi[g / 2];
    wr = _mm256_set1_pd((g & 1) != 0 ? i : r);
    wi = _mm256_set1_pd((g & 1) != 0 ? -r : i);
}

}  // namespace

// One twiddle serves a whole group, so it is broadcast once and the inner loop loads only points.
// d must be a multiple of 4. With g0 the caller can run a part of the array: re and im then point
// at group g0 and n counts the points of that part.
void FftReversedStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                      const double* qi, std::size_t g0) {
    // base and g must advance together, since the twiddle depends on the group's number and not on
    // the offset within it.
    for (std::size_t base = 0, g = g0; base + d < n; base += 2 * d, ++g) {
        __m256d cr, ci;
        ReversedTwiddle(qr, qi, g, cr, ci);
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + d;
        double* bi = ai + d;
        for (std::size_t j = 0; j < d; j += 4) {
            __m256d yr = _mm256_loadu_pd(ar + j), yi = _mm256_loadu_pd(ai + j);
            __m256d xr = _mm256_loadu_pd(br + j), xi = _mm256_loadu_pd(bi + j);
            Butterfly2(yr, yi, xr, xi, cr, ci);
            _mm256_storeu_pd(br + j, xr);
            _mm256_storeu_pd(bi + j, xi);
            _mm256_storeu_pd(ar + j, yr);
            _mm256_storeu_pd(ai + j, yi);
        }
    }
}

// The inner loop covers a quarter of the group in steps of four, so d must be a multiple of 8. The
// tables must reach entry g of the last group, twice as far as stage d alone would read.
void FftReversedStagePair(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi, std::size_t g0) {
    const std::size_t h = d / 2;
    // Four quarters a, b, c, e of each group: stage d pairs (a, c) and (b, e)
    // with the group's twiddle, stage d / 2 pairs (a, b) and (c, e) with
    // those of the two halves, groups 2g and 2g + 1 of that stage.
    for (std::size_t base = 0, g = g0; base + 3 * h < n; base += 2 * d, ++g) {
        __m256d c1r, c1i;
        ReversedTwiddle(qr, qi, g, c1r, c1i);
        // Halves 2g and 2g + 1 both divide down to entry g, the even one as stored and the odd one
        // turned. For g = 3, stage d uses entry 1 turned, and stage d / 2 uses entry 3 as stored
        // for (a, b) and turned for (c, e).
        const __m256d c2r = _mm256_set1_pd(qr[g]), c2i = _mm256_set1_pd(qi[g]);
        const __m256d c3r = _mm256_set1_pd(qi[g]), c3i = _mm256_set1_pd(-qr[g]);
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 4) {
            __m256d ar = _mm256_loadu_pd(r0 + j), ai = _mm256_loadu_pd(i0 + j);
            __m256d br = _mm256_loadu_pd(r0 + j + h), bi = _mm256_loadu_pd(i0 + j + h);
            __m256d cr = _mm256_loadu_pd(r0 + j + 2 * h), ci = _mm256_loadu_pd(i0 + j + 2 * h);
            __m256d er = _mm256_loadu_pd(r0 + j + 3 * h), ei = _mm256_loadu_pd(i0 + j + 3 * h);
            // The first two butterflies complete stage d for the four quarters; only then may the
            // next two combine the neighbours within each half.
            Butterfly2(ar, ai, cr, ci, c1r, c1i);
            Butterfly2(br, bi, er, ei, c1r, c1i);
            Butterfly2(ar, ai, br, bi, c2r, c2i);
            Butterfly2(cr, ci, er, ei, c3r, c3i);
            _mm256_storeu_pd(r0 + j, ar);
            _mm256_storeu_pd(i0 + j, ai);
            _mm256_storeu_pd(r0 + j + h, br);
            _mm256_storeu_pd(i0 + j + h, bi);
            _mm256_storeu_pd(r0 + j + 2 * h, cr);
            _mm256_storeu_pd(i0 + j + 2 * h, ci);
            _mm256_storeu_pd(r0 + j + 3 * h, er);
            _mm256_storeu_pd(i0 + j + 3 * h, ei);
        }
    }
}

// Does the stages d = 2 and d = 1, whose partners lie too close together for the plain vector
// loops. Returns the number of points done, a multiple of 16, and leaves the rest to the caller.
// g0 must be even, because lanes 0 and 1 are taken as an even group and the odd one after it,
// sharing one entry.
std::size_t FftReversedLastTwo(double* re, double* im, std::size_t n, const double* qr,
                               const double* qi, std::size_t g0) {
    const __m256d flip = _mm256_set1_pd(-0.0);
    // The sign of lanes 1 and 3.
    const __m256d odd = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    std::size_t p = 0;
    // Four groups of four points per step, transposed so that vector k holds
    // point k of each group and lane m the twiddles of group m.
    for (; p + 16 <= n; p += 16) {
        // Each group has four points, so p / 4 groups precede this one; g advances by 4 per step
        // and keeps the parity of g0.
        const std::size_t g = g0 + p / 4;
        __m256d ar = _mm256_loadu_pd(re + p), br = _mm256_loadu_pd(re + p + 4);
        __m256d cr = _mm256_loadu_pd(re + p + 8), er = _mm256_loadu_pd(re + p + 12);
        __m256d ai = _mm256_loadu_pd(im + p), bi = _mm256_loadu_pd(im + p + 4);
        __m256d ci = _mm256_loadu_pd(im + p + 8), ei = _mm256_loadu_pd(im + p + 12);
        Transpose(ar, br, cr, er);
        Transpose(ai, bi, ci, ei);
        // Groups g .. g + 3 take entries g / 2 and g / 2 + 1, each as it is
        // and turned: (r0, i0, r1, i1) and (i0, -r0, i1, -r1).
        const __m128d q0 = _mm_loadu_pd(qr + g / 2);
        const __m128d q1 = _mm_loadu_pd(qi + g / 2);
        // Both halves get the same pair, (r0, r1, r0, r1), because unpacking cannot move a value
        // from one 128-bit half to the other.
        const __m256d qr2 = _mm256_insertf128_pd(_mm256_castpd128_pd256(q0), q0, 1);
        const __m256d qi2 = _mm256_insertf128_pd(_mm256_castpd128_pd256(q1), q1, 1);
        // (r0, r0, r1, r1) and (i0, i0, i1, i1), lane pairs from one entry.
        const __m256d rr = _mm256_permute2f128_pd(_mm256_unpacklo_pd(qr2, qr2),
                                                  _mm256_unpackhi_pd(qr2, qr2), 0x20);
        const __m256d ii = _mm256_permute2f128_pd(_mm256_unpacklo_pd(qi2, qi2),
                                                  _mm256_unpackhi_pd(qi2, qi2), 0x20);
        // Mask 0xA takes lanes 1 and 3 from the second operand, giving (r0, i0, r1, i1). The
        // imaginary parts blend the other way to (i0, r0, i1, r1), and the sign mask makes that
        // (i0, -r0, i1, -r1).
        const __m256d c1r = _mm256_blend_pd(rr, ii, 0xA);
        const __m256d c1i = _mm256_xor_pd(_mm256_blend_pd(ii, rr, 0xA), odd);
        // In the last stage group g + m splits into halves that use entry g + m, so four
        // consecutive entries fill the lanes with no shuffling. The second half takes the same
        // entries turned.
        const __m256d c2r = _mm256_loadu_pd(qr + g), c2i = _mm256_loadu_pd(qi + g);
        const __m256d c3r = c2i, c3i = _mm256_xor_pd(c2r, flip);
        Butterfly2(ar, ai, cr, ci, c1r, c1i);
        Butterfly2(br, bi, er, ei, c1r, c1i);
        Butterfly2(ar, ai, br, bi, c2r, c2i);
        Butterfly2(cr, ci, er, ei, c3r, c3i);
        Transpose(ar, br, cr, er);
        Transpose(ai, bi, ci, ei);
        _mm256_storeu_pd(re + p, ar);
        _mm256_storeu_pd(re + p + 4, br);
        _mm256_storeu_pd(re + p + 8, cr);
        _mm256_storeu_pd(re + p + 12, er);
        _mm256_storeu_pd(im + p, ai);
        _mm256_storeu_pd(im + p + 4, bi);
        _mm256_storeu_pd(im + p + 8, ci);
        _mm256_storeu_pd(im + p + 12, ei);
    }
    return p;
}

// Since im is only written, it may hold anything on entry. d must be a multiple of 4, and the
// groups are numbered from 0, so re has to be the start of the array.
void FftReversedRealStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi) {
    const __m256d zero = _mm256_setzero_pd();
    for (std::size_t base = 0, g = 0; base + d < n; base += 2 * d, ++g) {
        __m256d cr, ci;
        ReversedTwiddle(qr, qi, g, cr, ci);
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + d;
        double* bi = ai + d;
        for (std::size_t j = 0; j < d; j += 4) {
            // Fresh zeros are needed for every vector, because Butterfly2 overwrites its arguments
            // with the results.
            __m256d yr = _mm256_loadu_pd(ar + j), yi = zero;
            __m256d xr = _mm256_loadu_pd(br + j), xi = zero;
            Butterfly2(yr, yi, xr, xi, cr, ci);
            _mm256_storeu_pd(br + j, xr);
            _mm256_storeu_pd(bi + j, xi);
            _mm256_storeu_pd(ar + j, yr);
            _mm256_storeu_pd(ai + j, yi);
        }
    }
}

// Finds the twiddles as FftStage does and needs h to be a multiple of 4 as well. The real output
// depends on the imaginary input, so im is still read, but it is left unchanged.
void FftStageScaledReal(double* re, const double* im, std::size_t n, std::size_t h,
                        const double* wr, const double* wi, bool conjugate, double scale) {
    const __m256d flip = _mm256_set1_pd(conjugate ? -0.0 : 0.0);
    const __m256d turned = _mm256_set1_pd(conjugate ? 0.0 : -0.0);
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    const __m256d s = _mm256_set1_pd(scale);
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        double* ar = re + base;
        const double* ai = im + base;
        double* br = ar + h;
        const double* bi = ai + h;
        for (std::size_t j = 0; j < h; j += 4) {
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m256d cr = _mm256_loadu_pd((stored ? wr : wi) + t);
            const __m256d ci =
                _mm256_xor_pd(_mm256_loadu_pd((stored ? wi : wr) + t), stored ? flip : turned);
            // The real part of x w, as Multiply forms it.
            const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(br + j), cr),
                                             _mm256_mul_pd(_mm256_loadu_pd(bi + j), ci));
            const __m256d yr = _mm256_loadu_pd(ar + j);
            // The scale is applied to the finished, already rounded sum. Folding it into the
            // twiddles or the inputs would round differently.
            _mm256_storeu_pd(br + j, _mm256_mul_pd(_mm256_sub_pd(yr, tr), s));
            _mm256_storeu_pd(ar + j, _mm256_mul_pd(_mm256_add_pd(yr, tr), s));
        }
    }
}

// Quantises both ends of the interval v - e to v + e, where e = boundRounding + boundSlope *
// drift, and reports whether they give the same code. Where same is set, the error bound cannot
// change the code; elsewhere codes holds the lower end's code, which is not settled. Returns how
// many values were done, a multiple of 4; the caller handles the rest.
int GuardSigned(const double* values, const double* drifts, int count, double boundRounding,
                double boundSlope, double scale, double zero, double full, long long* codes,
                bool* same) {
    const __m256d d = _mm256_set1_pd(scale);
    const __m256d z = _mm256_set1_pd(zero);
    const __m256d rounding = _mm256_set1_pd(boundRounding);
    const __m256d slope = _mm256_set1_pd(boundSlope);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d high = _mm256_set1_pd(full);
    const __m256d low = _mm256_set1_pd(-full);
    int g = 0;
    for (; g + 4 <= count; g += 4) {
        const __m256d v = _mm256_loadu_pd(values + g);
        const __m256d e =
            _mm256_add_pd(rounding, _mm256_mul_pd(slope, _mm256_loadu_pd(drifts + g)));
        // With scale 100, zero 0, v = 0.124 and e = 0.002, the ends become about 12.2 and 12.6,
        // which round to 12 and 13, so same is false and the stored code is 12.
        __m256d a = _mm256_add_pd(_mm256_mul_pd(d, _mm256_sub_pd(v, e)), z);
        __m256d b = _mm256_add_pd(_mm256_mul_pd(d, _mm256_add_pd(v, e)), z);
        // Adds 0.5 with the sign of the value, so the truncation below rounds halves away from
        // zero: 2.5 becomes 3 and -2.5 becomes -3.
        a = _mm256_add_pd(a, _mm256_or_pd(_mm256_and_pd(a, sign), half));
        b = _mm256_add_pd(b, _mm256_or_pd(_mm256_and_pd(b, sign), half));
        // The clamp must precede the conversion, which yields no usable number outside the 32-bit
        // range; full itself therefore has to fit in 32 bits.
        a = _mm256_min_pd(_mm256_max_pd(a, low), high);
        b = _mm256_min_pd(_mm256_max_pd(b, low), high);
        const __m128i ca = _mm256_cvttpd_epi32(a);
        const __m128i cb = _mm256_cvttpd_epi32(b);
        // The widening takes the two low lanes only, so the upper pair is moved down for the
        // second store. Each store fills two 64-bit codes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + g), _mm_cvtepi32_epi64(ca));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + g + 2),
                         _mm_cvtepi32_epi64(_mm_unpackhi_epi64(ca, ca)));
        // Bit m of the mask is set when lane m has equal codes, and is unpacked into the four
        // flags.
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(ca, cb)));
        same[g] = (equal & 1) != 0;
        same[g + 1] = (equal & 2) != 0;
        same[g + 2] = (equal & 4) != 0;
        same[g + 3] = (equal & 8) != 0;
    }
    return g;
}

double Peak(const double* x, std::size_t n) {
    // Clearing the sign bit gives the magnitude without a comparison.
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    __m256d m0 = _mm256_setzero_pd();
    __m256d m1 = _mm256_setzero_pd();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        m0 = _mm256_max_pd(m0, _mm256_and_pd(_mm256_loadu_pd(x + k), magnitude));
        m1 = _mm256_max_pd(m1, _mm256_and_pd(_mm256_loadu_pd(x + k + 4), magnitude));
    }
    // Taking a maximum rounds nothing, so the two accumulators, their lanes and the tail of up to
    // seven values can be combined in any order. Starting from zero gives 0 for n = 0.
    m0 = _mm256_max_pd(m0, m1);
    double lanes[4];
    _mm256_storeu_pd(lanes, m0);
    double peak = 0.0;
    for (double v : lanes) {
        peak = v > peak ? v : peak;
    }
    for (; k < n; ++k) {
        const double a = x[k] < 0.0 ? -x[k] : x[k];
        peak = a > peak ? a : peak;
    }
    return peak;
}

std::size_t Decode24(const unsigned char* p, std::size_t frames, std::size_t stride,
                     std::size_t available, bool bigEndian, double span, double* out) {
    // The second sample of a load ends at byte stride + 2, which must be at most 15, hence the
    // limit of 13.
    if (stride > 13) {
        return 0;
    }
    // Two samples of each 16-byte load into the top three bytes of two
    // 32-bit lanes; the arithmetic shift sign-extends them.
    alignas(16) signed char first[16];
    alignas(16) signed char second[16];
    for (int b = 0; b < 16; ++b) {
        // A shuffle index with its top bit set produces a zero byte. Positions left at -1 thus
        // clear the lowest byte of each lane, and the half that the other load fills.
        first[b] = -1;
        second[b] = -1;
    }
    for (int lane = 0; lane < 2; ++lane) {
        for (int b = 0; b < 3; ++b) {
            // Lane bytes 1 to 3 run from least to most significant, so big-endian samples are
            // picked in reverse. With stride 6, lane 1 takes bytes 8, 7, 6 when big-endian and 6,
            // 7, 8 otherwise.
            const int from = static_cast<int>(lane * stride) + (bigEndian ? 2 - b : b);
            first[4 * lane + 1 + b] = static_cast<signed char>(from);
            second[8 + 4 * lane + 1 + b] = static_cast<signed char>(from);
        }
    }
    const __m128i maskA = _mm_load_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i maskB = _mm_load_si128(reinterpret_cast<const __m128i*>(second));
    const __m256d divisor = _mm256_set1_pd(span);
    std::size_t f = 0;
    // The second load reaches furthest, 16 bytes from frame f + 2, so checking it covers both.
    // With stride 3 and 24 bytes for 8 frames, f = 0 needs 22 bytes and runs, while f = 4 would
    // need 34, so 4 is returned.
    for (; f + 4 <= frames && (f + 2) * stride + 16 <= available; f += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f * stride));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (f + 2) * stride));
        // The two shuffles fill different lanes, so OR merges them. Bytes FF FF FF form the lane
        // FFFFFF00, which the shift turns into -1.
        const __m128i v =
            _mm_srai_epi32(_mm_or_si128(_mm_shuffle_epi8(a, maskA), _mm_shuffle_epi8(b, maskB)), 8);
        _mm256_storeu_pd(out + f, _mm256_div_pd(_mm256_cvtepi32_pd(v), divisor));
    }
    return f;
}

namespace {

// The four lane sums of one output's 64 products.
inline __m256d DotLanes(const double* p, const double* w) {
    // The first 16 products start the four accumulators and three more rounds add the other 48.
    // Separate accumulators let the additions overlap instead of each waiting for the one before.
    // In the result, lane m holds the products whose index is m modulo 4.
    __m256d s0 = _mm256_mul_pd(_mm256_loadu_pd(p), _mm256_loadu_pd(w));
    __m256d s1 = _mm256_mul_pd(_mm256_loadu_pd(p + 4), _mm256_loadu_pd(w + 4));
    __m256d s2 = _mm256_mul_pd(_mm256_loadu_pd(p + 8), _mm256_loadu_pd(w + 8));
    __m256d s3 = _mm256_mul_pd(_mm256_loadu_pd(p + 12), _mm256_loadu_pd(w + 12));
    for (int j = 16; j < 64; j += 16) {
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(p + j), _mm256_loadu_pd(w + j)));
        s1 = _mm256_add_pd(s1,
                           _mm256_mul_pd(_mm256_loadu_pd(p + j + 4), _mm256_loadu_pd(w + j + 4)));
        s2 = _mm256_add_pd(s2,
                           _mm256_mul_pd(_mm256_loadu_pd(p + j + 8), _mm256_loadu_pd(w + j + 8)));
        s3 = _mm256_add_pd(s3,
                           _mm256_mul_pd(_mm256_loadu_pd(p + j + 12), _mm256_loadu_pd(w + j + 12)));
    }
    return _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
}

}  // namespace

double Dot64(const double* x, const double* w) {
    const __m256d s = DotLanes(x, w);
    // Adds the upper half to the lower, giving (s0 + s2, s1 + s3), and then those two.
    const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    double lanes[2];
    _mm_storeu_pd(lanes, half);
    return lanes[0] + lanes[1];
}

void Dot64Many(const double* x, const int* offsets, const double* const* weights, int count,
               double* out) {
    int k = 0;
    // Four outputs at a time, their lanes summed by a transposing tree: the
    // result vector holds the four sums in order.
    for (; k + 4 <= count; k += 4) {
        const __m256d a = DotLanes(x + offsets[k], weights[k]);
        const __m256d b = DotLanes(x + offsets[k + 1], weights[k + 1]);
        const __m256d c = DotLanes(x + offsets[k + 2], weights[k + 2]);
        const __m256d d = DotLanes(x + offsets[k + 3], weights[k + 3]);
        // (a0 + a1, b0 + b1, a2 + a3, b2 + b3), and the same of c and d.
        const __m256d ab = _mm256_hadd_pd(a, b);
        const __m256d cd = _mm256_hadd_pd(c, d);
        // low is (a0 + a1, b0 + b1, c0 + c1, d0 + d1) and high the same for lanes 2 and 3. Dot64
        // adds lanes 0 and 2 first, so an output's last bits may depend on whether it falls in a
        // batch of four or in the tail.
        const __m256d low = _mm256_permute2f128_pd(ab, cd, 0x20);
        const __m256d high = _mm256_permute2f128_pd(ab, cd, 0x31);
        _mm256_storeu_pd(out + k, _mm256_add_pd(low, high));
    }
    for (; k < count; ++k) {
        out[k] = Dot64(x + offsets[k], weights[k]);
    }
}

// Returns how many outputs were done, a multiple of 8, leaving the rest to the caller. Each centre
// pointer must be readable from index -31 to 32. A fraction of 0 would make the divisor zero at
// tap 0.
int SincMany(const double* const* centres, const double* fractions, const double* numerators,
             const double* cosines, const double* sines, int count, double cosStep, double sinStep,
             double* out) {
    const __m256d pi = _mm256_set1_pd(M_PI);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d cs = _mm256_set1_pd(cosStep);
    const __m256d ss = _mm256_set1_pd(sinStep);
    const __m256d flip = _mm256_set1_pd(-0.0);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const double* const* p = centres + k;
        const __m256d xa = _mm256_loadu_pd(fractions + k), xb = _mm256_loadu_pd(fractions + k + 4);
        __m256d na = _mm256_loadu_pd(numerators + k), nb = _mm256_loadu_pd(numerators + k + 4);
        __m256d ca = _mm256_loadu_pd(cosines + k), cb = _mm256_loadu_pd(cosines + k + 4);
        __m256d sa = _mm256_loadu_pd(sines + k), sb = _mm256_loadu_pd(sines + k + 4);
        __m256d suma = _mm256_setzero_pd(), sumb = _mm256_setzero_pd();
        for (int j = -31; j <= 32; ++j) {
            const __m256d jj = _mm256_set1_pd(static_cast<double>(j));
            const __m256d ta = _mm256_sub_pd(jj, xa), tb = _mm256_sub_pd(jj, xb);
            // The sine of pi (j - x) differs between taps only in sign, so one sine per output
            // serves all 64. For x = 0.25 it is about 0.7071 at j = -31 and -0.7071 at j = -30.
            const __m256d sinca = _mm256_div_pd(na, _mm256_mul_pd(pi, ta));
            const __m256d sincb = _mm256_div_pd(nb, _mm256_mul_pd(pi, tb));
            const __m256d va = _mm256_set_pd(p[3][j], p[2][j], p[1][j], p[0][j]);
            const __m256d vb = _mm256_set_pd(p[7][j], p[6][j], p[5][j], p[4][j]);
            // Sample times sinc, times 1 + cosine, times one half: the raised-cosine window is
            // applied in this order because regrouping the factors would round differently.
            suma = _mm256_add_pd(
                suma, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(va, sinca), _mm256_add_pd(one, ca)),
                                    half));
            sumb = _mm256_add_pd(
                sumb, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(vb, sincb), _mm256_add_pd(one, cb)),
                                    half));
            // Turns the window angle by one tap with the angle-addition formulas, avoiding a
            // cosine call per tap. Both new values need the old pair, hence the temporaries.
            const __m256d nca = _mm256_sub_pd(_mm256_mul_pd(ca, cs), _mm256_mul_pd(sa, ss));
            const __m256d nsa = _mm256_add_pd(_mm256_mul_pd(sa, cs), _mm256_mul_pd(ca, ss));
            const __m256d ncb = _mm256_sub_pd(_mm256_mul_pd(cb, cs), _mm256_mul_pd(sb, ss));
            const __m256d nsb = _mm256_add_pd(_mm256_mul_pd(sb, cs), _mm256_mul_pd(cb, ss));
            ca = nca;
            sa = nsa;
            cb = ncb;
            sb = nsb;
            // Alternates the numerator's sign for the next tap.
            na = _mm256_xor_pd(na, flip);
            nb = _mm256_xor_pd(nb, flip);
        }
        _mm256_storeu_pd(out + k, suma);
        _mm256_storeu_pd(out + k + 4, sumb);
    }
    return k;
}

// Each lane accumulates its own output, so the additions of one output keep their scalar order.
// For taps = 3, out[0] is h[2] x[0] + h[1] x[1] + h[0] x[2]. x must hold count + taps - 1 values.
void FirRun(const double* x, const double* h, int taps, double* out, std::size_t count) {
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = _mm256_setzero_pd();
        for (int i = 0; i < taps; ++i) {
            const __m256d c = _mm256_set1_pd(h[taps - 1 - i]);
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(c, _mm256_loadu_pd(x + k + i)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(c, _mm256_loadu_pd(x + k + 4 + i)));
        }
        _mm256_storeu_pd(out + k, s0);
        _mm256_storeu_pd(out + k + 4, s1);
    }
    // The last outputs, up to seven, go through the same operations one at a time, so a result
    // does not depend on which loop produced it.
    for (; k < count; ++k) {
        double sum = 0.0;
        for (int i = 0; i < taps; ++i) {
            sum += h[taps - 1 - i] * x[k + i];
        }
        out[k] = sum;
    }
}

}  // namespace avx
}  // namespace kernels
}  // namespace SL
#endif
