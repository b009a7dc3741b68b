// The resampler's guard taken several outputs at a time gives, output for
// output, the codes and the agreement of the one-at-a-time guard, at the
// rounding boundaries, the saturation and beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "sound/convert/FastResample.h"
#include "sound/streams/SampleConversion.h"

namespace {

template <SL::BitDepthCode D>
void CheckGuardCodes() {
    using S = SL::CIntegerSampleScale<D>;
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 1e300, -1e300, 1e-300};
    for (int k = -60; k <= 60; ++k) {
        for (double base : {(k + 0.5) / S::SPAN, (S::FULL - S::ZERO + k + 0.5) / S::SPAN,
                            (-(S::FULL - S::ZERO) + k - 0.5) / S::SPAN}) {
            double v = base;
            for (int u = 0; u < 3; ++u)
                v = std::nextafter(v, -10.0);
            for (int u = 0; u < 7; ++u, v = std::nextafter(v, 10.0))
                values.push_back(v);
        }
    }
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (int i = 0; i < 20000; ++i)
        values.push_back(u(rng));
    // An odd count leaves the last output to the one-at-a-time form.
    if (values.size() % 2 == 0)
        values.push_back(0.25);
    const int count = static_cast<int>(values.size());
    std::vector<double> drifts(values.size());
    std::uniform_real_distribution<double> d(0.0, 1e-9);
    for (double& drift : drifts)
        drift = d(rng);
    // No margin, a margin far below a code, one near half a code, one wider
    // than the scale.
    for (const double slope : {0.0, 1e-3, 0.4 / S::SPAN * 1e9, 1e30}) {
        const double rounding = slope == 0.0 ? 0.0 : 1e-12;
        std::vector<long long> codes(values.size());
        std::unique_ptr<bool[]> same(new bool[values.size()]);
        for (SL::kernels::CSimd level : {SL::kernels::CSimd::SCALAR, SL::kernels::CSimd::SSE2,
                                         SL::kernels::CSimd::AVX, SL::kernels::CSimd::AVX512}) {
            SCOPED_TRACE(::testing::Message() << "level " << int(level));
            SL::GuardCodes(D, values.data(), drifts.data(), count, rounding, slope, codes.data(),
                           same.get(), level);
            for (int g = 0; g < count; ++g) {
                const double e = rounding + slope * drifts[g];
                const long long low = SL::GuardCode(D, values[g] - e);
                const long long high = SL::GuardCode(D, values[g] + e);
                ASSERT_EQ(same[g], low == high) << values[g] << " " << e;
                if (low == high) {
                    ASSERT_EQ(codes[g], low) << values[g] << " " << e;
                }
            }
        }
    }
}

TEST(FastSinc, GuardOfManyOutputsIsTheGuardOfEach) {
    CheckGuardCodes<SL::INTEGER8>();
    CheckGuardCodes<SL::INTEGER8S>();
    CheckGuardCodes<SL::INTEGER16>();
    CheckGuardCodes<SL::INTEGER24>();
}

}  // namespace
