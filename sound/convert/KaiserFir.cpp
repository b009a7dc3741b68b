/*
 * Computes Kaiser-windowed sinc coefficients and applies a coefficient table to a run of samples,
 * one output per call. The design turns the attenuation into beta, fills the coefficients from the
 * centre upwards and mirrors them downwards. The filter functor keeps its own input pointer, so
 * its calls must follow the input order and the table must outlive it.
 */
#include "sound/convert/KaiserFir.h"

#include <cmath>
#include <cstddef>

namespace SL {

double BesselI0(double x) {
    double sum = 1.0;
    double t = 1.0;
    for (int k = 1; k <= 19; ++k) {
        // t carries (x/2)^k / k! from one pass to the next; for x = 2 it runs 1, 1/2, 1/6.
        t = t * (x / 2.0) / static_cast<double>(k);
        sum = sum + t * t;
    }
    return sum;
}

double KaiserBeta(double a) {
    if (a >= 50.0) {
        return 0.1102 * (a - 8.7);
    }
    if (a >= 21.0) {
        return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    }
    return 0.0;
}

boost::shared_ptr<std::vector<double>> DesignKaiserLowPass(int order, double fs, double fc,
                                                           double attenuationDb) {
    if (order < 0) {
        order = 0;
    }
    boost::shared_ptr<std::vector<double>> h(
        new std::vector<double>(static_cast<std::size_t>(order) + 1, 0.0));
    std::vector<double>& c = *h;
    const double beta = KaiserBeta(attenuationDb);
    const double i0Beta = BesselI0(beta);
    const int centre = order / 2;
    for (int i = 0; i <= centre; ++i) {
        double w = 1.0;
        if (order > 0) {
            const double r = 2.0 * static_cast<double>(i) / static_cast<double>(order);
            // i stays at or below order / 2, so r is at most 1 and the root is real.
            w = BesselI0(beta * std::sqrt(1.0 - r * r)) / i0Beta;
        }
        // The sinc formula would be 0 / 0 here; its limit is used, with window weight 1.
        if (i == 0) {
            c[static_cast<std::size_t>(centre)] = 2.0 * fc / fs;
        } else {
            c[static_cast<std::size_t>(centre + i)] =
                std::sin(2.0 * M_PI * static_cast<double>(i) * fc / fs) /
                (M_PI * static_cast<double>(i)) * w;
        }
    }
    // Mirror onto the first half. For an odd order the centre is order / 2
    // rounded down; the last coefficient then has no partner and stays 0.
    for (int k = 0; k < centre; ++k) {
        c[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(order - k)];
    }
    return h;
}

double FFirFilter::operator()() {
    const std::vector<double>& h = m_table->GetCoefficients();
    const int taps = static_cast<int>(h.size());
    const int history = m_table->GetHistoryLength();
    double sum = 0.0;
    // Ascending input, descending coefficient.
    for (int i = 0; i < taps; ++i) {
        sum += h[static_cast<std::size_t>(taps - 1 - i)] * m_position[i - history];
    }
    ++m_position;
    return sum;
}

}  // namespace SL
