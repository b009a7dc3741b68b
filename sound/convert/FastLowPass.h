// The converter's two low-pass filters computed fast, with the same results
// as CSampleFileConverter::LowPassFft and LowPassFir to the last bit.
#pragma once

#include <cstddef>
#include <vector>

#include "sound/convert/ConvertKernels.h"

namespace SL {

// Working arrays of one transform; one set per thread.
struct CLowPassScratch {
    std::vector<double> re, im, re2, im2;
};

// The brick-wall low-pass for one transform length, with its tables made
// once: the twiddles of CFft (the same rotation recurrence), per stage in
// the order the butterflies use them, and the bit-reversal rows. Every
// butterfly of CFft is performed on the same operands with the same
// operations, only in an order that suits vectors and caches, so the
// transforms give the same doubles. Read-only once made: one object serves
// every thread of a conversion.
class CFastLowPass {
public:
    // n a power of two, at least 4.
    CFastLowPass(std::size_t n, kernels::CSimd level);

    std::size_t GetSize() const { return m_n; }

    // samples[0 .. n) in place: forward transform of the real samples, bins
    // g .. n - g - 1 cleared, inverse transform, real parts divided by n.
    void Apply(double* samples, long long g, CLowPassScratch& scratch) const;

    // The forward transform of real samples, as CFft::Forward gives it for
    // the complex vector (sample, 0): natural order in re/im.
    void Forward(const double* samples, double* re, double* im) const;
    // The inverse transform without the division by n, as CFft::Inverse
    // computes it before its division; out of place.
    void InverseUnscaled(const double* srcRe, const double* srcIm, double* re, double* im) const;

private:
    void Stages(double* re, double* im, bool conjugate) const;

    std::size_t m_n;
    kernels::CSimd m_level;
    std::vector<unsigned> m_groups;
    // The twiddles of the stage with half-length h at [h, 2h).
    std::vector<double> m_wr;
    std::vector<double> m_wi;
};

// The 65-tap Kaiser low-pass with the coefficients of LowPassFir, each output
// summed in the same order, several outputs at once.
void FastLowPassFir(const std::vector<double>& coefficients, int delay, double* samples,
                    std::size_t n, std::vector<double>& result, kernels::CSimd level);

}  // namespace SL
