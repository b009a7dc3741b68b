// The converter's inner loops in vector form, chosen once per process by the
// processor's abilities: plain C++, SSE2 (every x86-64), AVX or AVX-512 (where
// the processor and the system support them; AVX-512 adds wider forms of the
// transform stages and the dot products, the rest runs as at AVX). Every kernel performs exactly the
// floating-point operations of its plain form on the same operands, only on
// several operands at once: no fused multiply-add, no reassociation where the
// order decides the result, so all levels give the same doubles. (The dot
// product is the one kernel whose order is free: its caller bounds its error.)
#pragma once

#include <cstddef>

namespace SL {
namespace kernels {

enum class CSimd { SCALAR = 0, SSE2 = 1, AVX = 2, AVX512 = 3 };

// The widest level this processor runs.
CSimd BestSimd();
// Lanes of one vector at that level (1, 2, 4 or 8).
int LanesOf(CSimd level);

// The twiddles a stage of half-length h reads from its table: stages from
// this half-length on keep only their first half, since offset j + h / 2 takes
// the twiddle of j turned by -90 degrees, (wi[j], -wr[j]) exactly, which is
// how the table was made. The stages below that are too short for a vector
// per half and read them all.
constexpr std::size_t kHalfTwiddlesFrom = 16;

// One radix-2 stage of the transform over re/im (n points): every pair
// (i, i + h) of each group of 2h points, with twiddle (wr[j], wi[j]) for the
// pair's offset j in the group (the complex conjugate when conjugate is set;
// from kHalfTwiddlesFrom on, wr/wi hold h / 2 entries):
// t = x[i + h] w; x[i + h] = x[i] - t; x[i] = x[i] + t. SSE2 needs h >= 2,
// AVX h >= 4, AVX-512 h >= 8; smaller stages fall back to a narrower form.
void FftStage(CSimd level, double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate);

// Swaps every point with the one at its bit-reversed index, in place; im
// may be null (nothing to swap there).
void BitReverse(double* re, double* im, std::size_t n);

// The first two stages over groups of four consecutive points, in place: in
// each group (a, b, c, d), stage one pairs (a, b) and (c, d) with twiddle w0,
// stage two pairs (a, c) with w0 and (b, d) with w1. The twiddles are given
// as they are used, conjugated where the transform asks for it. n >= 4.
void FftFirstTwoStages(CSimd level, double* re, double* im, std::size_t n, double w0r, double w0i,
                       double w1r, double w1i);

// Two consecutive stages (h, then 2h) in one pass over the data; the same
// butterflies on the same values as FftStage(h) followed by FftStage(2h).
// wr1/wi1 are the twiddles of stage h, wr2/wi2 the first h of stage 2h: its
// offset j + h takes the twiddle of j turned by -90 degrees.
void FftStagePair(CSimd level, double* re, double* im, std::size_t n, std::size_t h,
                  const double* wr1, const double* wi1, const double* wr2, const double* wi2,
                  bool conjugate);

// The forward transform's stages on points held in bit-reversed order
// (point i at index reverse(i)), so that the samples need no permutation
// first: the stage of half-length h pairs indices p and p + d, d = n / 2h,
// in each group of 2d indices, all with the group's twiddle; the butterfly
// is FftStage's. The transform comes out in bit-reversed order. The twiddle
// of group g (counted from g0 for the first group at re) is (qr[g / 2],
// qi[g / 2]) for even g and that turned by -90 degrees, (qi[g / 2],
// -qr[g / 2]), for odd g.
void FftReversedStage(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                      const double* qr, const double* qi, std::size_t g0);

// Stages d and d / 2 (d >= 2) in one pass: the halves of group g are groups
// 2g and 2g + 1 of the next stage. The same butterflies on the same values
// as FftReversedStage(d) followed by FftReversedStage(d / 2).
void FftReversedStagePair(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                          const double* qr, const double* qi, std::size_t g0);

// FftReversedStage over the whole array (group 0 first) for the transform
// of real samples: the imaginary parts are taken as zeros, not read, and
// written.
void FftReversedRealStage(CSimd level, double* re, double* im, std::size_t n, std::size_t d,
                          const double* qr, const double* qi);

// FftStage as a transform's last stage of which only the real parts are
// wanted: each is stored multiplied by `scale`, the imaginary parts are not
// stored.
void FftStageScaledReal(CSimd level, double* re, const double* im, std::size_t n, std::size_t h,
                        const double* wr, const double* wi, bool conjugate, double scale);

// The largest magnitude among n doubles (0 for n = 0).
double PeakMagnitude(CSimd level, const double* x, std::size_t n);

// The leading frames of one channel of packed 24-bit samples as doubles,
// each sample v (sign-extended, in the given byte order) becoming v / span
// with the one division that rounds it: sample f starts at p + f * stride,
// and no byte at or past p + available is read. Returns how many frames
// were done (four at a time); the caller does the rest. 0 below AVX, or
// for a stride over 13 bytes.
std::size_t Decode24(CSimd level, const unsigned char* p, std::size_t frames, std::size_t stride,
                     std::size_t available, bool bigEndian, double span, double* out);

// Sum of x[k] w[k] for k < 64, in an order of the kernel's choosing.
double Dot64(CSimd level, const double* x, const double* w);

// out[k] = Dot64(x + offsets[k], weights[k]) for k < count.
void Dot64Many(CSimd level, const double* x, const int* offsets, const double* const* weights,
               int count, double* out);

// The windowed-sinc value of CSincInterpolator::Interpolate (64 taps) for
// count outputs, several at once with the same operations per output: output
// k is centred at centres[k] with fraction fractions[k] (not 0), and the
// per-output values the kernel takes from the sine and cosine functions are
// given: numerators[k] = sin(pi x) (or sin(pi (1 - x))), and the cosine and
// sine of the first tap's window angle. cosStep/sinStep: the rotation.
void SincMany(CSimd level, const double* const* centres, const double* fractions,
              const double* numerators, const double* cosines, const double* sines, int count,
              double cosStep, double sinStep, double* out);

// Direct convolution, out[k] = sum over i of h[taps - 1 - i] x[k + i],
// accumulated in ascending i for each k, for k < count.
void FirRun(CSimd level, const double* x, const double* h, int taps, double* out,
            std::size_t count);

}  // namespace kernels
}  // namespace SL
