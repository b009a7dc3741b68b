// The AVX forms of the converter's kernels. Their file alone is compiled for
// AVX and holds nothing but these functions and the intrinsics they use, so
// no AVX instruction can reach code that runs before the processor check.
#pragma once

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define KD_HAVE_AVX_KERNELS 1
#else
#define KD_HAVE_AVX_KERNELS 0
#endif

#if KD_HAVE_AVX_KERNELS
namespace SL {
namespace kernels {
namespace avx {

void FftStage(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate);
void FftStagePair(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                  const double* wi1, const double* wr2, const double* wi2, bool conjugate);
// Returns the first point left for the plain form.
std::size_t FftFirstTwoStages(double* re, double* im, std::size_t n, double w0r, double w0i,
                              double w1r, double w1i);
// d >= 4.
void FftReversedStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                      const double* qi, std::size_t g0);
// d >= 8.
void FftReversedStagePair(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi, std::size_t g0);
// The pair for d = 2, g0 a multiple of 4; returns the first point left for
// the plain form.
std::size_t FftReversedLastTwo(double* re, double* im, std::size_t n, const double* qr,
                               const double* qi, std::size_t g0);
// d >= 4.
void FftReversedRealStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi);
// h >= 4.
void FftStageScaledReal(double* re, const double* im, std::size_t n, std::size_t h,
                        const double* wr, const double* wi, bool conjugate, double scale);
// The guard of the signed formats four outputs at a time, as FastResample's
// two-at-a-time form computes it (scale, zero and full from the format's
// scale); returns the first output left.
int GuardSigned(const double* values, const double* drifts, int count, double boundRounding,
                double boundSlope, double scale, double zero, double full, long long* codes,
                bool* same);
double Peak(const double* x, std::size_t n);
std::size_t Decode24(const unsigned char* p, std::size_t frames, std::size_t stride,
                     std::size_t available, bool bigEndian, double span, double* out);
double Dot64(const double* x, const double* w);
void Dot64Many(const double* x, const int* offsets, const double* const* weights, int count,
               double* out);
// Returns the first output left for the plain form.
int SincMany(const double* const* centres, const double* fractions, const double* numerators,
             const double* cosines, const double* sines, int count, double cosStep, double sinStep,
             double* out);
void FirRun(const double* x, const double* h, int taps, double* out, std::size_t count);

}  // namespace avx
}  // namespace kernels
}  // namespace SL
#endif
