// The converter's two low-pass filters computed fast, with the same results
// as CSampleFileConverter::LowPassFft and LowPassFir to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/convert/AlignedVector.h"
#include "sound/convert/ConvertKernels.h"

namespace SL {

// Working array of one transform (the imaginary parts; the real parts are
// the samples themselves); one per thread. It holds a page more than the
// points, so that the imaginary parts can start half a page away from the
// real parts.
struct CLowPassScratch {
    CAlignedVector<double> im;

    // The array that Apply takes for n points.
    static std::size_t SizeFor(std::size_t n);
};

// The brick-wall low-pass for one transform length, with its tables made
// once: the twiddles of CFft (the same rotation recurrence), per stage in
// the order the butterflies use them. Every
// butterfly of CFft is performed on the same operands with the same
// operations, only in an order that suits vectors and caches, so the
// transforms give the same doubles. Read-only once made: one object serves
// every thread of a conversion.
class CFastLowPass {
public:
    // n a power of two, at least 4.
    CFastLowPass(std::size_t n, kernels::CSimd level);

    std::size_t GetSize() const { return m_n; }
    kernels::CSimd GetLevel() const { return m_level; }
    // The twiddle of offset j in the stage of half-length h (j < h), stored
    // or turned from a stored one as the kernels take it.
    double GetTwiddleReal(std::size_t h, std::size_t j) const;
    double GetTwiddleImag(std::size_t h, std::size_t j) const;

    // samples[0 .. n) in place: forward transform of the real samples, bins
    // g .. n - g - 1 cleared, inverse transform, real parts divided by n.
    void Apply(double* samples, long long g, CLowPassScratch& scratch) const;

    // The forward transform of the complex vector (re, 0), in place, as
    // CFft::Forward gives it: the real parts come in re; im receives the
    // imaginary parts.
    void Forward(double* re, double* im) const;
    // The inverse transform without the division by n, in place, as
    // CFft::Inverse computes it before its division.
    void InverseUnscaled(double* re, double* im) const;

private:
    // The stages of a transform in natural order: those within one cache
    // block of `block` points at re (returning the half-length that follows
    // them), those from half-length h on, and all of them. With a scale
    // other than 0, WideStages returns true where its last stage runs alone
    // and stores only the real parts, times the scale.
    std::size_t BlockStages(double* re, double* im, std::size_t block, bool conjugate) const;
    bool WideStages(double* re, double* im, std::size_t h, bool conjugate, double scale) const;
    void Stages(double* re, double* im, bool conjugate) const;
    // The forward transform of (re, im) given in natural order down to the
    // stages within a cache block; their run completes it, leaving the result
    // in bit-reversed order. The stages of Forward in other places.
    void ReversedStages(double* re, double* im) const;
    // Stages dFirst down to dLast, piece by piece over [begin, end).
    void ReversedRun(double* re, double* im, std::size_t piece, std::size_t dFirst,
                     std::size_t dLast, std::size_t begin, std::size_t end) const;
    // Clears the bins [first, last) of a transform held in bit-reversed
    // order, within the rows [rowBegin, rowEnd) of its split index.
    void ClearReversed(double* re, double* im, std::size_t first, std::size_t last,
                       std::size_t rowBegin, std::size_t rowEnd) const;

    std::size_t m_n;
    kernels::CSimd m_level;
    // Where the twiddles of the stage with half-length h start in m_wr and
    // m_wi: the stages one after the other, each with the entries the
    // kernels read (the first half only from kernels::kHalfTwiddlesFrom on).
    static std::size_t Offset(std::size_t h);

    struct CPagesDelete {
        std::size_t bytes;
        void operator()(void* p) const;
    };
    // The four tables in one block whose pages are mapped in one call: a
    // fresh process would otherwise take a page fault for each while the
    // other threads wait for the tables.
    std::unique_ptr<void, CPagesDelete> m_pages;
    // The twiddles of the stages in natural order, see Offset.
    double* m_wr = nullptr;
    double* m_wi = nullptr;
    // The twiddles of the stages in bit-reversed order, see
    // kernels::FftReversedStage.
    double* m_qr = nullptr;
    double* m_qi = nullptr;
    // Indices in bit-reversed layout split into m_lowBits low bits and the
    // rest; the reversal of each part.
    int m_lowBits = 0;
    std::vector<std::uint32_t> m_reverseLow;
    std::vector<std::uint32_t> m_reverseHigh;
};

// The tables for length n and that vector level, made once per process and
// shared by every conversion that needs them.
std::shared_ptr<const CFastLowPass> SharedFastLowPass(std::size_t n, kernels::CSimd level);

// The 65-tap Kaiser low-pass with the coefficients of LowPassFir, each output
// summed in the same order, several outputs at once.
void FastLowPassFir(const std::vector<double>& coefficients, int delay, double* samples,
                    std::size_t n, std::vector<double>& result, kernels::CSimd level);

}  // namespace SL
