#include "sound/convert/SincResampler.h"

#include <cmath>

namespace SL {

CSincInterpolator::CSincInterpolator(int tapCount)
    : taps(tapCount),
      cosineStep(std::cos(2.0 * M_PI / static_cast<double>(tapCount))),
      sineStep(std::sin(2.0 * M_PI / static_cast<double>(tapCount))) {}

double CSincInterpolator::Interpolate(const double* centre, double x) const {
    if (x == 0.0) {
        return centre[0];
    }
    const int h = taps / 2;
    const int first = -(h - 1);
    // sin(pi (j - x)) is +-sin(pi x) with alternating signs. Near x = 1 the
    // argument is taken from the other end, sin(pi (1 - x)): pi - pi x would
    // cancel most of its digits when x lies just below a whole sample.
    const double numerator = x < 0.5 ? std::sin(M_PI * x) : std::sin(M_PI * (1.0 - x));
    double sign = (h % 2 == 0) ? 1.0 : -1.0;
    // The window's cosine by rotation from the first tap's angle.
    const double angle = 2.0 * M_PI * (static_cast<double>(first) - x) / static_cast<double>(taps);
    double c = std::cos(angle);
    double s = std::sin(angle);
    double sum = 0.0;
    for (int j = first; j <= h; ++j) {
        const double t = static_cast<double>(j) - x;
        const double sinc = sign * numerator / (M_PI * t);
        sum += centre[j] * sinc * (1.0 + c) / 2.0;
        const double nc = c * cosineStep - s * sineStep;
        const double ns = s * cosineStep + c * sineStep;
        c = nc;
        s = ns;
        sign = -sign;
    }
    return sum;
}

void ResampleByRatio(double* first, double* last, CSincInterpolator& interpolator, double ratio) {
    for (double* out = first; out != last; ++out) {
        const double value = interpolator.Interpolate(interpolator.sourceData + interpolator.index,
                                                      interpolator.fraction);
        double whole = 0.0;
        interpolator.fraction = std::modf(interpolator.fraction + ratio, &whole);
        interpolator.index += static_cast<int>(whole);
        *out = value;
    }
}

}  // namespace SL
