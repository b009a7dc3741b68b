// Points, sizes and rectangles in pixels, with the intersection the pads and
// the draw information use. Rectangles are half-open: right and bottom lie
// just outside.
#pragma once

namespace UL {

struct CPoint {
    int x = 0;
    int y = 0;

    CPoint() = default;
    CPoint(int px, int py) : x(px), y(py) {}
    bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const CPoint& other) const { return !(*this == other); }
};

struct CSize {
    int cx = 0;
    int cy = 0;

    CSize() = default;
    CSize(int width, int height) : cx(width), cy(height) {}
    bool operator==(const CSize& other) const { return cx == other.cx && cy == other.cy; }
    bool operator!=(const CSize& other) const { return !(*this == other); }
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect& other) const {
        return left == other.left && top == other.top && right == other.right &&
               bottom == other.bottom;
    }
    bool operator!=(const CRect& other) const { return !(*this == other); }
};

// The overlap of two rectangles. Rectangles that only share an edge count as
// intersecting (the result then has zero width or height); otherwise the
// result is all zero and the answer false.
bool IntersectRect(const CRect& a, const CRect& b, CRect* result);

}  // namespace UL
