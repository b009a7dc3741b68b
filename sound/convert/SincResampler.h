// Windowed-sinc interpolation of a sampled signal at fractional positions,
// and the run that produces output frames a fixed ratio of source frames apart.
#pragma once

namespace SL {

class CSincInterpolator {
public:
    // taps: the kernel length T (even); the window's rotation steps are
    // cos(2 pi / T) and sin(2 pi / T).
    explicit CSincInterpolator(int taps);

    // The signal at centre + fraction, fraction in [0, 1): the centre sample
    // itself when the fraction is exactly 0; otherwise
    // sum over j = -(T/2 - 1) .. T/2 of centre[j] sinc(j - x) (1 + cos(2 pi (j - x) / T)) / 2.
    // centre[-(T/2 - 1)] .. centre[T/2] must be readable.
    double Interpolate(const double* centre, double fraction) const;

    int taps;
    double cosineStep;
    double sineStep;
    // The read cursor: element 0 of the source, the whole part of the current
    // position relative to it and its fraction.
    const double* sourceData = nullptr;
    int index = 0;
    double fraction = 0.0;
};

// Fills [first, last) with the interpolator's signal at its cursor, moving the
// cursor on by ratio source frames after each output; the first output is
// taken at the starting position itself.
void ResampleByRatio(double* first, double* last, CSincInterpolator& interpolator, double ratio);

}  // namespace SL
