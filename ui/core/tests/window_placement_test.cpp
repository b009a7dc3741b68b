// The stored window placement: reading and writing its text, and keeping a
// restored window on a screen that exists.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "ui/core/WindowPlacement.h"

namespace UL {
// Must stand in the namespace of CRect, where the test framework finds it by argument lookup.
// Failed comparisons then print the four numbers and not raw bytes.
void PrintTo(const CRect& rect, std::ostream* out) {
    *out << FormatWindowPosition(rect);
}
}  // namespace UL

namespace {

using UL::CRect;

// Reading stops at the first thing that does not fit, and the return value is the count of numbers
// read. Text after the fourth number is ignored, and a number too large for an int becomes the
// nearest limit, still counting as read.
TEST(WindowPosition, ScansAsFarAsTheNumbersGo) {
    struct Case {
        const char* text;
        int read;
        CRect rect;
    } cases[] = {
        {"0,0,600,400", 4, CRect(0, 0, 600, 400)},
        {"-8,+12, 900 ,700", 3, CRect(-8, 12, 900, 4)},  // the blank before ',' ends it
        {" 10, 20, 30, 40", 4, CRect(10, 20, 30, 40)},
        {"10,20", 2, CRect(10, 20, 3, 4)},
        {"10,x,30,40", 1, CRect(10, 2, 3, 4)},
        {"", 0, CRect(1, 2, 3, 4)},
        {"abc", 0, CRect(1, 2, 3, 4)},
        {"10;20;30;40", 1, CRect(10, 2, 3, 4)},
        {"1,2,3,4,5", 4, CRect(1, 2, 3, 4)},
        {"99999999999,-99999999999,0,0", 4, CRect(INT_MAX, INT_MIN, 0, 0)},
    };
    for (const Case& c : cases) {
        // Distinct start values show which fields were left alone: "10,20" sets left and top, and
        // right and bottom stay 3 and 4.
        CRect rect(1, 2, 3, 4);
        EXPECT_EQ(UL::ScanWindowPosition(c.text, rect), c.read) << c.text;
        EXPECT_EQ(rect, c.rect) << c.text;
    }
    EXPECT_EQ(UL::FormatWindowPosition(CRect(-8, 12, 900, 700)), "-8,12,900,700");
    EXPECT_EQ(UL::DefaultWindowPosition(), "0,0,600,400");
}

// The size is kept where it fits and the window is moved just far enough. One placed at 5000 to
// 5300 is 300 wide, so on a screen ending at 1920 it stands at 1620. A window larger than the
// screen is cut to it. With no screens the rectangle comes back unchanged, and an empty one grows
// to one by one.
TEST(WindowPosition, KeptOnAScreen) {
    const std::vector<CRect> one = {CRect(0, 0, 1920, 1080)};
    // The second screen starts where the first ends and is less high. A window from 1800 to 2400
    // has 120 columns on the first and 480 on the second, so it moves to 1920. One beyond both
    // goes to the nearer screen, with its left edge at 3200 - 300 = 2900.
    const std::vector<CRect> two = {CRect(0, 0, 1920, 1080), CRect(1920, 0, 3200, 1024)};
    struct Case {
        const char* what;
        CRect placed;
        std::vector<CRect> screens;
        CRect kept;
    } cases[] = {
        {"on screen", CRect(100, 100, 400, 400), one, CRect(100, 100, 400, 400)},
        {"off to the right", CRect(5000, 100, 5300, 400), one, CRect(1620, 100, 1920, 400)},
        {"off to the top left", CRect(-900, -900, -600, -600), one, CRect(0, 0, 300, 300)},
        {"half off the bottom", CRect(100, 1000, 400, 1300), one, CRect(100, 780, 400, 1080)},
        {"larger than the screen", CRect(-10, -10, 3000, 2000), one, CRect(0, 0, 1920, 1080)},
        {"mostly on the second", CRect(1800, 50, 2400, 450), two, CRect(1920, 50, 2520, 450)},
        {"a screen that is gone", CRect(3300, 100, 3600, 400), two, CRect(2900, 100, 3200, 400)},
        {"no screens", CRect(5000, 5000, 5100, 5100), {}, CRect(5000, 5000, 5100, 5100)},
        {"empty", CRect(50, 50, 50, 50), one, CRect(50, 50, 51, 51)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UL::KeepOnScreen(c.placed, c.screens), c.kept) << c.what;
}

// A stored rectangle smaller than the form (the minimum), inverted, or with
// any int in it, gives a usable window on a screen, and no sum or product of
// its numbers overflows (the sanitizer build checks that).
TEST(WindowPosition, ASizeBelowTheMinimumTakesTheMinimumWhereItStands) {
    const std::vector<CRect> one = {CRect(0, 0, 1920, 1080)};
    const std::vector<CRect> two = {CRect(0, 0, 1920, 1080), CRect(1920, 0, 3200, 1024)};
    const std::vector<CRect> small = {CRect(0, 0, 200, 200)};
    // The least size, passed as the third argument. Width and height are raised separately from
    // the left top corner: an inverted rectangle at (500, 500) ends at 500 + 290 = 790 and 500 +
    // 310 = 810, while one that is only too narrow keeps its height.
    const UL::CSize form(290, 310);
    // The minimum is applied before the move to a screen, so a corner at INT_MAX ends at 1920 -
    // 290 = 1630 and 1080 - 310 = 770. The screen has the last word: on one of 200 by 200 the
    // window is 200 by 200, below the minimum. The rectangle that covers both screens lands on the
    // first, where it overlaps 1920 * 1080 pixels against 1280 * 1024.
    struct Case {
        const char* what;
        CRect placed;
        std::vector<CRect> screens;
        CRect kept;
    } cases[] = {
        {"empty", CRect(0, 0, 0, 0), one, CRect(0, 0, 290, 310)},
        {"one pixel", CRect(0, 0, 1, 1), one, CRect(0, 0, 290, 310)},
        {"inverted", CRect(500, 500, 100, 100), one, CRect(500, 500, 790, 810)},
        {"inverted extremes", CRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), one,
         CRect(1630, 770, 1920, 1080)},
        {"inverted extremes, the nearer screen", CRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), two,
         CRect(2910, 714, 3200, 1024)},
        {"the extremes", CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), two, CRect(0, 0, 1920, 1080)},
        {"huge", CRect(0, 0, INT_MAX, INT_MAX), one, CRect(0, 0, 1920, 1080)},
        {"far off and tiny", CRect(INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX), two,
         CRect(0, 770, 290, 1080)},
        {"too narrow only", CRect(100, 100, 150, 900), one, CRect(100, 100, 390, 900)},
        {"too low only", CRect(100, 100, 1000, 90), one, CRect(100, 100, 1000, 410)},
        {"at least the minimum", CRect(100, 100, 390, 410), one, CRect(100, 100, 390, 410)},
        {"a screen smaller than the minimum", CRect(0, 0, 1, 1), small, CRect(0, 0, 200, 200)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UL::KeepOnScreen(c.placed, c.screens, form), c.kept) << c.what;
}

}  // namespace
