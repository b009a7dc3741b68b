// The About box's caption and version line.
#include <gtest/gtest.h>

#include "ui/core/AboutText.h"

namespace {

TEST(AboutText, VersionLineWithTheBuildScannedFromTheProductVersion) {
    EXPECT_EQ(UL::FormatAboutCaption("KD-770MX QUORVIX"), "About KD-770MX QUORVIX");
    const struct {
        const char* product;
        bool build;
        const char* shown;
    } cases[] = {
        {"1, 0, 0, 3", false, "Version 1.00"},
        {"1, 0, 0, 3", true, "Version 1.00 (1003)"},
        {"2,5,17,9", true, "Version 1.00 (25179)"},
        {"2, 5, x, 7", true, "Version 1.00 (2500)"},  // scanning stops at what does not scan
        {"", true, "Version 1.00 (0000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UL::FormatAboutVersion("1.00", c.product, c.build), c.shown) << c.product;
}

}  // namespace
