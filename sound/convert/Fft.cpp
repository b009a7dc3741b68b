#include "sound/convert/Fft.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace SL {

void CFft::MakeTwiddles(int n) {
    if (n < 0) {
        n = 0;
    }
    const std::size_t half = static_cast<std::size_t>(n / 2);
    if (m_twiddles.size() == half && half > 0) {
        return;
    }
    m_twiddles.assign(half, Complex());
    const int quarter = n / 4;
    if (quarter < 1) {
        return;
    }
    // One cosine and one sine for the whole table: each entry is the previous
    // one turned by -theta; the second quarter is the first turned by -90 degrees.
    const double theta = 2.0 * M_PI / static_cast<double>(n);
    const double cosTheta = std::cos(theta);
    const double sinTheta = std::sin(theta);
    double c = 1.0;
    double s = 0.0;
    for (int k = 0; k < quarter; ++k) {
        m_twiddles[static_cast<std::size_t>(k)] = Complex(c, s);
        m_twiddles[static_cast<std::size_t>(k + quarter)] = Complex(s, -c);
        const double nc = c * cosTheta + s * sinTheta;
        const double ns = s * cosTheta - c * sinTheta;
        c = nc;
        s = ns;
    }
}

void CFft::BitReverse(std::vector<Complex>& data) {
    const std::size_t n = data.size();
    if (n < 2) {
        return;
    }
    // r runs through the bit-reversed indices by a reversed increment.
    std::size_t r = 0;
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t bit = n >> 1;
        while (bit != 0 && (r & bit) != 0) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
        if (r < i) {
            std::swap(data[i], data[r]);
        }
    }
}

void CFft::Butterflies(std::vector<Complex>& data, bool conjugate) const {
    const std::size_t n = data.size();
    if (m_twiddles.empty()) {
        return;
    }
    // Each stage's butterflies are independent of one another; walking them
    // group by group keeps the memory access local and gives the same values.
    for (std::size_t len = 2; len <= n; len *= 2) {
        const std::size_t half = len / 2;
        const std::size_t stride = n / len;
        for (std::size_t group = 0; group + half < n; group += len) {
            for (std::size_t j = 0; j < half; ++j) {
                // j * n / len < n / 2 for every power-of-two length; the bound keeps a
                // length that is not one inside the table.
                std::size_t t = j * stride;
                if (t >= m_twiddles.size()) {
                    t = m_twiddles.size() - 1;
                }
                const Complex w = conjugate ? std::conj(m_twiddles[t]) : m_twiddles[t];
                const std::size_t i = group + j;
                if (i + half >= n) {
                    break;
                }
                const Complex x = data[i + half] * w;
                data[i + half] = data[i] - x;
                data[i] = data[i] + x;
            }
        }
    }
}

void CFft::Forward(std::vector<Complex>& data) {
    MakeTwiddles(static_cast<int>(data.size()));
    BitReverse(data);
    Butterflies(data, false);
}

void CFft::Inverse(std::vector<Complex>& data) {
    MakeTwiddles(static_cast<int>(data.size()));
    BitReverse(data);
    Butterflies(data, true);
    const double n = static_cast<double>(data.size());
    for (Complex& x : data) {
        x = Complex(x.real() / n, x.imag() / n);
    }
}

}  // namespace SL
