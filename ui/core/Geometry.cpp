/*
 * Computes the overlap of rectangles and uses it to decide whether a rectangle is visible, against
 * the clip list when there is one and otherwise through the device context.
 */
#include "ui/core/Geometry.h"

#include <algorithm>

#include "ui/core/DrawInfo.h"

namespace UL {

bool IntersectRect(const CRect& a, const CRect& b, CRect* result) {
    const CRect overlap(std::max(a.left, b.left), std::max(a.top, b.top),
                        std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    const bool meets = overlap.right >= overlap.left && overlap.bottom >= overlap.top;
    if (result)
        *result = meets ? overlap : CRect();
    return meets;
}

bool CDrawInfo::IsVisible(const CRect& rect) const {
    if (m_clipRectangles) {
        CRect overlap;
        for (const CRect& clip : *m_clipRectangles)
            if (IntersectRect(rect, clip, &overlap))
                return true;
        // An empty list hides everything, while a null one defers to the context.
        return false;
    }
    return m_context && m_context->RectVisible(rect);
}

}  // namespace UL
