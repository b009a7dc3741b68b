// The per-channel signal processing of the reference computation: the FFT and
// Kaiser low-pass filters and the sinc resampler, computed plainly. The fast
// computation (FastLowPass, FastResample) gives the same doubles or the same
// target samples; the tests compare the two.
#include "sound/convert/SampleFileConverter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "sound/convert/Fft.h"
#include "sound/convert/KaiserFir.h"
#include "sound/convert/SincResampler.h"
#include "toolkit/Numbers.h"

namespace SL {

namespace {

constexpr int kKernelTaps = 64;
constexpr int kFirOrder = 64;
// With 65 coefficients this leaves a history of 65 - 32 - 1 = 32, so the centre coefficient falls
// on the current sample and the filter does not shift the signal.
constexpr int kFirDelay = 32;
constexpr double kFirAttenuationDb = 40.0;

}  // namespace

// Filters in place over the whole buffer, whose length must be a power of two for the transform to
// be a DFT; CanConvert refuses other lengths for this mode.
bool CSampleFileConverter::LowPassFft(double sourceRate, std::vector<double>& samples) const {
    const std::size_t n = samples.size();
    std::vector<std::complex<double>> spectrum(n);
    for (std::size_t i = 0; i < n; ++i) {
        spectrum[i] = std::complex<double>(samples[i], 0.0);
    }
    CFft fft;
    fft.Forward(spectrum);
    // g is the bin of half the target rate: 4096 samples going from 88200 to 44100 Hz give g =
    // 1024, so bins 1024 to 3071 are cleared.
    const long long g = GT::Round<int>(static_cast<double>(n) * m_sampleRate / (2.0 * sourceRate));
    // Bins g .. n - g - 1: bin g goes while its mirror n - g stays.
    const long long last = static_cast<long long>(n) - g;
    for (long long k = std::max(0LL, g); k < last; ++k) {
        spectrum[static_cast<std::size_t>(k)] = std::complex<double>(0.0, 0.0);
    }
    fft.Inverse(spectrum);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = spectrum[i].real();
    }
    return true;
}

bool CSampleFileConverter::LowPassFir(double sourceRate, std::vector<double>& samples) const {
    const boost::shared_ptr<std::vector<double>> h =
        DesignKaiserLowPass(kFirOrder, sourceRate, 0.5 * m_sampleRate, kFirAttenuationDb);
    const CFirFilterTable table(*h, kFirDelay);
    const int history = table.GetHistoryLength();
    const int delay = table.GetDelay();
    const long long n = static_cast<long long>(samples.size());
    // The outputs go to a second buffer because later ones still read earlier unfiltered samples.
    std::vector<double> result(samples.size(), 0.0);
    // Outputs whose whole input span lies inside the buffer; the edges stay 0.
    const long long end = n - delay;
    // A buffer needs at least 65 samples to give an output; a shorter one becomes all zeros.
    if (end > history) {
        FFirFilter filter(samples.data() + history, &table);
        std::transform(samples.begin() + history, samples.begin() + end, result.begin() + history,
                       filter);
    }
    samples.swap(result);
    return true;
}

// position is the absolute source position of the first output and returns as that of the next
// one. On failure the result is null and position keeps its value.
boost::shared_ptr<CLocatableBuffer<double>> CSampleFileConverter::Resample(
    double sourceRate, CLocatableBuffer<double>* source, const CLocationRange& core,
    double& position) const {
    boost::shared_ptr<CLocatableBuffer<double>> output;
    const double ratio = sourceRate / m_sampleRate;
    // With ratio 3, position 0 and core.end 1000 this gives 333 outputs, the last at 996. The next
    // position, 999, lies just before the following block, which therefore reaches back into its
    // overlap.
    const double count = std::trunc((static_cast<double>(core.end) - position) / ratio);
    const std::int64_t s = GT::Round<std::int64_t>(position / ratio);
    // The output is located in 32-bit frame numbers.
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // The negated comparisons also reject NaN.
    if (!(count >= 0.0) || !(static_cast<double>(s) + count <= kMax) || s < 0) {
        return output;
    }
    const std::int32_t first = static_cast<std::int32_t>(s);
    const std::int32_t n = static_cast<std::int32_t>(count);
    try {
        output.reset(new CLocatableBuffer<double>(CLocationRange{first, first + n}));
    } catch (const std::bad_alloc&) {
        return boost::shared_ptr<CLocatableBuffer<double>>();
    } catch (const std::length_error&) {
        return boost::shared_ptr<CLocatableBuffer<double>>();
    }
    // The cursor counts from the buffer's first element. A buffer starting at frame -64 turns
    // position 0 into index 64.
    const std::int32_t origin = source->GetRange().start;
    double whole = 0.0;
    const double fraction = std::modf(position - static_cast<double>(origin), &whole);
    CSincInterpolator interpolator(kKernelTaps);
    interpolator.sourceData = source->GetBuffer();
    interpolator.index = static_cast<int>(whole);
    interpolator.fraction = fraction;
    if (n > 0) {
        ResampleByRatio(output->GetPointer(first), output->GetPointer(first + n), interpolator,
                        ratio);
    }
    // Adding the origin back makes the position absolute again, so it stays valid for the next
    // block's buffer, which starts elsewhere.
    position = static_cast<double>(interpolator.index) + interpolator.fraction +
               static_cast<double>(source->GetRange().start);
    return output;
}

}  // namespace SL
