// Ranges of sample positions and the point element of the POINT64 format.
#pragma once

#include <algorithm>
#include <cstdint>

namespace GT {

// A stretch of locations {start, end}; the end is excluded. Nothing enforces
// start <= end: code that sizes storage from a range checks it there.
template <class T>
struct CRange {
    T start = T();
    T end = T();

    T GetLength() const { return end - start; }
    bool IsEmpty() const { return start == end; }

    friend bool operator==(const CRange& a, const CRange& b) {
        return a.start == b.start && a.end == b.end;
    }
    friend bool operator!=(const CRange& a, const CRange& b) { return !(a == b); }
};

// A point of two coordinates; the sample element of POINT64 data.
template <class T>
struct CPointT {
    T x = T();
    T y = T();

    CPointT() = default;
    CPointT(T xValue, T yValue) : x(xValue), y(yValue) {}

    friend bool operator==(const CPointT& a, const CPointT& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const CPointT& a, const CPointT& b) { return !(a == b); }
};

}  // namespace GT

namespace SL {

// Locations of the wave data model are signed 32-bit frame numbers.
using CLocationRange = GT::CRange<std::int32_t>;

// The common part of two ranges. Ranges that only touch give the empty range
// at their meeting point; ranges with a gap between them give {0, 0}.
template <class T>
GT::CRange<T> IntersectRanges(const GT::CRange<T>& a, const GT::CRange<T>& b) {
    if (a.end < b.start || b.end < a.start) {
        return GT::CRange<T>{};
    }
    return GT::CRange<T>{std::max(a.start, b.start), std::min(a.end, b.end)};
}

// The location-range form, callable with braced ranges.
inline CLocationRange IntersectRanges(const CLocationRange& a, const CLocationRange& b) {
    return IntersectRanges<std::int32_t>(a, b);
}

}  // namespace SL
