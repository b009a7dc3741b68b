// Rounding and saturation of real numbers to integers, and numbers as text.
//
// Rounding rule used everywhere: x < 0 gives ceil(x - 0.5), otherwise
// floor(x + 0.5), the sum formed in double precision; halves go away from
// zero. Saturation then takes the lower bound for values below it and the
// upper bound for values above it or NaN, so every NaN gives the upper bound.
//
// Text is always read and written in the C locale, whatever the process
// locale is.
#pragma once

#include "toolkit/ClampToUint8.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace GT {

namespace detail {

inline double RoundHalfAway(double x) {
    return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

// Saturates a double to [lo, hi] of T, NaN to hi, otherwise truncates.
template <class T>
inline T Saturate(double x, T lo, T hi) {
    if (x < static_cast<double>(lo)) {
        return lo;
    }
    // The double of hi may lie above hi (2^63 for 64 bits): anything at or
    // above it, and NaN, is hi.
    if (!(x < static_cast<double>(hi))) {
        return hi;
    }
    return static_cast<T>(x);
}

template <class T>
struct RoundLimits;
template <>
struct RoundLimits<int> {
    // The most negative int is never produced: integer samples are symmetric.
    static constexpr int lo = -2147483647;
    static constexpr int hi = 2147483647;
};
template <>
struct RoundLimits<std::uint32_t> {
    static constexpr std::uint32_t lo = 0;
    static constexpr std::uint32_t hi = 4294967295u;
};
template <>
struct RoundLimits<std::int64_t> {
    static constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
};

}  // namespace detail

// T = int: [-2147483647, 2147483647]; T = std::uint32_t: [0, 4294967295];
// T = std::int64_t: the whole 64-bit range.
template <class T>
inline T Round(double x) {
    return detail::Saturate<T>(detail::RoundHalfAway(x), detail::RoundLimits<T>::lo,
                               detail::RoundLimits<T>::hi);
}

// Rounded, then saturated between a and b given in either order.
template <class T>
inline T RoundClamped(double x, T a, T b) {
    static_assert(std::is_integral<T>::value, "RoundClamped gives an integer");
    const T lo = a < b ? a : b;
    const T hi = a < b ? b : a;
    const double r = detail::RoundHalfAway(x);
    if constexpr (std::is_same<T, unsigned char>::value) {
        return SL::ClampToUint8(r, lo, hi);
    } else {
        return detail::Saturate<T>(r, lo, hi);
    }
}

// A real x saturated between a and b given in either order, then truncated
// toward zero; an integer x (T = int) is only saturated.
template <class T, class X>
inline T Clamp(X x, T a, T b) {
    const T lo = a < b ? a : b;
    const T hi = a < b ? b : a;
    if constexpr (std::is_integral<X>::value) {
        static_assert(std::is_signed<X>::value == std::is_signed<T>::value,
                      "integer Clamp needs operands of the same signedness");
        if (x < lo) {
            return lo;
        }
        if (x > hi) {
            return hi;
        }
        return static_cast<T>(x);
    } else {
        return detail::Saturate<T>(static_cast<double>(x), lo, hi);
    }
}

// A normalised sample (nominally -1 .. 1) to an integer sample with silence
// level zero and full scale full: zero + (full - zero) * x, rounded, saturated
// to [2 * zero - full, full] so that the most negative value of T is never
// produced when zero is 0.
template <class T, class X>
inline T Denormalize(X x, T zero, T full) {
    static_assert(std::is_floating_point<X>::value, "x is a float or a double");
    const double d = static_cast<double>(static_cast<std::int64_t>(full) - zero);
    const double v = d * static_cast<double>(x) + static_cast<double>(zero);
    const double r = detail::RoundHalfAway(v);
    // The lower bound wraps in the width of T, as the sample arithmetic does.
    const T lower = static_cast<T>(static_cast<std::uint64_t>(2 * static_cast<std::int64_t>(zero) -
                                                              static_cast<std::int64_t>(full)));
    return Clamp<T>(r, lower, full);
}

// Optional white space and '-', then a C integer: decimal, hexadecimal after
// "0x", octal after a leading "0", with its own optional sign. Magnitudes up to
// 0xFFFFFFFF are taken modulo 2^32 (so "0xFFFFFFFF" reads -1, as FormatInteger
// type 1 writes it); larger ones, and text with no digits, are refused.
bool ParseInteger(const char* text, std::int32_t* value);

// Optional white space and '-', then either a decimal number (digits, optional
// fraction and exponent) or the hexadecimal fixed point "0x" digits
// [. up to 7 fraction digits worth 2^-28 each]. "nan", "inf", hexadecimal
// floating point and decimal numbers beyond the double range are refused.
bool ParseReal(const char* text, double* value);

// The parsed value, 0 when parsing fails.
std::int32_t ToInteger(const char* text);
std::int32_t ToInteger(const std::string& text);
double ToReal(const char* text);

// type 0 "%ld"; 1 "0x%lX" (negatives as 32-bit two's complement); 2 "0x%lX" or
// "-0x%lX" of the magnitude; any other type gives an empty text.
std::string FormatInteger(std::int32_t value, int type);

// type 0: "%.*lf"; type 2: hexadecimal fixed point with up to 7 truncated
// fraction digits. flags: 1 strips trailing zeros (and a bare '.'), 2 formats a
// whole number with precision 0 (or 1 with flag 4), 4 keeps one '0' after a
// bare '.'. Any other type gives an empty text.
std::string FormatReal(double x, int type, int precision, unsigned flags);

}  // namespace GT
