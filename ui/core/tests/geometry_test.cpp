// Rectangle intersection (edges count) and the draw information's visibility.
#include <gtest/gtest.h>

#include <vector>

#include "ui/core/DrawInfo.h"
#include "ui/core/Geometry.h"

namespace {

using UL::CRect;

// The coordinates are left, top, right, bottom. Rectangles that only touch still meet and give a
// result of zero width or height, while a gap of a single unit, 10 to 11, does not.
TEST(Geometry, IntersectRect) {
    const struct {
        CRect a, b;
        bool meets;
        CRect result;
    } cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true, {10, 0, 10, 10}},  // shared edge: zero width
        {{0, 0, 10, 10}, {0, 10, 10, 20}, true, {0, 10, 10, 10}},
        {{0, 0, 10, 10}, {10, 10, 20, 20}, true, {10, 10, 10, 10}},  // a shared corner
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {11, 0, 20, 10}, false, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {0, -5, 10, -1}, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The start value is none of the expected results, so the cases that do not meet prove
        // that the result is set to zeros and not left as it was.
        CRect result(7, 7, 7, 7);
        EXPECT_EQ(UL::IntersectRect(c.a, c.b, &result), c.meets);
        EXPECT_EQ(result, c.result);
        // The order of the two rectangles makes no difference, and the result pointer may be null
        // when only the answer is wanted.
        EXPECT_EQ(UL::IntersectRect(c.b, c.a, nullptr), c.meets);
    }
}

class CClippedContext : public UL::IDeviceContext {
public:
    // Visibility depends only on the left edge, which lets a test choose the answer. The call is
    // counted in a mutable member because the method is const.
    bool RectVisible(const CRect& rect) const override {
        ++asked;
        return rect.left < 100;
    }
    void CopyImage(const GT::CBitmap&, const UL::CPoint&, const UL::CSize&,
                   const UL::CPoint&) override {}
    void MaskImage(const GT::CBitmap&, const UL::CPoint&, const UL::CSize&, const UL::CPoint&,
                   const UL::CPoint&) override {}
    mutable int asked = 0;
};

TEST(Geometry, DrawInfoAsksTheClipListOrElseTheContext) {
    CClippedContext context;
    const std::vector<CRect> clips = {{0, 0, 10, 10}, {50, 50, 60, 60}};
    const UL::CDrawInfo clipped(&context, &clips, 0);
    EXPECT_TRUE(clipped.IsVisible({10, 0, 20, 5}));  // touches the first at its edge
    EXPECT_TRUE(clipped.IsVisible({55, 55, 56, 56}));
    EXPECT_FALSE(clipped.IsVisible({20, 20, 30, 30}));
    // With a clip list the context is not asked at all, not even for the rectangle that met no
    // clip.
    EXPECT_EQ(context.asked, 0);

    const UL::CDrawInfo plain(&context, nullptr, 0);
    EXPECT_TRUE(plain.IsVisible({20, 20, 30, 30}));
    EXPECT_FALSE(plain.IsVisible({200, 20, 300, 30}));
    EXPECT_EQ(context.asked, 2);
    // With neither a clip list nor a context there is nothing to be visible on, so the answer is
    // false.
    EXPECT_FALSE(UL::CDrawInfo(nullptr, nullptr, 0).IsVisible({0, 0, 1, 1}));
}

}  // namespace
