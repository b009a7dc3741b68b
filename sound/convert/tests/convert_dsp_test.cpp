// The converter's signal kernels: FFT, brick-wall low-pass, Kaiser FIR and the
// windowed-sinc resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sound/convert/Fft.h"
#include "sound/convert/KaiserFir.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/convert/SincResampler.h"

namespace {

using Complex = std::complex<double>;

// Compares the signal kernels with slow, direct formulas or with inputs whose result is known in
// closed form. The FFT is held against a plain DFT, and the low-pass filters against pure cosines
// and a direct convolution. The Kaiser taps and sinc weights are held against their defining
// expressions, and the resampler against source samples and the interpolator itself. Random inputs
// come from fixed seeds, so a failure repeats. The last tests follow the source position that
// Resample takes by reference and carries from one block to the next.
std::vector<Complex> RandomComplex(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> v(n);
    for (Complex& x : v)
        x = Complex(u(rng), u(rng));
    return v;
}

// Sums all n * n terms in long double, so its own rounding stays well below the tolerance of the
// FFT test. The result is unscaled.
std::vector<Complex> NaiveDft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<Complex> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // The factor repeats every n steps, so reducing k * j first keeps the angle within one
            // turn and loses no accuracy. For n = 2048 and k = j = 2047 the remainder is 1.
            const long double a = -2.0L * 3.141592653589793238462643383279502884L *
                                  static_cast<long double>((k * j) % n) /
                                  static_cast<long double>(n);
            re += x[j].real() * std::cos(a) - x[j].imag() * std::sin(a);
            im += x[j].real() * std::sin(a) + x[j].imag() * std::cos(a);
        }
        y[k] = Complex(static_cast<double>(re), static_cast<double>(im));
    }
    return y;
}

// A block of 57344 with an overlap of 4096 on both sides gives 65536 points, a power of two as the
// FFT needs.
SL::CSampleFileConverter MakeConverter(double targetRate, int mode = 0) {
    return SL::CSampleFileConverter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                    targetRate, mode, 57344, 4096, nullptr);
}

TEST(Fft, MatchesNaiveDftAndInverts) {
    // The sizes include even and odd powers of two, from 2^2 to 2^11.
    for (std::size_t n : {4u, 8u, 64u, 512u, 2048u}) {
        SCOPED_TRACE(n);
        const std::vector<Complex> x = RandomComplex(n, static_cast<unsigned>(n));
        const std::vector<Complex> expected = NaiveDft(x);
        std::vector<Complex> y = x;
        SL::CFft fft;
        fft.Forward(y);
        double worst = 0;
        for (std::size_t k = 0; k < n; ++k)
            worst = std::max(worst, std::abs(y[k] - expected[k]));
        EXPECT_LT(worst, 1e-9);
        // Forward matched the unscaled sum, so getting x back means that Inverse applies the
        // factor 1 / n.
        fft.Inverse(y);
        worst = 0;
        for (std::size_t k = 0; k < n; ++k)
            worst = std::max(worst, std::abs(y[k] - x[k]));
        EXPECT_LT(worst, 1e-12);
    }
}

TEST(Fft, TwiddlesFollowTheRotationAndAreReused) {
    SL::CFft fft;
    fft.MakeTwiddles(65536);
    const std::vector<Complex>& t = fft.GetTwiddles();
    // Half a turn is enough for a transform of 65536 points, hence 32768 factors.
    ASSERT_EQ(t.size(), 32768u);
    double worst = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
        worst = std::max(
            worst,
            std::abs(t[k] - std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / 65536.0)));
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(t[0], Complex(1.0, 0.0));
    // Exact equality: a cosine evaluated at a rounded pi / 2 would leave about 6e-17 in the real
    // part.
    EXPECT_EQ(t[16384], Complex(0.0, -1.0));  // the second quarter starts turned by -90 degrees
    const Complex* before = t.data();
    fft.MakeTwiddles(65536);
    // Asking for the same length again must keep the storage, while another length replaces the
    // table, here with 8 / 2 = 4 factors.
    EXPECT_EQ(fft.GetTwiddles().data(), before);
    fft.MakeTwiddles(8);
    EXPECT_EQ(fft.GetTwiddles().size(), 4u);
}

TEST(Fft, BitReverseOfEight) {
    std::vector<Complex> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(Complex(i, 0));
    SL::CFft::BitReverse(v);
    // Positions are reversed as three-bit numbers: 1 (001) trades places with 4 (100), while 2
    // (010) stays.
    const int expected[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i].real(), expected[i]) << i;
}

// A cosine at bin k has its energy at k and N - k. The brick wall clears
// g .. N - g - 1, so bin g - 1 passes whole, bin g keeps its mirror (half the
// amplitude) and bin g + 1 vanishes; at 48 kHz that is 30106 .. 35429, 5324
// bins.
TEST(LowPassFft, ClearsExactlyTheBinsFromGToItsMirror) {
    // g is the bin of 22050 Hz, half the target rate, among 65536: 22050 / 48000 * 65536 = 30105.6
    // gives 30106, and 88200 gives exactly 16384.
    struct Case {
        double rs;
        int g;
    } cases[] = {{48000, 30106}, {88200, 16384}, {96000, 15053}};
    const int n = 65536;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rs);
        const SL::CSampleFileConverter converter = MakeConverter(44100);
        for (int bin : {c.g - 1, c.g, c.g + 1, n / 2}) {
            std::vector<double> x(n);
            for (int i = 0; i < n; ++i)
                x[i] = std::cos(2.0 * M_PI * static_cast<double>((std::int64_t(bin) * i) % n) / n);
            std::vector<double> y = x;
            ASSERT_TRUE(converter.LowPassFft(c.rs, y));
            // At bin g the surviving mirror is a single complex exponential, whose real part is
            // half the cosine. Comparing samples rather than magnitudes also catches a phase
            // shift.
            const double gain = bin < c.g ? 1.0 : (bin == c.g ? 0.5 : 0.0);
            double worst = 0;
            for (int i = 0; i < n; ++i)
                worst = std::max(worst, std::abs(y[i] - gain * x[i]));
            EXPECT_LT(worst, 1e-10) << "bin " << bin;
        }
    }
}

TEST(LowPassFft, ConstantPassesUnchanged) {
    std::vector<double> x(4096, 0.25);
    ASSERT_TRUE(MakeConverter(44100).LowPassFft(48000, x));
    for (double v : x)
        ASSERT_NEAR(v, 0.25, 1e-14);
}

// The attenuations cover the three ranges of Kaiser's rule: zero below 21, a curve up to 50, and a
// straight line above, where 0.1102 * (60 - 8.7) = 5.65326. At 21 the curve must start from zero.
TEST(Kaiser, BetaAndBessel) {
    EXPECT_DOUBLE_EQ(SL::KaiserBeta(40.0), 3.3953210522614574);
    EXPECT_EQ(SL::KaiserBeta(20.0), 0.0);
    EXPECT_NEAR(SL::KaiserBeta(60.0), 5.65326, 1e-12);
    EXPECT_NEAR(SL::KaiserBeta(21.0), 0.0, 1e-15);
    EXPECT_EQ(SL::BesselI0(0.0), 1.0);
    for (double x : {0.5, 1.0, 3.3953210522614574, 5.65326, 8.0}) {
        // The ratio measures relative error, which suits a function that grows from 1 to over 400
        // in this range.
        EXPECT_NEAR(SL::BesselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1e-13) << x;
    }
}

TEST(Kaiser, DesignGivesTheWindowedSincTaps) {
    struct Case {
        double fs, fc, a;
    } cases[] = {{48000, 22050, 40}, {96000, 22050, 40}, {48000, 22050, 20}, {48000, 22050, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs + c.a);
        const auto h = SL::DesignKaiserLowPass(64, c.fs, c.fc, c.a);
        ASSERT_EQ(h->size(), 65u);
        // The centre tap is the limit of the sinc, 2 * fc / fs, with a window of 1: 44100 / 48000
        // = 0.91875.
        EXPECT_DOUBLE_EQ((*h)[32], 2 * c.fc / c.fs);
        const double beta = SL::KaiserBeta(c.a);
        for (int k = 0; k <= 64; ++k) {
            EXPECT_EQ((*h)[k], (*h)[64 - k]) << k;
            const int i = k - 32;
            // The formula below is 0 / 0 at the centre, which was checked above.
            if (i == 0)
                continue;
            // r runs from -1 to 1 across the taps. At the ends the window falls to 1 / I0(beta),
            // not to zero; for an attenuation of 20 beta is 0 and the window is flat.
            const double r = 2.0 * i / 64.0;
            const double w =
                std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, beta);
            const double expected = std::sin(2 * M_PI * i * c.fc / c.fs) / (M_PI * i) * w;
            EXPECT_NEAR((*h)[k], expected, 1e-13) << k;
        }
    }
    EXPECT_DOUBLE_EQ((*SL::DesignKaiserLowPass(64, 48000, 22050, 40))[32], 0.91875);
}

// The history is the tap count minus one minus the delay: 65 - 1 - 32 = 32. An empty table gives
// -33, so the length has to be signed.
TEST(Fir, TableLengths) {
    const SL::CFirFilterTable table(std::vector<double>(65, 0.0), 32);
    EXPECT_EQ(table.GetDelay(), 32);
    EXPECT_EQ(table.GetHistoryLength(), 32);
    EXPECT_EQ(SL::CFirFilterTable(std::vector<double>(), 32).GetHistoryLength(), -33);
}

TEST(Fir, FunctorConvolvesAroundItsPosition) {
    const std::vector<double> h = {1, 2, 3};
    const SL::CFirFilterTable table(h, 1);  // history 1
    const std::vector<double> x = {10, 20, 30, 40};
    // Starts at x[1] because one sample is needed on both sides. The first tap meets the newest
    // sample, and each call moves on by one: 100, then 160.
    SL::FFirFilter f(x.data() + 1, &table);
    EXPECT_EQ(f(), 1 * 30 + 2 * 20 + 3 * 10);
    EXPECT_EQ(f(), 1 * 40 + 2 * 30 + 3 * 20);
}

TEST(LowPassFir, ZeroEdgesAndDirectConvolution) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(200);
    for (double& v : x)
        v = u(rng);
    std::vector<double> y = x;
    ASSERT_TRUE(MakeConverter(44100, 1).LowPassFir(48000, y));
    ASSERT_EQ(y.size(), 200u);
    const auto h = SL::DesignKaiserLowPass(64, 48000, 22050, 40);
    for (int n = 0; n < 200; ++n) {
        // 65 taps need 32 samples on both sides, so 200 inputs leave full sums for positions 32 to
        // 167. The rest are zeroed and the length is kept.
        if (n < 32 || n >= 168) {
            EXPECT_EQ(y[n], 0.0) << n;
            continue;
        }
        double s = 0;
        for (int k = 64; k >= 0; --k)
            s += (*h)[k] * x[n + 32 - k];
        EXPECT_NEAR(y[n], s, 1e-14) << n;
    }
    // 40 samples are fewer than the 65 taps, so no position has a full sum.
    std::vector<double> tiny(40, 1.0);
    MakeConverter(44100, 1).LowPassFir(48000, tiny);
    for (double v : tiny)
        EXPECT_EQ(v, 0.0);
}

TEST(SincInterpolator, StepsAndWholePositions) {
    const SL::CSincInterpolator in(64);
    // The window's cosine turns by 2 * pi / 64 from one tap to the next.
    EXPECT_EQ(in.cosineStep, std::cos(M_PI / 32));
    EXPECT_EQ(in.sineStep, std::sin(M_PI / 32));
    // NaN times a zero weight is still NaN, so a whole position has to return its sample without
    // summing the neighbours.
    std::vector<double> buf(64, std::numeric_limits<double>::quiet_NaN());
    buf[31] = 0.125;
    EXPECT_EQ(in.Interpolate(buf.data() + 31, 0.0), 0.125);
}

// Feeding unit impulses reads the kernel's weight of each tap.
TEST(SincInterpolator, WeightsFollowTheWindowedSinc) {
    const SL::CSincInterpolator in(64);
    for (double x : {0.001, 0.25, 0.5, 0.6180339887, 0.999}) {
        // With the pointer at index 31, the 64 taps reach 31 samples back and 32 ahead.
        for (int j = -31; j <= 32; ++j) {
            std::vector<double> buf(64, 0.0);
            buf[31 + j] = 1.0;
            // t cannot be zero, since x lies strictly between 0 and 1, so the division is defined.
            const double t = j - x;
            const double expected =
                std::sin(M_PI * t) / (M_PI * t) * (1 + std::cos(2 * M_PI * t / 64)) / 2;
            ASSERT_NEAR(in.Interpolate(buf.data() + 31, x), expected, 1e-13) << x << " " << j;
        }
    }
}

// Just below a whole sample the kernel must reproduce the next sample: a
// numerator formed as sin(pi - pi x) would miss it by parts in 10^4.
TEST(SincInterpolator, ContinuousJustBelowAWholeSample) {
    const SL::CSincInterpolator in(64);
    std::vector<double> buf(64);
    for (int i = 0; i < 64; ++i)
        buf[i] = std::sin(0.3 * i + 0.2);
    for (double x :
         {1 - std::ldexp(1.0, -30), 1 - std::ldexp(1.0, -40), 1 - std::ldexp(1.0, -52)}) {
        // The signal changes by at most 0.3 per sample, so at a distance of 2^-30 the true
        // difference is below 1e-9 and the tolerance is left for the kernel's error.
        EXPECT_NEAR(in.Interpolate(buf.data() + 31, x), buf[32], 1e-8) << x;
    }
}

TEST(Resample, RatioRunsAndCarriedPosition) {
    const int p = 64;
    std::vector<double> signal(101 + 2 * p);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.05 * i);

    {  // ratio 2: copies of every second source sample
        // Locations start at -p, so location 0 is signal[64] and the interpolator has its margin
        // at both ends.
        SL::CLocatableBuffer<double> source(signal.data(), SL::CLocationRange{-p, 101 + p});
        double pos = 0.0;
        const auto out =
            MakeConverter(44100).Resample(88200, &source, SL::CLocationRange{0, 101}, pos);
        ASSERT_TRUE(out);
        // The count is the source length divided by the ratio, rounded down: 101 / 2 gives 50.
        // Position 100 is still inside the range but is left for the next call.
        EXPECT_EQ(out->GetRange(), (SL::CLocationRange{0, 50}));
        for (int k = 0; k < 50; ++k)
            EXPECT_EQ((*out)[k], *source.GetPointer(2 * k)) << k;
        EXPECT_EQ(pos, 100.0);
    }
    {  // ratio 0.5: even outputs copy, odd ones interpolate halfway
        SL::CLocatableBuffer<double> source(signal.data(), SL::CLocationRange{-p, 100 + p});
        double pos = 0.0;
        const auto out =
            MakeConverter(44100).Resample(22050, &source, SL::CLocationRange{0, 100}, pos);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetRange(), (SL::CLocationRange{0, 200}));
        const SL::CSincInterpolator in(64);
        for (int k = 0; k < 200; ++k) {
            // k / 2 is an integer division: output 3 lies halfway between samples 1 and 2. Steps
            // of 0.5 are exact in binary, so the results can be compared for equality.
            const double expected = k % 2 == 0 ? *source.GetPointer(k / 2)
                                               : in.Interpolate(source.GetPointer(k / 2), 0.5);
            EXPECT_EQ((*out)[k], expected) << k;
        }
        EXPECT_EQ(pos, 100.0);
    }
}

TEST(Resample, FirstBlockAt48kJoinsTheSecond) {
    const int p = 4096, m = 57344;
    // The sample values play no part here; the test looks at ranges and positions.
    SL::CLocatableBuffer<double> first(SL::CLocationRange{-p, m + p});
    double pos = 0.0;
    const SL::CSampleFileConverter converter = MakeConverter(44100);
    auto out = converter.Resample(48000, &first, SL::CLocationRange{0, m}, pos);
    ASSERT_TRUE(out);
    // The ratio is 48000 / 44100, about 1.08844, and 57344 / 1.08844 is about 52684.8, so 52684
    // samples come out.
    EXPECT_EQ(out->GetRange(), (SL::CLocationRange{0, 52684}));
    EXPECT_NEAR(pos, 57343.1293, 1e-4);
    EXPECT_LT(pos, m);
    // The carried position, about 57343.13, lies just before m, so the second buffer has to begin
    // p samples earlier.
    SL::CLocatableBuffer<double> second(SL::CLocationRange{m - p, 2 * m + p});
    out = converter.Resample(48000, &second, SL::CLocationRange{m, 2 * m}, pos);
    ASSERT_TRUE(out);
    // The second block begins where the first ended, leaving no gap and repeating no output
    // sample.
    EXPECT_EQ(out->GetRange().start, 52684);
}

}  // namespace
