/*
 * Checks the half-open range type, the intersection of two ranges, and the two-coordinate point. A
 * table drives the intersection through touching, separate, nested and extreme ranges, and the
 * remaining tests cover default values, equality and a 64-bit range.
 */
#include "sound/model/Range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using R = SL::CLocationRange;

struct IntersectCase {
    const char* name;
    R a;
    R b;
    R expected;
};

class IntersectRangesTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(IntersectRangesTest, CommonPartInEitherOrder) {
    const IntersectCase& c = GetParam();
    EXPECT_EQ(SL::IntersectRanges(c.a, c.b), c.expected);
    // The arguments are swapped because the result must not depend on their order, not even for
    // ranges that don't meet.
    EXPECT_EQ(SL::IntersectRanges(c.b, c.a), c.expected);
}

// The common part runs from the larger start to the smaller end. For {0, 10} and {10, 20} that is
// {10, 10}, an empty range that keeps its place. For {0, 10} and {11, 20} the start 11 would lie
// behind the end 10, so the result is {0, 0}.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntersectRangesTest,
    ::testing::Values(
        IntersectCase{"TouchingIsEmptyAtTheMeetingPoint", {0, 10}, {10, 20}, {10, 10}},
        IntersectCase{"GapIsEmptyAtZero", {0, 10}, {11, 20}, {0, 0}},
        IntersectCase{"OverlapWithNegativeLocations", {-5, 5}, {0, 10}, {0, 5}},
        IntersectCase{"EmptyRangeInside", {5, 5}, {0, 10}, {5, 5}},
        IntersectCase{"InnerRange", {3, 7}, {0, 10}, {3, 7}},
        IntersectCase{"Equal", {2, 9}, {2, 9}, {2, 9}},
        IntersectCase{"DisjointNegative", {100, 200}, {-300, -100}, {0, 0}},
        IntersectCase{"WholeInt32Span", {INT32_MIN, INT32_MAX}, {-1, 1}, {-1, 1}}),
    [](const ::testing::TestParamInfo<IntersectCase>& i) { return std::string(i.param.name); });

TEST(RangeTest, DefaultLengthAndEquality) {
    R r;
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.end, 0);
    EXPECT_TRUE(r.IsEmpty());
    R s{-3, 4};
    // The end is exclusive, so the length is 4 - (-3) = 7 without adding one.
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_FALSE(s.IsEmpty());
    // This range and the next differ from s in one bound each, so equality has to look at both.
    EXPECT_NE(s, (R{-3, 5}));
    EXPECT_NE(s, (R{-2, 4}));
    EXPECT_EQ(s, (R{-3, 4}));
}

TEST(RangeTest, TemplateFormForWideRanges) {
    using W = GT::CRange<std::int64_t>;
    // These bounds don't fit in 32 bits, so narrowing anywhere on the way would change the result.
    EXPECT_EQ(SL::IntersectRanges(W{0, 5000000000LL}, W{4000000000LL, 6000000000LL}),
              (W{4000000000LL, 5000000000LL}));
}

TEST(PointTest, DefaultIsOriginAndComparesBothCoordinates) {
    GT::CPointT<double> p;
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(GT::CPointT<double>(1.0, 2.0), GT::CPointT<double>(1.0, 2.0));
    EXPECT_NE(GT::CPointT<double>(1.0, 2.0), GT::CPointT<double>(1.0, 3.0));
    EXPECT_NE(GT::CPointT<double>(0.0, 2.0), GT::CPointT<double>(1.0, 2.0));
}

}  // namespace
