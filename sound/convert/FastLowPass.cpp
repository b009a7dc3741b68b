#include "sound/convert/FastLowPass.h"

#include <algorithm>
#include <complex>

#include "sound/convert/Fft.h"

namespace SL {

namespace {

// Points per block whose stages run while the block stays in the first-level
// cache: 2048 complex values in two arrays take 32 KiB.
constexpr std::size_t kCacheBlock = 2048;

unsigned ReverseBits(unsigned v, int bits) {
    unsigned r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((v >> b) & 1u);
    }
    return r;
}

}  // namespace

CFastLowPass::CFastLowPass(std::size_t n, kernels::CSimd level) : m_n(n), m_level(level) {
    CFft reference;
    reference.MakeTwiddles(static_cast<int>(n));
    const std::vector<CFft::Complex>& table = reference.GetTwiddles();
    m_wr.assign(n, 0.0);
    m_wi.assign(n, 0.0);
    for (std::size_t h = 1; h < n; h *= 2) {
        const std::size_t stride = n / (2 * h);
        for (std::size_t j = 0; j < h; ++j) {
            m_wr[h + j] = table[j * stride].real();
            m_wi[h + j] = table[j * stride].imag();
        }
    }
    // Output i = 4g + k takes source point reverse(i) = reverse2(k) n/4 +
    // reverse(g) over the remaining bits: row r = reverse(g) feeds group g.
    int bits = 0;
    while ((std::size_t(1) << bits) < n / 4) {
        ++bits;
    }
    m_groups.resize(n / 4);
    for (unsigned r = 0; r < n / 4; ++r) {
        m_groups[r] = ReverseBits(r, bits);
    }
}

void CFastLowPass::Stages(double* re, double* im, bool conjugate) const {
    const std::size_t n = m_n;
    const double* wr = m_wr.data();
    const double* wi = m_wi.data();
    // Stages up to half-length block / 2 one cache block at a time; the
    // butterflies of a stage never reach across a group, so the blocks are
    // independent until a stage's groups outgrow them.
    const std::size_t block = std::min(n, kCacheBlock);
    std::size_t h = 4;
    for (std::size_t base = 0; base < n; base += block) {
        std::size_t k = 4;
        for (; 4 * k <= block; k *= 4) {
            kernels::FftStagePair(m_level, re + base, im + base, block, k, wr + k, wi + k,
                                  wr + 2 * k, wi + 2 * k, conjugate);
        }
        if (2 * k <= block) {
            kernels::FftStage(m_level, re + base, im + base, block, k, wr + k, wi + k, conjugate);
            k *= 2;
        }
        h = k;
    }
    for (; 4 * h <= n; h *= 4) {
        kernels::FftStagePair(m_level, re, im, n, h, wr + h, wi + h, wr + 2 * h, wi + 2 * h,
                              conjugate);
    }
    if (2 * h <= n) {
        kernels::FftStage(m_level, re, im, n, h, wr + h, wi + h, conjugate);
    }
}

void CFastLowPass::Forward(const double* samples, double* re, double* im) const {
    // The twiddles of the first two stages: offset 0 of both and offset 1 of
    // the second, e^0 and e^(-i pi / 2) as the table holds them.
    const double w0r = m_wr[1], w0i = m_wi[1];
    const double w1r = m_n >= 4 ? m_wr[3] : 0.0, w1i = m_n >= 4 ? m_wi[3] : 0.0;
    kernels::FftFirstTwoStages(m_level, samples, nullptr, re, im, m_n, m_groups.data(), w0r, w0i,
                               w1r, w1i);
    Stages(re, im, false);
}

void CFastLowPass::InverseUnscaled(const double* srcRe, const double* srcIm, double* re,
                                   double* im) const {
    const double w0r = m_wr[1], w0i = -m_wi[1];
    const double w1r = m_wr[3], w1i = -m_wi[3];
    kernels::FftFirstTwoStages(m_level, srcRe, srcIm, re, im, m_n, m_groups.data(), w0r, w0i, w1r,
                               w1i);
    Stages(re, im, true);
}

void CFastLowPass::Apply(double* samples, long long g, CLowPassScratch& scratch) const {
    const std::size_t n = m_n;
    scratch.re.resize(n);
    scratch.im.resize(n);
    scratch.re2.resize(n);
    scratch.im2.resize(n);
    double* re = scratch.re.data();
    double* im = scratch.im.data();
    Forward(samples, re, im);
    const long long last = static_cast<long long>(n) - g;
    const long long first = std::max(0LL, g);
    if (first < last) {
        std::fill(re + first, re + last, 0.0);
        std::fill(im + first, im + last, 0.0);
    }
    double* re2 = scratch.re2.data();
    double* im2 = scratch.im2.data();
    InverseUnscaled(re, im, re2, im2);
    const double scale = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = re2[i] / scale;
    }
}

void FastLowPassFir(const std::vector<double>& coefficients, int delay, double* samples,
                    std::size_t n, std::vector<double>& result, kernels::CSimd level) {
    const int taps = static_cast<int>(coefficients.size());
    const long long history = static_cast<long long>(taps) - delay - 1;
    result.assign(n, 0.0);
    const long long end = static_cast<long long>(n) - delay;
    if (end > history && history >= 0) {
        kernels::FirRun(level, samples, coefficients.data(), taps, result.data() + history,
                        static_cast<std::size_t>(end - history));
    }
    std::copy(result.begin(), result.end(), samples);
}

}  // namespace SL
