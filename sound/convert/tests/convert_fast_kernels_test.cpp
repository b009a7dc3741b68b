// The fast computation's kernels against the plain ones they replace, at every
// vector level the processor has: the same doubles (or, for the guarded
// resampler, a bound that provably keeps the same target codes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sound/convert/ConvertKernels.h"
#include "sound/convert/FastLowPass.h"
#include "sound/convert/FastResample.h"
#include "sound/convert/Fft.h"
#include "sound/convert/KaiserFir.h"
#include "sound/convert/SampleCopy.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/convert/SincResampler.h"

namespace {

using SL::kernels::CSimd;
using Complex = std::complex<double>;

// Feeds the same input to a plain routine and to its vectorised counterpart and compares the
// results, largely bit by bit through SameBits, so that a changed order of rounding fails even
// where nobody would hear it. Levels gives SCALAR followed by the instruction sets up to the one
// BestSimd reports, and many tests loop over that list. Signal and Fractions draw from generators
// with fixed seeds, so a failure repeats on the next run. Where the order of summation is free, as
// in the dot products, a tolerance or the guard's own bound takes the place of the bit comparison.
std::vector<CSimd> Levels() {
    std::vector<CSimd> levels = {CSimd::SCALAR};
    if (static_cast<int>(SL::kernels::BestSimd()) >= static_cast<int>(CSimd::SSE2))
        levels.push_back(CSimd::SSE2);
    if (static_cast<int>(SL::kernels::BestSimd()) >= static_cast<int>(CSimd::AVX))
        levels.push_back(CSimd::AVX);
    if (SL::kernels::BestSimd() == CSimd::AVX512)
        levels.push_back(CSimd::AVX512);
    return levels;
}

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN matches a NaN with the same bits. Replacing it with == would let a lost sign of zero pass.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Samples that exercise the rounding: mixed magnitudes, exact zeros of both
// signs, repeated values.
std::vector<double> Signal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned kind = static_cast<unsigned>(rng() % 16);
        // Out of sixteen kinds, one gives 0.0, one -0.0 and one a value near 1e-300; the other
        // thirteen are uniform in [-1, 1). The tiny ones vanish when added to ordinary samples, so
        // they show whether additions happen in the same order.
        x[i] = kind == 0 ? 0.0 : kind == 1 ? -0.0 : kind == 2 ? 1e-300 * u(rng) : u(rng);
    }
    return x;
}

// The block and overlap fit together: 57344 + 2 * 4096 = 65536, a power of two. Mode 0 is used
// below for the FFT low-pass and mode 1 for the FIR one; the null progress is replaced by the
// converter itself.
SL::CSampleFileConverter Converter(double targetRate, int mode) {
    return SL::CSampleFileConverter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                    targetRate, mode, 57344, 4096, nullptr);
}

TEST(FastFft, ForwardGivesTheSameDoublesAsTheReference) {
    for (CSimd level : Levels()) {
        // Doubling from 4 runs through all the powers of two up to 65536, so both even and odd
        // numbers of radix-2 stages occur.
        for (std::size_t n = 4; n <= 65536; n *= 2) {
            SCOPED_TRACE(::testing::Message() << "level " << int(level) << " n " << n);
            const std::vector<double> x = Signal(n, static_cast<unsigned>(n));
            std::vector<Complex> expected(n);
            for (std::size_t i = 0; i < n; ++i)
                expected[i] = Complex(x[i], 0.0);
            SL::CFft reference;
            reference.Forward(expected);
            const SL::CFastLowPass fast(n, level);
            // The fast transform works in place on separate real and imaginary arrays, so it gets
            // its own copy of x. The imaginary array starts as zeros, matching the 0.0 given to
            // the reference.
            std::vector<double> re = x, im(n);
            fast.Forward(re.data(), im.data());
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_TRUE(SameBits(re[k], expected[k].real())) << k;
                ASSERT_TRUE(SameBits(im[k], expected[k].imag())) << k;
            }
        }
    }
}

TEST(FastFft, TwiddlesAreTheReferencesTable) {
    for (std::size_t n : {4u, 8u, 1024u, 65536u}) {
        SL::CFft reference;
        reference.MakeTwiddles(static_cast<int>(n));
        const SL::CFastLowPass fast(n, SL::kernels::BestSimd());
        // Here h is half the butterfly length of a stage, so the stages run over h = 1, 2, 4 up to
        // n / 2.
        for (std::size_t h = 1; h < n; h *= 2) {
            for (std::size_t j = 0; j < h; ++j) {
                // A stage of half-length h takes every n / (2h)-th entry of the reference's table.
                // With n = 8 and h = 2 the step is 2, so j = 1 compares with entry 2; with h = 4
                // the step is 1. The index stays below n / 2.
                const Complex w = reference.GetTwiddles()[j * (n / (2 * h))];
                ASSERT_TRUE(SameBits(fast.GetTwiddleReal(h, j), w.real())) << n << " " << h;
                ASSERT_TRUE(SameBits(fast.GetTwiddleImag(h, j), w.imag())) << n << " " << h;
            }
        }
    }
    // Two requests with the same length and level have to compare equal, so that callers can share
    // what was built once.
    EXPECT_EQ(SL::SharedFastLowPass(65536, CSimd::SSE2), SL::SharedFastLowPass(65536, CSimd::SSE2));
}

TEST(FastFft, LowPassGivesTheSameDoublesAsTheReference) {
    // The rates cover common sources, one barely above the target (44101) and one far above it
    // (1e6); the short lengths reach stages too small to fill a wide vector.
    struct Case {
        std::size_t n;
        double rs;
    } cases[] = {{65536, 48000}, {65536, 96000}, {65536, 192000}, {65536, 88200}, {65536, 44101},
                 {4, 48000},     {8, 96000},     {64, 48000},     {1024, 50000},  {4096, 1e6}};
    for (CSimd level : Levels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "level " << int(level) << " n " << c.n << " rs " << c.rs);
            std::vector<double> expected = Signal(c.n, static_cast<unsigned>(c.rs));
            // Copied before the reference runs, because LowPassFft overwrites the vector it is
            // given.
            std::vector<double> actual = expected;
            ASSERT_TRUE(Converter(44100, 0).LowPassFft(c.rs, expected));
            // The cutoff as a bin number: bin k lies at k * rs / n Hz, so the target's Nyquist
            // frequency 22050 falls at n * 44100 / (2 * rs). For n = 65536 and rs = 48000 that is
            // 30105.6, hence 30106; for rs = 44101 it is 32767, one below the middle bin. It has
            // to agree with the bin the reference picks, or the outputs differ everywhere.
            const long long g = GT::Round<int>(static_cast<double>(c.n) * 44100 / (2.0 * c.rs));
            const SL::CFastLowPass fast(c.n, level);
            SL::CLowPassScratch scratch;
            fast.Apply(actual.data(), g, scratch);
            for (std::size_t i = 0; i < c.n; ++i)
                ASSERT_TRUE(SameBits(actual[i], expected[i])) << i;
        }
    }
}

TEST(FastFir, GivesTheSameDoublesAsTheReference) {
    for (CSimd level : Levels()) {
        // The lengths lie below, at and just above 65, the overlap that mode 1 reports, and go up
        // to a full 65536. With 0 nothing is compared; that case only requires both calls to cope
        // with an empty buffer.
        for (std::size_t n : {0u, 40u, 65u, 66u, 200u, 1003u, 65536u}) {
            SCOPED_TRACE(::testing::Message() << "level " << int(level) << " n " << n);
            std::vector<double> expected = Signal(n, 5);
            std::vector<double> actual = expected;
            ASSERT_TRUE(Converter(44100, 1).LowPassFir(48000, expected));
            // The design has to match what LowPassFir uses for a 48000 Hz source and a 44100 Hz
            // target: the cutoff is half the target rate, and the 32 passed below is half of the
            // 64 here.
            const auto h = SL::DesignKaiserLowPass(64, 48000, 22050, 40);
            std::vector<double> result;
            // The filtered samples are expected back in the buffer that was passed in, since only
            // that is compared; the contents of result are not looked at.
            SL::FastLowPassFir(*h, 32, actual.data(), n, result, level);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(SameBits(actual[i], expected[i])) << i;
        }
    }
}

// Fractions as the cursor produces them, and the awkward ones: just above 0,
// just below 1 and 0.5.
std::vector<double> Fractions(std::size_t count) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // These fixed values come first, so even a small count includes them. A count below seven
    // still returns all seven.
    std::vector<double> x = {
        0.5, std::nextafter(0.5, 0.0), std::nextafter(1.0, 0.0), std::ldexp(1.0, -52), 1e-300, 0.25,
        0.75};
    while (x.size() < count) {
        const double v = u(rng);
        // One draw in four is scaled towards 0, one in four lies close to 1, and the remaining
        // half are uniform.
        switch (rng() % 4) {
            case 0:
                x.push_back(std::ldexp(v, -static_cast<int>(rng() % 50)));
                break;
            case 1:
                x.push_back(1.0 - std::ldexp(v, -static_cast<int>(rng() % 50)));
                break;
            default:
                x.push_back(v);
        }
    }
    for (double& v : x) {
        // Scaling can round onto an end of the interval: 1 - v * 2^-49 with v below 2^-5 is nearer
        // to 1.0 than to the double beneath it. The kernels are tested only strictly between 0 and
        // 1, so such values become 0.5.
        if (!(v > 0.0 && v < 1.0))
            v = 0.5;
    }
    return x;
}

TEST(FastSinc, FactorsAndSumGiveTheInterpolatorsValues) {
    const SL::CSincInterpolator kernel(64);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> buffer(64);
    std::vector<double> s(64), h(64);
    for (double x : Fractions(200000)) {
        // Fresh samples for each fraction, so that an error in one tap cannot stay hidden behind
        // one lucky buffer.
        for (double& v : buffer)
            v = u(rng);
        SL::SincFactors(kernel, x, s.data(), h.data());
        // The centre is element 31, with 31 taps before it and 32 after it, which uses exactly the
        // 64 elements of the buffer.
        const double fast = SL::SincSum(buffer.data() + 31, s.data(), h.data());
        ASSERT_TRUE(SameBits(fast, kernel.Interpolate(buffer.data() + 31, x))) << x;
    }
}

TEST(FastSinc, ManyOutputsAtOnceGiveTheInterpolatorsValues) {
    const SL::CSincInterpolator kernel(64);
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> buffer(4096);
    for (double& v : buffer)
        v = u(rng);
    // 20011 fractions make 540 batches of 37 and one of 31. Neither size is a multiple of a vector
    // width, so each call also runs the kernel's handling of leftovers.
    const std::vector<double> fractions = Fractions(20011);
    for (CSimd level : Levels()) {
        for (std::size_t first = 0; first < fractions.size(); first += 37) {
            const int count = static_cast<int>(std::min<std::size_t>(37, fractions.size() - first));
            std::vector<const double*> centres;
            std::vector<double> x, numerators, cosines, sines, out(count);
            for (int k = 0; k < count; ++k) {
                const double f = fractions[first + k];
                // The centres are scattered over the buffer and stay inside it: the largest is 31
                // + 3999 = 4030, whose last tap is element 4062 of 4096, and the smallest has its
                // first tap at element 0.
                centres.push_back(buffer.data() + 31 + (first + 7 * k) % 4000);
                x.push_back(f);
                // sin(pi f) equals sin(pi (1 - f)) on paper but not in the last bit. The branch at
                // 0.5 has to be the interpolator's own, or the numerators and with them the
                // outputs differ.
                numerators.push_back(f < 0.5 ? std::sin(M_PI * f) : std::sin(M_PI * (1.0 - f)));
                // The window angle of the first tap, which lies 31 + f before the output's
                // position. For f = 0.25 it is -31.25 * 2 pi / 64, about -3.068. SincMany gets
                // only this starting cosine and sine, plus the kernel's steps for moving on from
                // tap to tap.
                const double angle = 2.0 * M_PI * (-31.0 - f) / 64.0;
                cosines.push_back(std::cos(angle));
                sines.push_back(std::sin(angle));
            }
            SL::kernels::SincMany(level, centres.data(), x.data(), numerators.data(),
                                  cosines.data(), sines.data(), count, kernel.cosineStep,
                                  kernel.sineStep, out.data());
            for (int k = 0; k < count; ++k) {
                ASSERT_TRUE(SameBits(out[k], kernel.Interpolate(centres[k], x[k])))
                    << "level " << int(level) << " fraction " << x[k];
            }
        }
    }
}

// Three cursors run side by side from the same start: AdvanceCursor, CCursorStep and plain modf.
// Each continues from its own last result, so a single wrong bit is caught at the step where it
// arises.
TEST(FastSinc, CursorStepIsModf) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (double ratio : {48000.0 / 44100, 96000.0 / 44100, 32000.0 / 44100, 8000.0 / 44100,
                         44101.0 / 44100, 0.5, 2.0, 192000.0 / 44100}) {
        const SL::CCursorStep step(ratio);
        int index = 4096;
        double fraction = u(rng);
        int stepIndex = index;
        double stepFraction = fraction;
        int expectedIndex = index;
        double expectedFraction = fraction;
        for (int k = 0; k < 200000; ++k) {
            SL::AdvanceCursor(index, fraction, ratio);
            step(stepIndex, stepFraction);
            double whole = 0.0;
            // modf splits the sum into whole frames and the new fraction. With ratio 48000 /
            // 44100, about 1.0884, a fraction of 0.5 gives 1.5884: the index advances by 1 and
            // 0.5884 remains. With ratio 0.5 the whole part is 0 or 1.
            expectedFraction = std::modf(expectedFraction + ratio, &whole);
            expectedIndex += static_cast<int>(whole);
            ASSERT_EQ(index, expectedIndex);
            ASSERT_TRUE(SameBits(fraction, expectedFraction));
            ASSERT_EQ(stepIndex, expectedIndex);
            ASSERT_TRUE(SameBits(stepFraction, expectedFraction));
        }
    }
}

// The period is the denominator of source rate / target rate in lowest terms, the number of
// outputs after which the fractional positions repeat. 48000 / 44100 = 160 / 147 gives 147, and
// 32000 / 44100 = 320 / 441 gives 441. A result of 0 means that there is no usable period.
TEST(FastSinc, PhasePeriods) {
    EXPECT_EQ(SL::PhasePeriod(48000, 44100), 147);
    EXPECT_EQ(SL::PhasePeriod(96000, 44100), 147);
    EXPECT_EQ(SL::PhasePeriod(32000, 44100), 441);
    EXPECT_EQ(SL::PhasePeriod(22050, 44100), 2);
    EXPECT_EQ(SL::PhasePeriod(88200, 44100), 1);
    EXPECT_EQ(SL::PhasePeriod(44101, 44100), 0);  // 44100 outputs: no small period
    EXPECT_EQ(SL::PhasePeriod(44100.5, 44100), 0);
}

// The guard's code is DoubleToSample's, everywhere and especially at the
// rounding boundaries and the saturation.
template <SL::BitDepthCode D>
void CheckGuardCode() {
    using S = SL::CIntegerSampleScale<D>;
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 1e300, -1e300, 1e-300};
    // 300 codes on either side of zero and of both ends of the range, each visited at its half-way
    // points, where one bit decides which code results.
    for (int k = -300; k <= 300; ++k) {
        for (double base :
             {(k + 0.5) / S::SPAN, (k - 0.5) / S::SPAN, (S::FULL - S::ZERO + k + 0.5) / S::SPAN,
              (-(S::FULL - S::ZERO) + k - 0.5) / S::SPAN}) {
            double v = base;
            // Four steps down and then nine values upwards cover the boundary itself and its four
            // neighbours on each side. The -10 and 10 only give the direction of the steps.
            for (int u = 0; u < 4; ++u)
                v = std::nextafter(v, -10.0);
            for (int u = 0; u < 9; ++u, v = std::nextafter(v, 10.0))
                xs.push_back(v);
        }
    }
    std::mt19937_64 rng(9);
    // The range goes beyond full scale on both sides, so that random values saturate too.
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (int i = 0; i < 100000; ++i)
        xs.push_back(u(rng));
    for (double x : xs) {
        // Widening to long long compares the codes as numbers, whatever sample type DoubleToSample
        // returns.
        ASSERT_EQ(SL::GuardCode(D, x), static_cast<long long>(SL::DoubleToSample<D>(x))) << x;
    }
}

TEST(FastSinc, GuardCodeIsDoubleToSample) {
    CheckGuardCode<SL::INTEGER8>();
    CheckGuardCode<SL::INTEGER8S>();
    CheckGuardCode<SL::INTEGER16>();
    CheckGuardCode<SL::INTEGER24>();
    EXPECT_TRUE(SL::IsGuardedFormat(SL::INTEGER16));
    EXPECT_FALSE(SL::IsGuardedFormat(SL::INTEGER32));
    EXPECT_FALSE(SL::IsGuardedFormat(SL::FLOAT32));
    EXPECT_FALSE(SL::IsGuardedFormat(SL::FLOAT64));
}

// The bound the guard relies on: the dot product with the weights of a
// nearby anchor stays within sum |x| (rounding + slope |drift|) of the plain
// kernel's value, with room to spare. Measured against the bound's own terms
// so that a smaller margin than claimed shows.
TEST(FastSinc, GuardBoundHoldsWithMargin) {
    const SL::CSincInterpolator kernel(64);
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> buffer(64), s(64), h(64), w(64);
    double worst = 0.0;
    double worstRounding = 0.0;  // anchors at the output's own fraction
    for (CSimd level : Levels()) {
        for (double x : Fractions(100000)) {
            for (double& v : buffer)
                v = u(rng);
            double drift = 0.0;
            double anchor = x;
            // About half of the outputs use weights made for a slightly different fraction, less
            // than 2^-30 away; the rest use weights for their own fraction and so measure rounding
            // alone.
            if (rng() % 2 == 0) {
                drift = std::ldexp(u(rng), -30 - static_cast<int>(rng() % 20));
                anchor = x + drift;
                // An anchor pushed out of the open interval falls back to x. The drift has to be
                // cleared with it, because the test for drift == 0.0 below sorts the sample by it.
                if (!(anchor > 0.0 && anchor < 1.0)) {
                    anchor = x;
                    drift = 0.0;
                }
            }
            SL::SincFactors(kernel, anchor, s.data(), h.data());
            // Folding both factors and the 0.5 into one weight rounds differently from the
            // interpolator, which is why this test needs a bound and not SameBits.
            for (int j = 0; j < 64; ++j)
                w[j] = s[j] * h[j] * 0.5;
            // Dot64 starts at the first tap and Interpolate is given the centre, but both read the
            // same 64 samples.
            const double fast = SL::kernels::Dot64(level, buffer.data(), w.data());
            const double plain = kernel.Interpolate(buffer.data() + 31, x);
            double sum = 0.0;
            for (double v : buffer)
                sum += std::fabs(v);
            const double bound =
                sum * (SL::kGuardRounding + SL::kGuardSlope * std::fabs(anchor - x));
            // A ratio of 1 would use up the whole bound. The limits below ask for ten times the
            // room in general and a hundred times without drift.
            worst = std::max(worst, std::fabs(fast - plain) / bound);
            if (drift == 0.0)
                worstRounding = std::max(worstRounding, std::fabs(fast - plain) / bound);
        }
    }
    std::printf("worst |fast - plain| / bound: %.3g, without drift %.3g\n", worst, worstRounding);
    EXPECT_LT(worst, 0.1);
    EXPECT_LT(worstRounding, 0.01);
}

TEST(FastKernels, PeakAndDot) {
    for (CSimd level : Levels()) {
        // 1001 samples leave a remainder at any vector width, so the tail of the peak search runs
        // too.
        const std::vector<double> x = Signal(1001, 4);
        double peak = 0.0;
        for (double v : x)
            peak = std::max(peak, std::fabs(v));
        // Taking a maximum does not round, so the peak has to be exact in whatever order it is
        // found. The dot product below depends on the order of summation and gets a tolerance.
        EXPECT_EQ(SL::kernels::PeakMagnitude(level, x.data(), x.size()), peak);
        EXPECT_EQ(SL::kernels::PeakMagnitude(level, x.data(), 0), 0.0);
        double dot = 0.0;
        for (int k = 0; k < 64; ++k)
            dot += x[k] * x[k + 100];
        EXPECT_NEAR(SL::kernels::Dot64(level, x.data(), x.data() + 100), dot, 1e-14);
    }
}

// Many outputs at once, in whole batches and with a remainder: each one the
// dot product of its own taps and weights, in whichever order of summation.
TEST(FastKernels, DotManyGivesEachOutputsDot) {
    const std::vector<double> x = Signal(4096, 5);
    std::mt19937 rng(6);
    for (CSimd level : Levels()) {
        // These counts lie around multiples of 8: nothing at all, only a remainder, exactly one or
        // two batches, and batches followed by a remainder.
        for (int count : {0, 1, 7, 8, 9, 16, 23}) {
            SCOPED_TRACE(::testing::Message() << "level " << int(level) << " count " << count);
            std::vector<int> offsets(static_cast<std::size_t>(count));
            std::vector<const double*> weights(offsets.size());
            for (int k = 0; k < count; ++k) {
                // Taps end at element 1999 + 63 = 2062 at most and weights at 2048 + 1899 + 63 =
                // 4010, both inside the 4096 samples.
                offsets[k] = static_cast<int>(rng() % 2000);
                weights[k] = x.data() + 2048 + rng() % 1900;
            }
            // One slot more than needed, filled with 7.0; it must still hold 7.0 afterwards, which
            // shows that the last batch did not write too far.
            std::vector<double> out(offsets.size() + 1, 7.0);
            SL::kernels::Dot64Many(level, x.data(), offsets.data(), weights.data(), count,
                                   out.data());
            for (int k = 0; k < count; ++k) {
                double dot = 0.0;
                for (int j = 0; j < 64; ++j)
                    dot += x[offsets[k] + j] * weights[k][j];
                EXPECT_NEAR(out[k], dot, 1e-14) << k;
            }
            EXPECT_EQ(out[count], 7.0);
        }
    }
}

// Packed 24-bit samples read four at a time give SampleToDouble's doubles,
// in both byte orders, for every channel of one to four interleaved
// channels, and never read past the bytes they are given.
TEST(FastKernels, Decode24GivesTheQuotientsOfThePlainRead) {
    std::mt19937 rng(11);
    constexpr double kSpan = SL::CIntegerSampleScale<SL::INTEGER24>::SPAN;
    for (CSimd level : Levels()) {
        for (const bool big : {false, true}) {
            for (int channels = 1; channels <= 4; ++channels) {
                for (std::size_t frames : {0u, 3u, 4u, 7u, 64u, 1001u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "level " << int(level) << " big " << big << " channels "
                                 << channels << " frames " << frames);
                    const std::size_t stride = 3u * static_cast<std::size_t>(channels);
                    // Exactly the samples' bytes: a read past them is a fault
                    // that the sanitizers see.
                    std::vector<unsigned char> raw(frames * stride);
                    for (unsigned char& b : raw)
                        b = static_cast<unsigned char>(rng());
                    if (frames > 3) {
                        // The extremes of the format.
                        for (int k = 0; k < 3; ++k) {
                            // Frame 0 of the first channel becomes 0x800000, the most negative
                            // code, and frame 1 becomes 0x7FFFFF, the largest. The top byte, which
                            // carries the sign, is byte 0 in big-endian order and byte 2 in
                            // little-endian.
                            raw[static_cast<std::size_t>(k)] = k == (big ? 0 : 2) ? 0x80 : 0x00;
                            raw[stride + static_cast<std::size_t>(k)] =
                                k == (big ? 0 : 2) ? 0x7F : 0xFF;
                        }
                    }
                    const SL::CSampleEndianConverter<SL::INTEGER24> converter(
                        big ? GT::CEndianness::BIG : GT::CEndianness::LITTLE);
                    for (int channel = 0; channel < channels; ++channel) {
                        const std::size_t skip = 3u * static_cast<std::size_t>(channel);
                        std::vector<double> out(frames + 1, 7.0);
                        const unsigned char* p = raw.data() + skip;
                        // The byte count runs from p to the end of raw and tells the kernel how
                        // far it may read. With no frames, raw is empty while skip can be 3 or
                        // more; the min keeps the unsigned subtraction from wrapping to a huge
                        // count.
                        const std::size_t done = SL::kernels::Decode24(
                            level, p, frames, stride, raw.size() - std::min(skip, raw.size()), big,
                            kSpan, out.data());
                        ASSERT_LE(done, frames);
                        // Below AVX the kernel converts nothing and reports 0. The return value
                        // tells a caller where to carry on with the plain read.
                        if (static_cast<int>(level) < static_cast<int>(CSimd::AVX)) {
                            EXPECT_EQ(done, 0u);
                        } else if (frames >= 64) {
                            // Up to eight frames may be left over, since a wide load near the end
                            // would pass the last byte. Of 64 frames at least 56 have to be
                            // converted.
                            EXPECT_GE(done, frames - 8);
                        }
                        for (std::size_t f = 0; f < done; ++f) {
                            const double expected =
                                SL::SampleToDouble<SL::INTEGER24>(converter.Load(p + f * stride));
                            ASSERT_TRUE(SameBits(out[f], expected)) << f;
                        }
                        // The first slot after the reported count is untouched, so done is neither
                        // too small nor is there a stray write behind it.
                        EXPECT_EQ(out[done], 7.0);
                    }
                }
            }
        }
    }
}

}  // namespace
