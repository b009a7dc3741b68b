// Signal quality of the import conversion (48 kHz and 32 kHz sources to
// 16-bit 44.1 kHz, FFT low-pass, 57344-frame blocks with 4096 frames of
// context), measured on generated tones and noise.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "sound/convert/SampleFileConverter.h"
#include "sound/files/FileSampleBuffer.h"

namespace {

using convert_test::Container;
using convert_test::CTempDir;
using convert_test::SoundFile;

constexpr double kLsb = 1.0 / 32767;

// Converts a mono FLOAT64 source to 16-bit 44.1 kHz and returns the output.
std::vector<double> ConvertMono(const std::vector<double>& source, double rate,
                                SL::BitDepthCode sourceFormat = SL::FLOAT64, int filterMode = 0) {
    CTempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    convert_test::WriteNormalised(in, Container::Wav, sourceFormat, rate, 1, source);
    SL::CSampleFileConverter converter(SL::CWaveFileFormat::WINWAVE, SL::CBitDepth::INTEGER16,
                                       44100.0, filterMode, 57344, 4096, nullptr);
    EXPECT_EQ(converter.Convert(in, out, boost::make_shared<SL::CFileSampleBufferFactory>(), false),
              0);
    SoundFile f;
    EXPECT_TRUE(convert_test::ReadSoundFile(out, &f));
    return f.reals;
}

std::vector<double> Tone(std::int64_t frames, double rate, double f, double amplitude) {
    std::vector<double> v(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * f * i / rate);
    return v;
}

struct Fit {
    double amplitude;
    double residualRms;
    double a, b;  // the fitted a sin + b cos
};

// Least-squares fit of a sin + b cos at a known frequency over [first, last).
Fit FitTone(const std::vector<double>& y, double f, double rate, std::size_t first,
            std::size_t last) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t k = first; k < last; ++k) {
        const double s = std::sin(2 * M_PI * f * k / rate), c = std::cos(2 * M_PI * f * k / rate);
        ss += s * s, cc += c * c, sc += s * c, ys += y[k] * s, yc += y[k] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double r = 0;
    for (std::size_t k = first; k < last; ++k) {
        const double e =
            y[k] - a * std::sin(2 * M_PI * f * k / rate) - b * std::cos(2 * M_PI * f * k / rate);
        r += e * e;
    }
    return Fit{std::hypot(a, b), std::sqrt(r / static_cast<double>(last - first)), a, b};
}

// Three blocks of a 48 kHz source.
constexpr std::int64_t kFrames48 = 144000;

TEST(ConvertQuality, PassbandIsFlat) {
    double worst = 0;
    for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0}) {
        const std::vector<double> y = ConvertMono(Tone(kFrames48, 48000, f, 0.5), 48000);
        ASSERT_GT(y.size(), 10000u);
        const Fit fit = FitTone(y, f, 44100, 3000, y.size() - 3000);
        const double db = 20 * std::log10(fit.amplitude / 0.5);
        std::printf("passband %7.0f Hz: %+.5f dB\n", f, db);
        worst = std::max(worst, std::abs(db));
    }
    EXPECT_LE(worst, 0.01);
}

TEST(ConvertQuality, SignalToNoiseAtOneKilohertz) {
    const double amplitude = std::pow(10.0, -1.0 / 20);
    const std::vector<double> y = ConvertMono(Tone(kFrames48, 48000, 1000, amplitude), 48000);
    const Fit fit = FitTone(y, 1000, 44100, 3000, y.size() - 3000);
    const double snr = 20 * std::log10(fit.amplitude / std::sqrt(2.0) / fit.residualRms);
    std::printf("SNR at 1 kHz, -1 dBFS: %.2f dB\n", snr);
    EXPECT_GE(snr, 90.0);
}

TEST(ConvertQuality, StopBandTone) {
    const std::vector<double> y = ConvertMono(Tone(kFrames48, 48000, 23000, 0.5), 48000);
    double energy = 0;
    for (std::size_t k = 3000; k + 3000 < y.size(); ++k)
        energy += y[k] * y[k];
    const double rms = std::sqrt(energy / static_cast<double>(y.size() - 6000));
    const double db = 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
    std::printf("23 kHz tone after conversion: %.2f dB\n", db);
    EXPECT_LE(db, -70.0);
}

// The Kaiser FIR mode: a 65-tap design for 40 dB, so a shallower stop band
// and a passband that falls off before 20 kHz.
TEST(ConvertQuality, KaiserModeFiltersAndJoins) {
    struct Case {
        double f;
        double minDb, maxDb;
    } cases[] = {{997, -0.01, 0.01}, {10000, -0.01, 0.01}, {23000, -200, -60}};
    for (const Case& c : cases) {
        const std::vector<double> y =
            ConvertMono(Tone(kFrames48, 48000, c.f, 0.5), 48000, SL::FLOAT64, 1);
        ASSERT_GT(y.size(), 10000u);
        double db;
        if (c.f < 22050) {
            db = 20 * std::log10(FitTone(y, c.f, 44100, 3000, y.size() - 3000).amplitude / 0.5);
        } else {
            double energy = 0;
            for (std::size_t k = 3000; k + 3000 < y.size(); ++k)
                energy += y[k] * y[k];
            db = 20 * std::log10(std::sqrt(energy / static_cast<double>(y.size() - 6000)) /
                                 (0.5 / std::sqrt(2.0)));
        }
        std::printf("Kaiser mode %6.0f Hz: %+.4f dB\n", c.f, db);
        if (c.f == 997) {
            // Its 65-frame overlap joins blocks without a seam: next to the joins
            // the output follows the fitted tone.
            const Fit fit = FitTone(y, c.f, 44100, 3000, y.size() - 3000);
            double worst = 0;
            for (std::int64_t join : {52684, 105368}) {
                for (std::int64_t k = join - 300; k < join + 300; ++k) {
                    const double w = 2 * M_PI * c.f * k / 44100.0;
                    worst = std::max(
                        worst, std::abs(y[k] - fit.a * std::sin(w) - fit.b * std::cos(w)) / kLsb);
                }
            }
            std::printf("Kaiser mode near block joins: worst %.2f LSB\n", worst);
            EXPECT_LE(worst, 3.0);
        }
        EXPECT_GE(db, c.minDb) << c.f;
        EXPECT_LE(db, c.maxDb) << c.f;
    }
}

// Output frames near the joins of the blocks (52684 and 105368) against the
// exact tone.
TEST(ConvertQuality, BlockJoinsAreSeamless) {
    const double amplitude = 0.5;
    const std::vector<double> y = ConvertMono(Tone(kFrames48, 48000, 997, amplitude), 48000);
    double worst = 0;
    for (std::int64_t join : {52684, 105368}) {
        for (std::int64_t k = join - 300; k < join + 300; ++k) {
            const double exact = amplitude * std::sin(2 * M_PI * 997 * k / 44100.0);
            worst = std::max(worst, std::abs(y[k] - exact) / kLsb);
        }
    }
    std::printf("997 Hz near block joins: worst error %.2f LSB\n", worst);
    EXPECT_LE(worst, 3.0);
}

// The kernel evaluated with a sine for every tap, at the exact source
// positions k * 320 / 441, on the same zero-extended source.
double ReferenceAt(const std::vector<double>& x, std::int64_t k) {
    const std::int64_t index = k * 320 / 441;
    const double fraction = static_cast<double>(k * 320 % 441) / 441.0;
    if (fraction == 0.0)
        return x[index];
    double sum = 0;
    for (int j = -31; j <= 32; ++j) {
        const std::int64_t i = index + j;
        const double v = i >= 0 && i < static_cast<std::int64_t>(x.size()) ? x[i] : 0.0;
        const double t = j - fraction;
        sum += v * (std::sin(M_PI * t) / (M_PI * t)) * (1 + std::cos(2 * M_PI * t / 64)) / 2;
    }
    return sum;
}

// Up-sampling from 32 kHz is where the accumulated position falls just short
// of whole samples; there the kernel must not lose its precision.
TEST(ConvertQuality, ThirtyTwoKilohertzHasNoClicks) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> freq(20, 15000), phase(0, 2 * M_PI);
    const std::int64_t frames = 80000;  // two blocks
    std::vector<double> x(frames, 0.0);
    for (int n = 0; n < 64; ++n) {
        const double f = freq(rng), p = phase(rng);
        for (std::int64_t i = 0; i < frames; ++i)
            x[i] += std::sin(2 * M_PI * f * i / 32000 + p);
    }
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    for (double& v : x)
        v = static_cast<float>(v * std::pow(10.0, -3.0 / 20) / peak);
    const std::vector<double> y = ConvertMono(x, 32000, SL::FLOAT32);
    ASSERT_EQ(y.size(), 110250u);
    double worst = 0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(y.size()); ++k) {
        const double expected = convert_test::Quantize(SL::INTEGER16, ReferenceAt(x, k)) * kLsb;
        worst = std::max(worst, std::abs(y[k] - expected) / kLsb);
    }
    std::printf("32 kHz noise against the per-tap reference: worst %.0f LSB\n", worst);
    EXPECT_LE(worst, 2.0);
}

}  // namespace
