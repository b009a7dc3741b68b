/*
 * Checks the wave and channel blocks on their own, without a wave around them. The tests cover the
 * starting values, what Correct repairs and what it leaves alone, the line splitting of the text,
 * equality, and the independence of copies. The two tables for Correct look at IsValid before and
 * after the repair, so that both methods are held to the same rules.
 */
#include "sound/model/AttributeBlocks.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using SL::AChannel;
using SL::AWave;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(AttributeBlocksTest, NewWaveBlockHasTheDefaults) {
    AWave w;
    EXPECT_TRUE(w.waveFormat == SL::CWaveFormat::NONE);
    EXPECT_EQ(w.sampleRate, 32000.0);
    EXPECT_TRUE(w.originalBitDepth == SL::CBitDepth::NONE);
    for (double k : {w.key1, w.key2, w.key3})
        EXPECT_EQ(k, 60.0);
    for (double n : {w.number1, w.number2, w.number3})
        EXPECT_EQ(n, 120.0);
    EXPECT_EQ(w.integerPair, std::make_pair(0, 0));
    EXPECT_EQ(w.integer, 0);
    EXPECT_TRUE(w.textLines.empty());
    EXPECT_EQ(w.waveString1, "");
    EXPECT_EQ(w.waveString2, "");
    EXPECT_EQ(w.doublePair1, std::make_pair(0.0, 0.0));
    EXPECT_EQ(w.doublePair2, std::make_pair(0.0, 0.0));
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_TRUE(w.loop);
    EXPECT_TRUE(w.loop->IsEqual(SL::CLoop()));
    ASSERT_TRUE(w.envelope);
    EXPECT_TRUE(w.envelope->GetPoints().empty());
    EXPECT_TRUE(w.envelope->GetWaveFormat() == SL::CWaveFormat::NONE);
    EXPECT_TRUE(w.IsValid());
}

TEST(AttributeBlocksTest, NewChannelBlockHasTheDefaults) {
    AChannel c;
    EXPECT_TRUE(c.waveFormat == SL::CWaveFormat::NONE);
    EXPECT_EQ(c.value1, 1.0);
    EXPECT_EQ(c.pan, 0.0);
    EXPECT_EQ(c.level, 1.0);
    ASSERT_TRUE(c.envelope);
    EXPECT_TRUE(c.envelope->GetPoints().empty());
    EXPECT_TRUE(c.IsValid());
}

struct RateCase {
    const char* name;
    double in;
    double out;
};
// Test names stay readable and stable.
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveBlockCorrectTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(WaveBlockCorrectTest, NegativeAndNaNBecomePlusZero) {
    AWave w;
    // One value goes into a rate, a key and a number, so each kind of field is tried with the same
    // input.
    w.sampleRate = w.key2 = w.number3 = GetParam().in;
    const bool validBefore = w.IsValid();
    w.Correct();
    for (double v : {w.sampleRate, w.key2, w.number3}) {
        EXPECT_EQ(v, GetParam().out);
        // -0.0 == 0.0 is true, so only the sign bit shows that minus zero became plus zero.
        EXPECT_FALSE(std::signbit(v));
    }
    EXPECT_TRUE(w.IsValid());
    // NaN >= 0.0 is false and -0.0 >= 0.0 is true, so minus zero counts as valid beforehand
    // although Correct still changes it.
    EXPECT_EQ(validBefore, GetParam().in >= 0.0);
}

// GoogleTest builds the test names from the lambda's result, so the names must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveBlockCorrectTest,
    ::testing::Values(RateCase{"Negative", -5.0, 0.0}, RateCase{"NaN", kNaN, 0.0},
                      RateCase{"MinusZero", -0.0, 0.0}, RateCase{"Positive", 44100.0, 44100.0},
                      RateCase{"Infinity", kInf, kInf}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

TEST(AttributeBlocksTest, WaveBlockCorrectLeavesPairsAndFixesTheInteger) {
    AWave w;
    w.integer = -3;
    w.integerPair = {-1, -1};
    w.doublePair1 = {-1.0, kNaN};
    // Only integer makes the block invalid here; after the repair it is valid with -1 and NaN
    // still in the pairs.
    EXPECT_FALSE(w.IsValid());
    w.Correct();
    EXPECT_EQ(w.integer, 0);
    EXPECT_EQ(w.integerPair, std::make_pair(-1, -1));
    EXPECT_EQ(w.doublePair1.first, -1.0);
    EXPECT_TRUE(w.IsValid());
}

TEST(AttributeBlocksTest, WaveBlockCorrectsAndValidatesItsLoop) {
    AWave w;
    // P2 above P3 makes the loop, and with it the block, invalid; Correct brings P2 down from 10.0
    // to 5.0.
    w.loop->SetP2(10.0);
    w.loop->SetP3(5.0);
    EXPECT_FALSE(w.IsValid());
    w.Correct();
    EXPECT_EQ(w.loop->GetP2(), 5.0);
    EXPECT_TRUE(w.IsValid());
}

struct PanCase {
    const char* name;
    double in;
    double out;
    bool validBefore;
};
// Test names stay readable and stable.
void PrintTo(const PanCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelBlockCorrectTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(ChannelBlockCorrectTest, PanIsClamped) {
    AChannel c;
    c.pan = GetParam().in;
    // Values outside -1.0 to 1.0 in the neighbouring fields show that the clamping touches pan and
    // not them.
    c.value1 = -9.0;
    c.level = 7.0;
    EXPECT_EQ(c.IsValid(), GetParam().validBefore);
    c.Correct();
    EXPECT_EQ(c.pan, GetParam().out);
    EXPECT_EQ(c.value1, -9.0);
    EXPECT_EQ(c.level, 7.0);
    EXPECT_TRUE(c.IsValid());
}

// NaN ends at the upper limit 1.0, not at the default 0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelBlockCorrectTest,
    ::testing::Values(PanCase{"BelowLeft", -2.0, -1.0, false},
                      PanCase{"BeyondRight", 7.0, 1.0, false}, PanCase{"NaN", kNaN, 1.0, false},
                      PanCase{"Left", -1.0, -1.0, true}, PanCase{"Inside", 0.25, 0.25, true},
                      PanCase{"MinusInfinity", -kInf, -1.0, false}),
    [](const ::testing::TestParamInfo<PanCase>& i) { return std::string(i.param.name); });

struct TextCase {
    const char* name;
    std::string in;
    std::vector<std::string> lines;
    std::string out;
};
// Test names stay readable and stable.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveBlockTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(WaveBlockTextTest, SplitsAndJoinsLines) {
    AWave w;
    // An old line is put in first to show that SetText replaces the lines instead of adding to
    // them.
    w.textLines = {"old"};
    w.SetText(GetParam().in);
    EXPECT_EQ(w.textLines, GetParam().lines);
    EXPECT_EQ(w.GetText(), GetParam().out);
}

// A line feed closes a line rather than starting one: "x\n" is one line, "\n" is one empty line
// and "" is none. GetText closes each line, so "a\nb" comes back one character longer.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveBlockTextTest,
    ::testing::Values(TextCase{"TwoLines", "a\nb", {"a", "b"}, "a\nb\n"},
                      TextCase{"EmptyLine", "a\n\nb\n", {"a", "", "b"}, "a\n\nb\n"},
                      TextCase{"FinalLineFeed", "x\n", {"x"}, "x\n"}, TextCase{"Empty", "", {}, ""},
                      TextCase{"OnlyLineFeed", "\n", {""}, "\n"},
                      TextCase{"CarriageReturnStays", "r\r\n", {"r\r"}, "r\r\n"}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(AttributeBlocksTest, EqualityComparesEveryField) {
    AWave a;
    {
        AWave b(a);
        EXPECT_TRUE(a == b);
    }
    // Each change is made to a fresh copy of a, so one difference cannot hide another.
    auto differs = [&](auto change) {
        AWave b(a);
        change(b);
        return !(a == b);
    };
    EXPECT_TRUE(differs([](AWave& b) { b.waveFormat = SL::CWaveFormat::WAVE; }));
    EXPECT_TRUE(differs([](AWave& b) { b.originalBitDepth = SL::CBitDepth::INTEGER16; }));
    EXPECT_TRUE(differs([](AWave& b) { b.key3 = 61.0; }));
    EXPECT_TRUE(differs([](AWave& b) { b.number2 = 1.0; }));
    EXPECT_TRUE(differs([](AWave& b) { b.integerPair.second = 1; }));
    EXPECT_TRUE(differs([](AWave& b) { b.textLines.push_back("t"); }));
    EXPECT_TRUE(differs([](AWave& b) { b.waveString2 = "s"; }));
    EXPECT_TRUE(differs([](AWave& b) { b.doublePair2.second = 1.0; }));
    // The envelope and loop are held by pointer but compared by content; otherwise the unchanged
    // copy above would already differ.
    EXPECT_TRUE(differs([](AWave& b) { b.envelope->SetName("e"); }));
    EXPECT_TRUE(differs([](AWave& b) { b.loop->SetExtra(1.0); }));
    EXPECT_TRUE(differs([](AWave& b) { b.sampleRate = kNaN; }));

    AChannel c;
    AChannel d(c);
    EXPECT_TRUE(c == d);
    d.envelope->SetCurveType(SL::CEnvelopeCurveType::LOG);
    EXPECT_FALSE(c == d);
}

TEST(AttributeBlocksTest, CopiesOwnTheirLoopAndEnvelope) {
    AWave a;
    AWave b(a);
    EXPECT_NE(a.loop.get(), b.loop.get());
    EXPECT_NE(a.envelope.get(), b.envelope.get());
    // Writing through the copy's loop must not show in a, whose P3 keeps its starting 0.0.
    b.loop->SetP3(100.0);
    EXPECT_EQ(a.loop->GetP3(), 0.0);
    AChannel c;
    AChannel d(c);
    EXPECT_NE(c.envelope.get(), d.envelope.get());
}

}  // namespace
