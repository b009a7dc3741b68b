#include "sound/convert/FastLowPass.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

#include "toolkit/Pages.h"

namespace SL {

namespace {

// Points per block whose stages run while the block stays in the first-level
// cache: 2048 complex values in two arrays take 32 KiB.
constexpr std::size_t kCacheBlock = 2048;
// Points whose two arrays (512 KiB) stay in a second-level cache of 1 MiB
// beside the twiddles of their stages.
constexpr std::size_t kSecondLevelSpan = 32768;

// Every stage reads and writes the real and the imaginary parts at the same
// offsets. When the two arrays lie a whole number of pages apart, those
// accesses compete for the same cache sets and the processor takes the loads
// of one for the stores of the other; half a page apart they do not.
constexpr std::size_t kPageBytes = 4096;

// The imaginary parts within the scratch array: half a page from the real
// parts, modulo the page (both arrays start on a cache line, so this one
// does too).
double* ImaginaryParts(const double* samples, CAlignedVector<double>& array) {
    const std::uintptr_t gap = (reinterpret_cast<std::uintptr_t>(array.data()) -
                                reinterpret_cast<std::uintptr_t>(samples)) %
                               kPageBytes;
    const std::size_t skew = (kPageBytes / 2 + kPageBytes - gap) % kPageBytes / sizeof(double);
    return array.data() + skew;
}

std::size_t Reverse(std::size_t v, int bits) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | ((v >> b) & 1u);
    }
    return r;
}

std::size_t StoredTwiddles(std::size_t h) {
    return h >= kernels::kHalfTwiddlesFrom ? h / 2 : h;
}

// Doubles rounded up to whole cache lines.
std::size_t WholeLines(std::size_t doubles) {
    const std::size_t line = CCacheLineAllocator<double>::ALIGNMENT / sizeof(double);
    return (doubles + line - 1) / line * line;
}

}  // namespace

std::size_t CFastLowPass::Offset(std::size_t h) {
    const std::size_t from = kernels::kHalfTwiddlesFrom;
    return h < from ? h : h / 2 + from / 2;
}

void CFastLowPass::CPagesDelete::operator()(void* p) const {
    GT::UnmapPages(p, bytes);
}

CFastLowPass::CFastLowPass(std::size_t n, kernels::CSimd level) : m_n(n), m_level(level) {
    const std::size_t half = n / 2;
    const std::size_t quarter = n / 4;
    const std::size_t natural = WholeLines(Offset(half) + StoredTwiddles(half));
    const std::size_t reversed = WholeLines(std::max<std::size_t>(quarter, 1));
    const std::size_t bytes = (2 * natural + 2 * reversed) * sizeof(double);
    m_pages = std::unique_ptr<void, CPagesDelete>(GT::MapPresentPages(bytes), CPagesDelete{bytes});
    if (!m_pages) {
        throw std::bad_alloc();
    }
    m_wr = static_cast<double*>(m_pages.get());
    m_wi = m_wr + natural;
    m_qr = m_wi + natural;
    m_qi = m_qr + reversed;
    // The last stage uses CFft's table itself, made here by its rotation
    // recurrence (the same operations): entry k is the previous one turned by
    // -theta, and the second quarter is the first turned by -90 degrees.
    const double theta = 2.0 * M_PI / static_cast<double>(n);
    const double cosTheta = std::cos(theta);
    const double sinTheta = std::sin(theta);
    double c = 1.0;
    double s = 0.0;
    // The second quarter is not kept where the last stage turns the first.
    const bool lastFull = StoredTwiddles(half) == half;
    const std::size_t last = Offset(half);
    for (std::size_t k = 0; k < quarter; ++k) {
        m_wr[last + k] = c;
        m_wi[last + k] = s;
        if (lastFull) {
            m_wr[last + k + quarter] = s;
            m_wi[last + k + quarter] = -c;
        }
        const double nc = c * cosTheta + s * sinTheta;
        const double ns = s * cosTheta - c * sinTheta;
        c = nc;
        s = ns;
    }
    int bits = 0;
    while ((std::size_t(1) << bits) < n) {
        ++bits;
    }
    // Group g of any stage in bit-reversed order takes entry reverse(g) of
    // the last stage's table, in bits - 1 bits. For even g that is entry
    // reverse(g / 2), in bits - 2 bits, of its first quarter; for odd g the
    // same entry of its second quarter, which is the first turned by -90
    // degrees. The first quarter in that order is kept.
    const std::size_t entries = std::max<std::size_t>(quarter, 1);
    for (std::size_t g = 0; g < entries; ++g) {
        const std::size_t k = Reverse(g, bits - 2);
        m_qr[g] = m_wr[last + k];
        m_qi[g] = m_wi[last + k];
    }
    // Rows of the split no longer than a cache block, so that Apply clears
    // the bins of each block while it holds it.
    m_lowBits = bits / 2;
    while ((std::size_t(1) << m_lowBits) > kCacheBlock) {
        --m_lowBits;
    }
    m_reverseLow.resize(std::size_t(1) << m_lowBits);
    for (std::size_t v = 0; v < m_reverseLow.size(); ++v) {
        m_reverseLow[v] = static_cast<std::uint32_t>(Reverse(v, m_lowBits));
    }
    m_reverseHigh.resize(std::size_t(1) << (bits - m_lowBits));
    for (std::size_t v = 0; v < m_reverseHigh.size(); ++v) {
        m_reverseHigh[v] = static_cast<std::uint32_t>(Reverse(v, bits - m_lowBits));
    }
    // Stage h takes every (n / 2h)-th entry, as many as it reads.
    for (std::size_t h = 1; h < half; h *= 2) {
        const std::size_t stride = half / h;
        for (std::size_t j = 0, stored = StoredTwiddles(h); j < stored; ++j) {
            m_wr[Offset(h) + j] = GetTwiddleReal(half, j * stride);
            m_wi[Offset(h) + j] = GetTwiddleImag(half, j * stride);
        }
    }
}

double CFastLowPass::GetTwiddleReal(std::size_t h, std::size_t j) const {
    const std::size_t stored = StoredTwiddles(h);
    return j < stored ? m_wr[Offset(h) + j] : m_wi[Offset(h) + j - stored];
}

double CFastLowPass::GetTwiddleImag(std::size_t h, std::size_t j) const {
    const std::size_t stored = StoredTwiddles(h);
    return j < stored ? m_wi[Offset(h) + j] : -m_wr[Offset(h) + j - stored];
}

std::size_t CFastLowPass::BlockStages(double* re, double* im, std::size_t block,
                                      bool conjugate) const {
    const double* wr = m_wr;
    const double* wi = m_wi;
    // The twiddles of the first two stages: offset 0 of both and offset 1
    // of the second, e^0 and e^(-i pi / 2) as the table holds them.
    kernels::FftFirstTwoStages(m_level, re, im, block, m_wr[1], conjugate ? -m_wi[1] : m_wi[1],
                               m_wr[3], conjugate ? -m_wi[3] : m_wi[3]);
    std::size_t k = 4;
    for (; 4 * k <= block; k *= 4) {
        kernels::FftStagePair(m_level, re, im, block, k, wr + Offset(k), wi + Offset(k),
                              wr + Offset(2 * k), wi + Offset(2 * k), conjugate);
    }
    if (2 * k <= block) {
        kernels::FftStage(m_level, re, im, block, k, wr + Offset(k), wi + Offset(k), conjugate);
        k *= 2;
    }
    return k;
}

bool CFastLowPass::WideStages(double* re, double* im, std::size_t h, bool conjugate,
                              double scale) const {
    const std::size_t n = m_n;
    const double* wr = m_wr;
    const double* wi = m_wi;
    // The stages whose groups fit the second-level cache, one such span at a
    // time, before the stages that reach across it.
    const std::size_t span = std::min(n, kSecondLevelSpan);
    const std::size_t first = h;
    for (std::size_t base = 0; base < n; base += span) {
        for (h = first; 4 * h <= span; h *= 4) {
            kernels::FftStagePair(m_level, re + base, im + base, span, h, wr + Offset(h),
                                  wi + Offset(h), wr + Offset(2 * h), wi + Offset(2 * h),
                                  conjugate);
        }
    }
    for (; 4 * h <= n; h *= 4) {
        kernels::FftStagePair(m_level, re, im, n, h, wr + Offset(h), wi + Offset(h),
                              wr + Offset(2 * h), wi + Offset(2 * h), conjugate);
    }
    if (2 * h <= n) {
        if (scale != 0.0) {
            // The last stage alone: only its real parts are wanted, scaled.
            kernels::FftStageScaledReal(m_level, re, im, n, h, wr + Offset(h), wi + Offset(h),
                                        conjugate, scale);
            return true;
        }
        kernels::FftStage(m_level, re, im, n, h, wr + Offset(h), wi + Offset(h), conjugate);
    }
    return false;
}

void CFastLowPass::Stages(double* re, double* im, bool conjugate) const {
    // The first two stages and those up to half-length block / 2 one cache
    // block at a time; the butterflies of a stage never reach across a group,
    // so the blocks are independent until a stage's groups outgrow them.
    const std::size_t block = std::min(m_n, kCacheBlock);
    std::size_t h = 4;
    for (std::size_t base = 0; base < m_n; base += block) {
        h = BlockStages(re + base, im + base, block, conjugate);
    }
    WideStages(re, im, h, conjugate, 0.0);
}

void CFastLowPass::ReversedRun(double* re, double* im, std::size_t piece, std::size_t dFirst,
                               std::size_t dLast, std::size_t begin, std::size_t end) const {
    const double* qr = m_qr;
    const double* qi = m_qi;
    // An odd number of stages starts with one alone, the rest go in pairs.
    std::size_t stages = 0;
    for (std::size_t d = dFirst; d >= dLast; d /= 2) {
        ++stages;
    }
    for (std::size_t base = begin; base < end; base += piece) {
        double* r = re + base;
        double* i = im + base;
        std::size_t d = dFirst;
        if (stages % 2 != 0) {
            kernels::FftReversedStage(m_level, r, i, piece, d, qr, qi, base / (2 * d));
            d /= 2;
        }
        for (; d >= 2 * dLast; d /= 4) {
            kernels::FftReversedStagePair(m_level, r, i, piece, d, qr, qi, base / (2 * d));
        }
    }
}

void CFastLowPass::ReversedStages(double* re, double* im) const {
    // The stages from the widest groups down to those of a cache block: those
    // whose groups outgrow the second-level span over the whole array, then
    // those within a span one span at a time. The stages within a block come
    // after, one block at a time.
    const std::size_t n = m_n;
    const std::size_t span = std::min(n, kSecondLevelSpan);
    const std::size_t block = std::min(n, kCacheBlock);
    std::size_t wide = 0;
    for (std::size_t d = n / 2; d >= span; d /= 2) {
        ++wide;
    }
    if (wide % 2 != 0) {
        // The first stage runs alone over the whole array: it takes the
        // imaginary parts, all zeros, without a pass to clear them.
        kernels::FftReversedRealStage(m_level, re, im, n, n / 2, m_qr, m_qi);
        if (wide > 1) {
            ReversedRun(re, im, n, n / 4, span, 0, n);
        }
    } else {
        std::fill(im, im + n, 0.0);
        if (wide > 0) {
            ReversedRun(re, im, n, n / 2, span, 0, n);
        }
    }
    if (span / 2 >= block) {
        ReversedRun(re, im, span, span / 2, block, 0, n);
    }
}

void CFastLowPass::ClearReversed(double* re, double* im, std::size_t first, std::size_t last,
                                 std::size_t rowBegin, std::size_t rowEnd) const {
    // Index p = (high part, low part) holds bin k = reverse(low) highCount +
    // reverse(high); for each high part the bins to clear are a range of
    // reverse(low).
    const std::size_t highCount = m_reverseHigh.size();
    const std::size_t lowCount = m_reverseLow.size();
    for (std::size_t high = rowBegin; high < rowEnd; ++high) {
        const std::size_t r = m_reverseHigh[high];
        const auto bound = [&](std::size_t k) {
            const std::size_t v = k > r ? (k - r + highCount - 1) / highCount : 0;
            return std::min(v, lowCount);
        };
        double* pr = re + high * lowCount;
        double* pi = im + high * lowCount;
        for (std::size_t v = bound(first), end = bound(last); v < end; ++v) {
            pr[m_reverseLow[v]] = 0.0;
            pi[m_reverseLow[v]] = 0.0;
        }
    }
}

void CFastLowPass::Forward(double* re, double* im) const {
    ReversedStages(re, im);
    const std::size_t block = std::min(m_n, kCacheBlock);
    ReversedRun(re, im, block, block / 2, 1, 0, m_n);
    kernels::BitReverse(re, im, m_n);
}

void CFastLowPass::InverseUnscaled(double* re, double* im) const {
    kernels::BitReverse(re, im, m_n);
    Stages(re, im, true);
}

std::size_t CLowPassScratch::SizeFor(std::size_t n) {
    return n + kPageBytes / sizeof(double);
}

void CFastLowPass::Apply(double* samples, long long g, CLowPassScratch& scratch) const {
    const std::size_t n = m_n;
    scratch.im.resize(CLowPassScratch::SizeFor(n));
    double* im = ImaginaryParts(samples, scratch.im);
    // The forward transform comes out in bit-reversed order, which is the
    // order the inverse's stages take: neither needs the permutation.
    ReversedStages(samples, im);
    const long long last = static_cast<long long>(n) - g;
    const long long first = std::max(0LL, g);
    const bool clear = first < last;
    // The forward's last stages, the clearing and the inverse's first stages
    // one cache block at a time: the block holds whole rows of the split
    // index.
    const std::size_t block = std::min(n, kCacheBlock);
    const std::size_t row = m_reverseLow.size();
    std::size_t h = 4;
    for (std::size_t base = 0; base < n; base += block) {
        ReversedRun(samples, im, block, block / 2, 1, base, base + block);
        if (clear) {
            ClearReversed(samples, im, static_cast<std::size_t>(first),
                          static_cast<std::size_t>(last), base / row, (base + block) / row);
        }
        h = BlockStages(samples + base, im + base, block, true);
    }
    // n is a power of two: the product with 1 / n rounds the same real
    // number as the quotient, so it gives the same double, and costs less.
    const double inverse = 1.0 / static_cast<double>(n);
    if (WideStages(samples, im, h, true, inverse)) {
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = samples[i] * inverse;
    }
}

std::shared_ptr<const CFastLowPass> SharedFastLowPass(std::size_t n, kernels::CSimd level) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const CFastLowPass>> made;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::shared_ptr<const CFastLowPass>& p : made) {
        if (p->GetSize() == n && p->GetLevel() == level) {
            return p;
        }
    }
    std::shared_ptr<const CFastLowPass> p = std::make_shared<const CFastLowPass>(n, level);
    // Conversions use one length; a few kept tables cover any mix.
    if (made.size() >= 4) {
        made.erase(made.begin());
    }
    made.push_back(p);
    return p;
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
