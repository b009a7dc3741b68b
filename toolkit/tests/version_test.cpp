/*
 * Compares three KdVersion texts with their exact expected wording, converted to std::string so
 * that contents are compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "KdVersion.h"
#include "toolkit/Platform.h"

TEST(VersionBlock, CarriesTheProgramsVersionTexts) {
    EXPECT_EQ(std::string(KdVersion::kFileVersion), "1.00");
    EXPECT_EQ(std::string(KdVersion::kProductVersion), "1, 0, 0, 3");
    EXPECT_EQ(std::string(KdVersion::kFileDescription), "KD-770MX QUORVIX");
}
