// The sinc resampling of one channel buffer straight into target samples,
// with the output of CSampleFileConverter::Resample followed by
// CopyFromDoubles to the last bit.
//
// Outputs at a whole source position are copies, as in the plain kernel. For
// rates in a small whole-number ratio p : q the fractional positions repeat
// every q outputs up to a drift of the accumulated position (some 1e-14 of a
// frame per period within a block). The first q outputs of a block are
// computed exactly and their 64 weights kept; every later output takes the
// weights of its phase and a dot product. Its value then differs from the
// plain kernel's by at most a bound E (rounding of both computations and the
// drift times the kernel's slope, see kGuard*); the target code is taken only
// when the codes of v - E and v + E agree, which makes it the plain kernel's
// code as well, since the conversion to the target format is monotonic.
// Otherwise (for 16-bit targets one output in 20 000 to 200 000 on loud
// material) the output is computed exactly. Targets whose codes are finer than the bound (32-bit
// integers, floats) and ratios without a small period are computed exactly
// throughout.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sound/convert/AlignedVector.h"
#include "sound/convert/ConvertKernels.h"
#include "sound/model/Enumerations.h"

namespace SL {

class CSincInterpolator;

// Relative bound of the rounding of the plain kernel and of the dot product,
// per unit of sum |x_j| (measured worst 1e-16; analysed worst 6e-14).
constexpr double kGuardRounding = 1e-12;
// Bound of the kernel's slope |dK/dx| (at most 1.45).
constexpr double kGuardSlope = 4.0;
// Drift beyond which an output is computed exactly rather than guarded.
constexpr double kGuardMaxDrift = 1e-9;
// Longest phase period used; longer ones are computed exactly.
constexpr int kMaxPhasePeriod = 2048;

// One step of the plain cursor: modf(fraction + ratio) split into whole
// frames and the new fraction, without the library call. For the values the
// cursor takes (non-negative, far below 2^63) the truncation through a 64-bit
// integer is the exact whole part and the difference the exact fraction,
// which is what modf returns.
inline void AdvanceCursor(int& index, double& fraction, double ratio) {
    const double y = fraction + ratio;
    const double whole = static_cast<double>(static_cast<long long>(y));
    fraction = y - whole;
    index += static_cast<int>(whole);
}

// The same step for a fixed ratio, with fewer operations on the path from one
// fraction to the next: with the fraction in [0, 1), the whole part of the
// rounded sum is floor(ratio) or floor(ratio) + 1, so one comparison of that
// sum picks it, and the subtraction is the one modf performs.
class CCursorStep {
public:
    explicit CCursorStep(double ratio)
        : m_ratio(ratio),
          m_low(std::floor(ratio)),
          m_high(m_low + 1.0),
          m_lowStep(static_cast<int>(m_low)),
          m_highStep(m_lowStep + 1) {}

    void operator()(int& index, double& fraction) const {
        const double y = fraction + m_ratio;
        if (y >= m_high) {
            fraction = y - m_high;
            index += m_highStep;
        } else {
            fraction = y - m_low;
            index += m_lowStep;
        }
    }

private:
    double m_ratio;
    double m_low;
    double m_high;
    int m_lowStep;
    int m_highStep;
};

// The period in outputs of the phases of Rs / Rt (q of the reduced ratio
// p / q) when both rates are whole numbers and q <= kMaxPhasePeriod; else 0.
int PhasePeriod(double sourceRate, double targetRate);

// The taps' factors as CSincInterpolator::Interpolate forms them at fraction
// x (not 0): s[j] = sign * sin(pi x) / (pi (j - x)) and h[j] = 1 + cos(...),
// for j = -31 .. 32 at index j + 31.
void SincFactors(const CSincInterpolator& kernel, double x, double* s, double* h);
// Interpolate's sum over those factors: the same value to the last bit.
double SincSum(const double* centre, const double* s, const double* h);

// One channel's run.
struct CResampleRun {
    const double* data = nullptr;  // element 0 of the channel buffer
    std::size_t size = 0;          // its length
    int index = 0;                 // cursor at the first output
    double fraction = 0.0;
    int count = 0;  // outputs
    double ratio = 1.0;
    int period = 0;  // phase period, 0 for none
    // Set when the conversion is cancelled: the run stops early, its outputs
    // then undefined.
    const std::atomic<bool>* cancel = nullptr;
};

// Per-thread working storage of the runs.
struct CResampleScratch {
    CAlignedVector<double> weights;  // period x 64
    std::vector<double> anchors;     // the fraction each phase's weights belong to
    std::vector<double> s, h;
};

// The run's outputs converted to format D (any of the seven codes) and stored
// in byte order `byteOrder`, one after the other, at out.
void ResampleToSamples(BitDepthCode target, const CResampleRun& run, CResampleScratch& scratch,
                       unsigned char* out, int byteOrder, kernels::CSimd level);

// The sample code DoubleToSample<D> gives x, as a 64-bit integer, for the
// integer formats whose codes the guard can separate (8, 8S, 16, 24 bits);
// exposed for the tests. Computed without the rounding library calls.
long long GuardCode(BitDepthCode target, double x);
// True for the formats GuardCode serves.
bool IsGuardedFormat(BitDepthCode target);

// The guard of `count` outputs as the runs take it at that vector level,
// several at a time: with
// E = boundRounding + boundSlope * drifts[g], same[g] tells whether the codes
// of values[g] - E and values[g] + E agree, codes[g] being the first;
// exposed for the tests.
void GuardCodes(BitDepthCode target, const double* values, const double* drifts, int count,
                double boundRounding, double boundSlope, long long* codes, bool* same,
                kernels::CSimd level);

}  // namespace SL
