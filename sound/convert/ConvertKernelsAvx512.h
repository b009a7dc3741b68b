// The AVX-512 forms of the converter's widest kernels. Their file alone is
// compiled for AVX-512 and holds nothing but these functions and the
// intrinsics they use, so no AVX-512 instruction can reach code that runs
// before the processor check.
#pragma once

#include <cstddef>

#include "sound/convert/ConvertKernelsAvx.h"

#if KD_HAVE_AVX_KERNELS
namespace SL {
namespace kernels {
namespace avx512 {

// h >= 8.
void FftStage(double* re, double* im, std::size_t n, std::size_t h, const double* wr,
              const double* wi, bool conjugate);
void FftStagePair(double* re, double* im, std::size_t n, std::size_t h, const double* wr1,
                  const double* wi1, const double* wr2, const double* wi2, bool conjugate);
// d >= 8.
void FftReversedStage(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                      const double* qi, std::size_t g0);
// d >= 16.
void FftReversedStagePair(double* re, double* im, std::size_t n, std::size_t d, const double* qr,
                          const double* qi, std::size_t g0);
void Dot64Many(const double* x, const int* offsets, const double* const* weights, int count,
               double* out);

}  // namespace avx512
}  // namespace kernels
}  // namespace SL
#endif
