#include "ui/core/WindowPlacement.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace UL {
namespace {

// One "%d": blanks, an optional sign, decimal digits; saturates to int as
// the C library does not promise anything better for out-of-range text.
bool ScanInt(const std::string& text, std::size_t& at, int& value) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    std::size_t p = at;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p])))
        return false;
    std::int64_t magnitude = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[p] - '0'),
                                           static_cast<std::int64_t>(INT_MAX) + 1);
        ++p;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<std::int64_t>(signedValue, INT_MIN, INT_MAX));
    at = p;
    return true;
}

// The rectangles come from the settings file: any int may stand in them, so
// a width, height or gap takes 32 bits unsigned and a product or square of
// two 64; a sum of squares saturates instead of wrapping.
std::uint64_t OverlapArea(const CRect& a, const CRect& b) {
    const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return (w > 0 && h > 0) ? std::uint64_t(w) * std::uint64_t(h) : 0;
}

// Squared distance between the rectangles (0 when they touch or overlap).
std::uint64_t Distance(const CRect& a, const CRect& b) {
    const std::uint64_t dx = std::uint64_t(std::max<std::int64_t>(
        {0, std::int64_t(b.left) - a.right, std::int64_t(a.left) - b.right}));
    const std::uint64_t dy = std::uint64_t(std::max<std::int64_t>(
        {0, std::int64_t(b.top) - a.bottom, std::int64_t(a.top) - b.bottom}));
    const std::uint64_t x = dx * dx;
    const std::uint64_t y = dy * dy;
    return x > UINT64_MAX - y ? UINT64_MAX : x + y;
}

int Place(std::int64_t start, int length, int areaStart, int areaEnd) {
    const std::int64_t last = std::int64_t(areaEnd) - length;
    return static_cast<int>(
        std::clamp<std::int64_t>(start, areaStart, std::max<std::int64_t>(areaStart, last)));
}

// The rectangle as it will stand: at its own left and top, no narrower or
// lower than the minimum (an inverted one has the minimum's size), cut where
// the ints end. It, not the stored corners, chooses the screen.
CRect Standing(const CRect& rect, const CSize& minimum) {
    const auto end = [](int start, int storedEnd, int least) {
        const std::int64_t length = std::max<std::int64_t>(std::int64_t(storedEnd) - start, least);
        return static_cast<int>(
            std::clamp<std::int64_t>(std::int64_t(start) + length, start, INT_MAX));
    };
    return CRect(rect.left, rect.top, end(rect.left, rect.right, minimum.cx),
                 end(rect.top, rect.bottom, minimum.cy));
}

}  // namespace

const std::string& DefaultWindowPosition() {
    static const std::string text = "0,0,600,400";
    return text;
}

int ScanWindowPosition(const std::string& text, CRect& rect) {
    int* fields[] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
    std::size_t at = 0;
    int read = 0;
    for (int* field : fields) {
        if (read > 0) {
            if (at >= text.size() || text[at] != ',')
                break;
            ++at;
        }
        int value = 0;
        if (!ScanInt(text, at, value))
            break;
        *field = value;
        ++read;
    }
    return read;
}

std::string FormatWindowPosition(const CRect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

CRect KeepOnScreen(const CRect& rect, const std::vector<CRect>& workAreas, const CSize& minimum) {
    if (workAreas.empty())
        return rect;
    const CRect standing = Standing(rect, minimum);
    const CRect* best = nullptr;
    std::uint64_t bestOverlap = 0;
    std::uint64_t bestDistance = 0;
    for (const CRect& area : workAreas) {
        const std::uint64_t overlap = OverlapArea(standing, area);
        const std::uint64_t distance = Distance(standing, area);
        if (!best || overlap > bestOverlap ||
            (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = &area;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    const CRect& area = *best;
    const std::int64_t wantWidth = std::int64_t(rect.right) - rect.left;
    const std::int64_t wantHeight = std::int64_t(rect.bottom) - rect.top;
    const int width = static_cast<int>(std::clamp<std::int64_t>(
        wantWidth, std::min(minimum.cx, area.Width()), std::max(1, area.Width())));
    const int height = static_cast<int>(std::clamp<std::int64_t>(
        wantHeight, std::min(minimum.cy, area.Height()), std::max(1, area.Height())));
    const int left = Place(rect.left, width, area.left, area.right);
    const int top = Place(rect.top, height, area.top, area.bottom);
    return CRect(left, top, left + width, top + height);
}

}  // namespace UL
