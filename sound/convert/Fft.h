// Radix-2 complex FFT, iterative and in place, for the converter's
// frequency-domain low-pass.
#pragma once

#include <complex>
#include <vector>

namespace SL {

class CFft {
public:
    using Complex = std::complex<double>;

    CFft() = default;

    // Transform in place. The length must be a power of two, at least 4; any
    // other length stays inside the vector but does not give a DFT.
    // Forward: X[k] = sum x[n] e^(-2 pi i k n / N). Inverse: the conjugate
    // transform divided by N, so Inverse(Forward(x)) = x.
    void Forward(std::vector<Complex>& data);
    void Inverse(std::vector<Complex>& data);

    // Prepares the n/2 twiddles e^(-2 pi i k / n) for length n; nothing is done
    // when the table already holds n/2 entries.
    void MakeTwiddles(int n);
    // Swaps every element with the one at its bit-reversed index.
    static void BitReverse(std::vector<Complex>& data);

    const std::vector<Complex>& GetTwiddles() const { return m_twiddles; }

private:
    void Butterflies(std::vector<Complex>& data, bool conjugate) const;

    std::vector<Complex> m_twiddles;
};

}  // namespace SL
