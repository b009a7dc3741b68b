// Compiled with -mavx512f (see CMakeLists.txt). Nothing here is inline or a
// template shared with other files: the linker could otherwise keep an
// AVX-512 copy of it for the whole program.
#include "sound/convert/ConvertKernelsAvx512.h"

#if KD_HAVE_AVX_KERNELS
#include <immintrin.h>

#include "sound/convert/ConvertKernels.h"

namespace SL {
namespace kernels {
namespace avx512 {

namespace {

// t = x w, in the plain operation order.
inline void Multiply(__m512d xr, __m512d xi, __m512d cr, __m512d ci, __m512d& tr, __m512d& ti) {
    // The factors arrive by value, so tr and ti may name the same variables as the inputs. Each
    // product is rounded before the sum, as the intrinsics are written, which keeps the rounding
    // steps of the plain form.
    tr = _mm512_sub_pd(_mm512_mul_pd(xr, cr), _mm512_mul_pd(xi, ci));
    ti = _mm512_add_pd(_mm512_mul_pd(xr, ci), _mm512_mul_pd(xi, cr));
}

// Negating the imaginary part flips its sign bit: exactly the conjugate.
inline __m512d Flip(__m512d v, __m512i flip) {
    // The XOR goes through the integer type because the double form, _mm512_xor_pd, belongs to
    // AVX-512DQ, while the file is compiled for AVX-512F alone. A zero mask returns v unchanged,
    // so callers need no branch.
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(v), flip));
}

}  // namespace

// One radix-2 stage in place: every block of 2h points has halves a and b, and each pair becomes a
// + w b and a - w b, with w chosen by the position j in the half. h must be a nonzero multiple of
// 8, since a step handles eight positions and a smaller half would let a vector run into its
// neighbour. n must be a multiple of 2h, or the last block would reach past the arrays.
void FftStage(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate) {
    // 1ULL << 63 sets just the sign bit of a 64-bit lane, so conjugate decides here, once, whether
    // the stored imaginary parts are negated.
    const __m512i flip = _mm512_set1_epi64(conjugate ? static_cast<long long>(1ULL << 63) : 0);
    // The turned twiddles' imaginary parts: the negated real parts, conjugated.
    const __m512i turned = _mm512_set1_epi64(conjugate ? 0 : static_cast<long long>(1ULL << 63));
    // For large h only the first h / 2 twiddles are read from the tables, and the rest are derived
    // from them. No vector may straddle the split, so h / 2 must then be a multiple of 8 too;
    // below the threshold split equals h and every twiddle is read as stored.
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    for (std::size_t base = 0; base + h < n; base += 2 * h) {
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + h;
        double* bi = ai + h;
        for (std::size_t j = 0; j < h; j += 8) {
            // Past the split the twiddle is the stored one times -i, and -i (wr + i wi) = wi - i
            // wr: the tables swap roles and the new imaginary part is negated. With h = 32 and a
            // split of 16, j = 24 reads entry 8, and (wr, wi) becomes (wi, -wr), or (wi, wr) when
            // conjugated.
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m512d cr = _mm512_loadu_pd((stored ? wr : wi) + t);
            const __m512d ci =
                Flip(_mm512_loadu_pd((stored ? wi : wr) + t), stored ? flip : turned);
            __m512d tr, ti;
            Multiply(_mm512_loadu_pd(br + j), _mm512_loadu_pd(bi + j), cr, ci, tr, ti);
            const __m512d yr = _mm512_loadu_pd(ar + j);
            const __m512d yi = _mm512_loadu_pd(ai + j);
            // Both results need the old a, which is why yr and yi are loaded before anything is
            // stored.
            _mm512_storeu_pd(br + j, _mm512_sub_pd(yr, tr));
            _mm512_storeu_pd(bi + j, _mm512_sub_pd(yi, ti));
            _mm512_storeu_pd(ar + j, _mm512_add_pd(yr, tr));
            _mm512_storeu_pd(ai + j, _mm512_add_pd(yi, ti));
        }
    }
}

// Does the work of stages h and 2h in one pass, so each point is loaded and stored once instead of
// twice. A block of 4h points is read as quarters a, b, c, d at 0, h, 2h and 3h. wr1 and wi1 serve
// stage h and are halved as in FftStage; wr2 and wi2 serve stage 2h and are read only for
// positions 0 to h - 1. h must be a nonzero multiple of 8 and n a multiple of 4h.
void FftStagePair(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                  const double* wi1, const double* wr2, const double* wi2, bool conjugate) {
    const __m512i flip = _mm512_set1_epi64(conjugate ? static_cast<long long>(1ULL << 63) : 0);
    const __m512i turned = _mm512_set1_epi64(conjugate ? 0 : static_cast<long long>(1ULL << 63));
    const std::size_t split = h >= kHalfTwiddlesFrom ? h / 2 : h;
    // The test asks whether the last quarter begins inside n: with n = 64 and h = 8, blocks start
    // at 0 and 32.
    for (std::size_t base = 0; base + 3 * h < n; base += 4 * h) {
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 8) {
            const bool stored = j < split;
            const std::size_t t = stored ? j : j - split;
            const __m512d c1r = _mm512_loadu_pd((stored ? wr1 : wi1) + t);
            const __m512d c1i =
                Flip(_mm512_loadu_pd((stored ? wi1 : wr1) + t), stored ? flip : turned);
            __m512d ar = _mm512_loadu_pd(r0 + j), ai = _mm512_loadu_pd(i0 + j);
            __m512d br = _mm512_loadu_pd(r0 + j + h), bi = _mm512_loadu_pd(i0 + j + h);
            __m512d cr = _mm512_loadu_pd(r0 + j + 2 * h), ci = _mm512_loadu_pd(i0 + j + 2 * h);
            __m512d dr = _mm512_loadu_pd(r0 + j + 3 * h), di = _mm512_loadu_pd(i0 + j + 3 * h);
            __m512d tr, ti;
            // Stage h joins (a, b) and (c, d). Both pairs sit at the same position j of their own
            // 2h block, so they share one twiddle.
            Multiply(br, bi, c1r, c1i, tr, ti);
            br = _mm512_sub_pd(ar, tr);
            bi = _mm512_sub_pd(ai, ti);
            ar = _mm512_add_pd(ar, tr);
            ai = _mm512_add_pd(ai, ti);
            Multiply(dr, di, c1r, c1i, tr, ti);
            dr = _mm512_sub_pd(cr, tr);
            di = _mm512_sub_pd(ci, ti);
            cr = _mm512_add_pd(cr, tr);
            ci = _mm512_add_pd(ci, ti);
            // Stage 2h joins (a, c) at position j and (b, d) at position j + h of its half.
            const __m512d c2r = _mm512_loadu_pd(wr2 + j);
            const __m512d c2i = Flip(_mm512_loadu_pd(wi2 + j), flip);
            Multiply(cr, ci, c2r, c2i, tr, ti);
            _mm512_storeu_pd(r0 + j + 2 * h, _mm512_sub_pd(ar, tr));
            _mm512_storeu_pd(i0 + j + 2 * h, _mm512_sub_pd(ai, ti));
            _mm512_storeu_pd(r0 + j, _mm512_add_pd(ar, tr));
            _mm512_storeu_pd(i0 + j, _mm512_add_pd(ai, ti));
            // Position j + h is a quarter turn after j, so its twiddle is (wi2[j], -wr2[j]), again
            // with the sign left alone when conjugated. This is why the second table needs just h
            // entries, whatever the threshold says.
            const __m512d c3r = _mm512_loadu_pd(wi2 + j);
            const __m512d c3i = Flip(_mm512_loadu_pd(wr2 + j), turned);
            Multiply(dr, di, c3r, c3i, tr, ti);
            _mm512_storeu_pd(r0 + j + 3 * h, _mm512_sub_pd(br, tr));
            _mm512_storeu_pd(i0 + j + 3 * h, _mm512_sub_pd(bi, ti));
            _mm512_storeu_pd(r0 + j + h, _mm512_add_pd(br, tr));
            _mm512_storeu_pd(i0 + j + h, _mm512_add_pd(bi, ti));
        }
    }
}

namespace {

// The 64 products of one output summed into one vector.
inline __m512d DotLanes(const double* p, const double* w) {
    // Lane m of the result gathers the products whose index is m modulo 8. Four separate
    // accumulators let the additions overlap instead of each waiting for the one before. Exactly
    // 64 values are read from p and from w, with no alignment needed.
    __m512d s0 = _mm512_mul_pd(_mm512_loadu_pd(p), _mm512_loadu_pd(w));
    __m512d s1 = _mm512_mul_pd(_mm512_loadu_pd(p + 8), _mm512_loadu_pd(w + 8));
    __m512d s2 = _mm512_mul_pd(_mm512_loadu_pd(p + 16), _mm512_loadu_pd(w + 16));
    __m512d s3 = _mm512_mul_pd(_mm512_loadu_pd(p + 24), _mm512_loadu_pd(w + 24));
    s0 = _mm512_add_pd(s0, _mm512_mul_pd(_mm512_loadu_pd(p + 32), _mm512_loadu_pd(w + 32)));
    s1 = _mm512_add_pd(s1, _mm512_mul_pd(_mm512_loadu_pd(p + 40), _mm512_loadu_pd(w + 40)));
    s2 = _mm512_add_pd(s2, _mm512_mul_pd(_mm512_loadu_pd(p + 48), _mm512_loadu_pd(w + 48)));
    s3 = _mm512_add_pd(s3, _mm512_mul_pd(_mm512_loadu_pd(p + 56), _mm512_loadu_pd(w + 56)));
    // Floating-point addition is not associative, so regrouping these sums can change the last
    // bits of the output.
    return _mm512_add_pd(_mm512_add_pd(s0, s1), _mm512_add_pd(s2, s3));
}

// The shuffles in their zero-masked forms with every lane kept: the plain
// forms start from an undefined register, which draws false warnings.
constexpr __mmask8 kAll = 0xFF;

// Pairwise sums of neighbouring lanes of a and b, interleaved: lane 2k holds
// a[2k] + a[2k + 1], lane 2k + 1 holds b[2k] + b[2k + 1].
inline __m512d PairSums(__m512d a, __m512d b) {
    return _mm512_add_pd(_mm512_maskz_unpacklo_pd(kAll, a, b),
                         _mm512_maskz_unpackhi_pd(kAll, a, b));
}

// 128-bit lanes 0 and 2 (Even) or 1 and 3 (Odd) of a, then those of b.
inline __m512d EvenLanes(__m512d a, __m512d b) {
    // The selector has two bits per output lane, lowest first; the first two lanes come from a and
    // the last two from b. 0x88 reads as 0, 2, 0, 2.
    return _mm512_maskz_shuffle_f64x2(kAll, a, b, 0x88);
}
// 0xDD reads as 1, 3, 1, 3, so adding this to EvenLanes of the same arguments sums neighbouring
// 128-bit lanes.
inline __m512d OddLanes(__m512d a, __m512d b) {
    return _mm512_maskz_shuffle_f64x2(kAll, a, b, 0xDD);
}

}  // namespace

// The stage for reversed order: the twiddle depends on the block's group number g and not on the
// position inside it, so one broadcast value serves the whole block. g0 is the group number of the
// block at re[0], which lets a call work on a later part of a larger transform. d must be a
// nonzero multiple of 8 and n a multiple of 2d.
void FftReversedStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                      const double* qi, std::size_t g0) {
    for (std::size_t base = 0, g = g0; base + d < n; base += 2 * d, ++g) {
        // Groups 2k and 2k + 1 share entry k. The odd one takes it times -i: g = 5 reads entry 2
        // and uses (qi[2], -qr[2]).
        const double r = qr[g / 2];
        const double i = qi[g / 2];
        const __m512d cr = _mm512_set1_pd((g & 1) != 0 ? i : r);
        const __m512d ci = _mm512_set1_pd((g & 1) != 0 ? -r : i);
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + d;
        double* bi = ai + d;
        for (std::size_t j = 0; j < d; j += 8) {
            __m512d tr, ti;
            Multiply(_mm512_loadu_pd(br + j), _mm512_loadu_pd(bi + j), cr, ci, tr, ti);
            const __m512d yr = _mm512_loadu_pd(ar + j);
            const __m512d yi = _mm512_loadu_pd(ai + j);
            _mm512_storeu_pd(br + j, _mm512_sub_pd(yr, tr));
            _mm512_storeu_pd(bi + j, _mm512_sub_pd(yi, ti));
            _mm512_storeu_pd(ar + j, _mm512_add_pd(yr, tr));
            _mm512_storeu_pd(ai + j, _mm512_add_pd(yi, ti));
        }
    }
}

// Runs reversed stages d and d / 2 in one pass over blocks of 2d points, with the same result as
// one after the other. The inner step covers eight points of a quarter, so d / 2 must be a nonzero
// multiple of 8, and n a multiple of 2d.
void FftReversedStagePair(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi, std::size_t g0) {
    const std::size_t h = d / 2;
    for (std::size_t base = 0, g = g0; base + 3 * h < n; base += 2 * d, ++g) {
        const double r = qr[g / 2];
        const double i = qi[g / 2];
        const __m512d c1r = _mm512_set1_pd((g & 1) != 0 ? i : r);
        const __m512d c1i = _mm512_set1_pd((g & 1) != 0 ? -r : i);
        // At stage d / 2 group g splits into groups 2g and 2g + 1, which both read entry g, the
        // even one as stored and the odd one turned. For g = 3 the first stage uses entry 1
        // turned, then groups 6 and 7 use entry 3 plain and turned. The tables must therefore
        // reach the last g itself, not just its half.
        const __m512d c2r = _mm512_set1_pd(qr[g]), c2i = _mm512_set1_pd(qi[g]);
        const __m512d c3r = _mm512_set1_pd(qi[g]), c3i = _mm512_set1_pd(-qr[g]);
        double* r0 = re + base;
        double* i0 = im + base;
        for (std::size_t j = 0; j < h; j += 8) {
            __m512d ar = _mm512_loadu_pd(r0 + j), ai = _mm512_loadu_pd(i0 + j);
            __m512d br = _mm512_loadu_pd(r0 + j + h), bi = _mm512_loadu_pd(i0 + j + h);
            __m512d cr = _mm512_loadu_pd(r0 + j + 2 * h), ci = _mm512_loadu_pd(i0 + j + 2 * h);
            __m512d er = _mm512_loadu_pd(r0 + j + 3 * h), ei = _mm512_loadu_pd(i0 + j + 3 * h);
            __m512d tr, ti;
            // Stage d: (a, c) and (b, e) with the group's twiddle.
            Multiply(cr, ci, c1r, c1i, tr, ti);
            cr = _mm512_sub_pd(ar, tr);
            ci = _mm512_sub_pd(ai, ti);
            ar = _mm512_add_pd(ar, tr);
            ai = _mm512_add_pd(ai, ti);
            Multiply(er, ei, c1r, c1i, tr, ti);
            er = _mm512_sub_pd(br, tr);
            ei = _mm512_sub_pd(bi, ti);
            br = _mm512_add_pd(br, tr);
            bi = _mm512_add_pd(bi, ti);
            // Stage d / 2: (a, b) and (c, e) with the halves' twiddles.
            Multiply(br, bi, c2r, c2i, tr, ti);
            _mm512_storeu_pd(r0 + j + h, _mm512_sub_pd(ar, tr));
            _mm512_storeu_pd(i0 + j + h, _mm512_sub_pd(ai, ti));
            _mm512_storeu_pd(r0 + j, _mm512_add_pd(ar, tr));
            _mm512_storeu_pd(i0 + j, _mm512_add_pd(ai, ti));
            Multiply(er, ei, c3r, c3i, tr, ti);
            _mm512_storeu_pd(r0 + j + 3 * h, _mm512_sub_pd(cr, tr));
            _mm512_storeu_pd(i0 + j + 3 * h, _mm512_sub_pd(ci, ti));
            _mm512_storeu_pd(r0 + j + 2 * h, _mm512_add_pd(cr, tr));
            _mm512_storeu_pd(i0 + j + 2 * h, _mm512_add_pd(ci, ti));
        }
    }
}

// Each out[k] is the sum of the 64 products x[offsets[k] + i] * weights[k][i]. Every offset must
// leave 64 readable values in x; the weight rows may differ or repeat. A count of zero or less
// writes nothing.
void Dot64Many(const double* x, const int* offsets, const double* const* weights, int count,
               double* out) {
    int k = 0;
    // Eight outputs at a time, their lanes summed by a transposing tree: the
    // result vector holds the eight sums in order.
    for (; k + 8 <= count; k += 8) {
        // Each pair sum halves the lanes still to be added and puts two outputs side by side, so
        // three rounds bring eight vectors of eight lanes down to one.
        const __m512d t01 = PairSums(DotLanes(x + offsets[k], weights[k]),
                                     DotLanes(x + offsets[k + 1], weights[k + 1]));
        const __m512d t23 = PairSums(DotLanes(x + offsets[k + 2], weights[k + 2]),
                                     DotLanes(x + offsets[k + 3], weights[k + 3]));
        const __m512d t45 = PairSums(DotLanes(x + offsets[k + 4], weights[k + 4]),
                                     DotLanes(x + offsets[k + 5], weights[k + 5]));
        const __m512d t67 = PairSums(DotLanes(x + offsets[k + 6], weights[k + 6]),
                                     DotLanes(x + offsets[k + 7], weights[k + 7]));
        // 128-bit lane m of t01 holds (output 0, output 1) of lanes 2m, 2m + 1.
        const __m512d u0 = _mm512_add_pd(EvenLanes(t01, t23), OddLanes(t01, t23));
        const __m512d u1 = _mm512_add_pd(EvenLanes(t45, t67), OddLanes(t45, t67));
        // u0: (0, 1) twice, then (2, 3) twice; u1 the same for 4 .. 7.
        const __m512d v = _mm512_add_pd(EvenLanes(u0, u1), OddLanes(u0, u1));
        // Output 0 has been summed as ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)) over its lanes,
        // and the other seven alike.
        _mm512_storeu_pd(out + k, v);
    }
    // The remaining zero to seven outputs go one by one: a count of 19 takes two groups of eight
    // and then three here.
    for (; k < count; ++k) {
        const __m512d s = DotLanes(x + offsets[k], weights[k]);
        // The lanes summed through memory: the compiler's reductions of
        // these registers draw false warnings.
        alignas(64) double lanes[8];
        // This store requires a 64-byte aligned address and faults without one, hence the alignas
        // on the array.
        _mm512_store_pd(lanes, s);
        out[k] = ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
                 ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
    }
}

}  // namespace avx512
}  // namespace kernels
}  // namespace SL
#endif
