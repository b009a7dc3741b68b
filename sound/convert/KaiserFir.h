// Kaiser-window FIR low-pass design and the FIR filter functor of the
// converter's time-domain low-pass.
#pragma once

#include <boost/shared_ptr.hpp>

#include <vector>

namespace SL {

// Modified Bessel function of the first kind, order 0: the first twenty
// terms of sum ((x/2)^k / k!)^2.
double BesselI0(double x);

// Kaiser's window shape for a stop-band attenuation in dB: 0.1102 (A - 8.7)
// from 50 dB, 0.5842 (A - 21)^0.4 + 0.07886 (A - 21) from 21 dB, else 0.
double KaiserBeta(double attenuationDb);

// order + 1 coefficients of a linear-phase low-pass for sample rate fs and
// cut-off fc (Hz), windowed by a Kaiser window; symmetric about order / 2,
// whose coefficient is 2 fc / fs. The order is even.
boost::shared_ptr<std::vector<double>> DesignKaiserLowPass(int order, double fs, double fc,
                                                           double attenuationDb);

// The coefficients of an FIR filter and its delay: the number of input
// samples after the current one that an output uses.
class CFirFilterTable {
public:
    CFirFilterTable(const std::vector<double>& coefficients, int delay)
        : m_coefficients(coefficients), m_delay(delay) {}
    virtual ~CFirFilterTable() = default;

    int GetDelay() const { return m_delay; }
    // Input samples before the current one that an output uses: taps - delay - 1.
    int GetHistoryLength() const { return static_cast<int>(m_coefficients.size()) - m_delay - 1; }
    int GetTaps() const { return static_cast<int>(m_coefficients.size()); }
    const std::vector<double>& GetCoefficients() const { return m_coefficients; }

private:
    std::vector<double> m_coefficients;
    int m_delay;
};

// Consecutive outputs of an FIR filter: each call gives sum h[k] p[delay - k]
// at the current input position p and moves p on by one sample. Used as the
// operation of a std::transform whose input elements it ignores; the input
// from p - history to p + delay must be readable.
class FFirFilter {
public:
    FFirFilter(const double* position, const CFirFilterTable* table)
        : m_position(position), m_table(table) {}
    virtual ~FFirFilter() = default;
    FFirFilter(const FFirFilter&) = default;
    FFirFilter& operator=(const FFirFilter&) = default;

    double operator()();
    template <class Ignored>
    double operator()(const Ignored&) {
        return (*this)();
    }

private:
    const double* m_position;
    const CFirFilterTable* m_table;
};

}  // namespace SL
