// Saturation of a whole-numbered double to an unsigned 8-bit sample. It lives
// with the toolkit because GT::RoundClamped<unsigned char> relies on it and the
// toolkit never links the sound library.
#pragma once

namespace SL {

// lo when x < lo; hi when x > hi or x is NaN; otherwise x truncated toward zero.
// The caller passes the smaller bound first.
inline unsigned char ClampToUint8(double x, unsigned char lo, unsigned char hi) {
    if (x < lo) {
        return lo;
    }
    if (!(x <= hi)) {
        return hi;
    }
    return static_cast<unsigned char>(x);
}

}  // namespace SL
