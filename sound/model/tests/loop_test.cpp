/*
 * Pins down how a sample loop stores its positions, fades and shapes and how it repairs them.
 * Setters accept anything, IsValid reports whether the values fit together, and Correct puts the
 * positions in order and then fits the fades between P2 and P3. The remaining tests cover access
 * by index, conversion to saturated integers, and copies that share nothing with their source. NaN
 * gets its own cases because it fails every ordered comparison.
 */
#include "sound/model/Loop.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using SL::CLoop;
using SL::CLoopMode;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LoopTest, NewLoopHasTheDefaultsAndIsValid) {
    CLoop loop;
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(loop.GetPosition(i), 0.0) << i;
    EXPECT_EQ(loop.GetFadeALength(), 0.0);
    EXPECT_EQ(loop.GetFadeAShape(), 0.5);
    EXPECT_EQ(loop.GetFadeBLength(), 0.0);
    EXPECT_EQ(loop.GetFadeBShape(), 0.5);
    EXPECT_TRUE(loop.GetLoopMode() == CLoopMode::ONE_SHOT);
    EXPECT_EQ(loop.GetExtra(), 0.0);
    EXPECT_FALSE(loop.IsActive());
    EXPECT_EQ(loop.GetName(), "");
    EXPECT_TRUE(loop.IsValid());
}

// The p, fade and shape fields are set on the loop, and the fields starting with e are what
// Correct must turn them into. The expected fields can't hold NaN, since EXPECT_EQ would never
// find it equal.
struct NormaliseCase {
    const char* name;
    double p0, p1, p2, p3, fadeA, fadeB, shapeA;
    double e0, e1, e2, e3, eFadeA, eFadeB, eShapeA;
    bool validBefore;
};
// Test names stay readable and stable.
void PrintTo(const NormaliseCase& c, std::ostream* os) {
    *os << c.name;
}

class LoopNormaliseTest : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(LoopNormaliseTest, CorrectOrdersPositionsAndFitsFades) {
    const auto& c = GetParam();
    CLoop loop;
    loop.SetP0(c.p0);
    loop.SetP1(c.p1);
    loop.SetP2(c.p2);
    loop.SetP3(c.p3);
    loop.SetFadeALength(c.fadeA);
    loop.SetFadeBLength(c.fadeB);
    loop.SetFadeAShape(c.shapeA);
    // Setters store values as given.
    EXPECT_EQ(std::isnan(loop.GetP3()), std::isnan(c.p3));
    // Asked before Correct, to show that validity is computed from the stored values. In the cases
    // it is true only for FadesFit, the one that Correct leaves unchanged.
    EXPECT_EQ(loop.IsValid(), c.validBefore);
    loop.Correct();
    EXPECT_EQ(loop.GetP0(), c.e0);
    EXPECT_EQ(loop.GetP1(), c.e1);
    EXPECT_EQ(loop.GetP2(), c.e2);
    EXPECT_EQ(loop.GetP3(), c.e3);
    EXPECT_EQ(loop.GetFadeALength(), c.eFadeA);
    EXPECT_EQ(loop.GetFadeBLength(), c.eFadeB);
    EXPECT_EQ(loop.GetFadeAShape(), c.eShapeA);
    EXPECT_TRUE(loop.IsValid());
}

// SwappedLoopPoints exchanges 100 and 40, and P1 = 50 is then pulled down to P2 = 40. In
// StartAfterLoop P0 = 30 drops to P2 = 20, and P1 = 5 rises to the new P0. The fades share P3 - P2
// = 50, with B served first. In FirstFadeGetsTheRest B keeps 40 and A drops from 30 to 10. In
// SecondFadeFirst B = 60 is cut to 50, which leaves 0 for A.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopNormaliseTest,
    ::testing::Values(
        NormaliseCase{"SwappedLoopPoints", 10, 50, 100, 40, 0, 0, 0.5, 10, 40, 40, 100, 0, 0, 0.5,
                      false},
        NormaliseCase{"StartAfterLoop", 30, 5, 20, 25, 0, 0, 0.5, 20, 20, 20, 25, 0, 0, 0.5, false},
        NormaliseCase{"FadesFit", 0, 0, 100, 150, 10, 40, 0.5, 0, 0, 100, 150, 10, 40, 0.5, true},
        NormaliseCase{"FirstFadeGetsTheRest", 0, 0, 100, 150, 30, 40, 0.5, 0, 0, 100, 150, 10, 40,
                      0.5, false},
        NormaliseCase{"SecondFadeFirst", 0, 0, 100, 150, 10, 60, 0.5, 0, 0, 100, 150, 0, 50, 0.5,
                      false},
        NormaliseCase{"NegativeFadeAndShape", 0, 0, 0, 10, -3, 0, -0.2, 0, 0, 0, 10, 0, 0, 0,
                      false},
        NormaliseCase{"NaNLoopEndTakesLoopStart", 0, 0, 5, kNaN, 0, 0, 0.5, 0, 0, 5, 5, 0, 0, 0.5,
                      false},
        NormaliseCase{"NaNP1TakesUpperBound", 0, kNaN, 8, 9, 0, 0, 0.5, 0, 8, 8, 9, 0, 0, 0.5,
                      false}),
    [](const ::testing::TestParamInfo<NormaliseCase>& i) { return std::string(i.param.name); });

TEST(LoopTest, P4ModeAndExtraAreNotTouchedByCorrect) {
    CLoop loop;
    // P4 takes no part in the ordering of P0 to P3, so even a value far below P0 leaves the loop
    // valid.
    loop.SetP4(-1000.0);
    loop.SetExtra(-7.0);
    loop.SetLoopMode(CLoopMode::ALT_PLUS_MINUS_R);
    EXPECT_TRUE(loop.IsValid());
    loop.Correct();
    EXPECT_EQ(loop.GetP4(), -1000.0);
    EXPECT_EQ(loop.GetExtra(), -7.0);
    EXPECT_EQ(loop.GetLoopMode().GetValue(), 15);
}

TEST(LoopTest, NaNShapeStaysAndMakesTheLoopInvalid) {
    CLoop loop;
    loop.SetFadeBShape(kNaN);
    // A shape of -0.2 is raised to 0 in the cases above, but NaN passes through unchanged. Correct
    // therefore doesn't guarantee a valid loop when a shape is NaN.
    loop.Correct();
    EXPECT_TRUE(std::isnan(loop.GetFadeBShape()));
    EXPECT_FALSE(loop.IsValid());
}

TEST(LoopTest, PositionsByIndex) {
    CLoop loop;
    loop.SetPosition(3, 9.0);
    loop.SetPosition(4, 2.0);
    // Only the indexes 0 to 4 exist. A write to another index changes nothing, and a read from it
    // gives 0.0.
    loop.SetPosition(7, 1.0);
    EXPECT_EQ(loop.GetP3(), 9.0);
    EXPECT_EQ(loop.GetP4(), 2.0);
    EXPECT_EQ(loop.GetPosition(7), 0.0);
    loop.SetP0(1.0);
    loop.SetP1(2.0);
    loop.SetP2(4.0);
    // The positions are now 1, 2, 4 and 9, so each pair of end points gives a different length: 9
    // - 1 = 8, 9 - 4 = 5, 2 - 1 = 1 and 9 - 2 = 7.
    EXPECT_EQ(loop.GetLength03(), 8.0);
    EXPECT_EQ(loop.GetLength23(), 5.0);
    EXPECT_EQ(loop.GetLength01(), 1.0);
    EXPECT_EQ(loop.GetLength13(), 7.0);
    EXPECT_EQ(loop.GetRange23(), std::make_pair(4.0, 9.0));
}

TEST(LoopTest, IntegerPositionsRoundHalfAwayAndSaturate) {
    CLoop loop;
    // A half shows the rounding mode: rounding to even would give 2 and -2 here instead of 3 and
    // -3.
    loop.SetP0(2.5);
    EXPECT_EQ(loop.GetIntP0(), 3);
    loop.SetP0(-2.5);
    EXPECT_EQ(loop.GetIntP0(), -3);
    loop.SetP0(kNaN);
    // NaN converts to the upper limit, not to zero. A bare cast from NaN to int would be undefined
    // behaviour.
    EXPECT_EQ(loop.GetIntP0(), 2147483647);
    loop.SetP0(-1e12);
    loop.SetP3(1e12);
    // The lower limit is -2147483647, one above the smallest int, so the two limits are symmetric
    // and either can be negated without overflow.
    EXPECT_EQ(loop.GetIntP0(), -2147483647);
    EXPECT_EQ(loop.GetIntP3(), 2147483647);
    // The difference of two saturated positions does not overflow.
    EXPECT_EQ(loop.GetIntLength03(), 2147483647);
    EXPECT_EQ(loop.GetIntRange03(), std::make_pair(-2147483647, 2147483647));
}

TEST(LoopTest, RoundPositionsThenCorrects) {
    CLoop loop;
    // Rounding gives P2 = 11 and P3 = 10, and correcting puts them in order as 10 and 11.
    loop.SetP2(10.6);
    loop.SetP3(10.2);
    loop.RoundPositions();
    EXPECT_EQ(loop.GetP2(), 10.0);
    EXPECT_EQ(loop.GetP3(), 11.0);
}

TEST(LoopTest, EqualityComparesEveryFieldAndCopiesAreIndependent) {
    CLoop a;
    a.SetP2(5.0);
    a.SetP3(9.0);
    // Clone hands over ownership, and the unique_ptr deletes the copy through the ILoop interface.
    std::unique_ptr<SL::ILoop> b(a.Clone());
    EXPECT_TRUE(a.IsEqual(*b));
    b->SetP4(1.0);
    EXPECT_FALSE(a.IsEqual(*b));
    EXPECT_EQ(a.GetP4(), 0.0);
    // From here on each copy differs from the first loop in a single field, so a field left out of
    // the comparison fails its own check.
    CLoop c(a);
    c.SetExtra(1.0);
    EXPECT_FALSE(a.IsEqual(c));
    CLoop d(a);
    d.SetName("x");
    EXPECT_FALSE(a.IsEqual(d));
    CLoop e(a);
    e.SetLoopMode(CLoopMode::FWD);
    EXPECT_FALSE(a.IsEqual(e));
}

}  // namespace
