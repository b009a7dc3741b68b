/*
 * Checks a single channel: its samples over a range of locations, its attributes such as name, pan
 * and level, and the envelope it holds. Ramp builds channels whose samples reveal where they came
 * from, and most copy tests then run CopyFrom with a selection and look at what changed. A
 * selection is a chain of nodes from the outer part to the inner one, and its flags decide whether
 * range, samples or attributes are carried over. Null channels take part as channels that have a
 * range but no samples.
 */
#include "sound/model/Channel.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using SL::CChannel;
using SL::CLocationRange;
using SL::CNullChannel;
using SL::CSelection;
using SL::CWaveFormat;
using N = CSelection::CNode;
using Ch16 = CChannel<SL::INTEGER16>;

// A channel over range whose sample at location l holds base + l.
std::unique_ptr<Ch16> Ramp(CLocationRange range, short base) {
    auto c = std::make_unique<Ch16>(CWaveFormat::WAVE);
    // The range must be set before the loop, since it creates the samples. GetPointer takes a
    // location, not an index: with {10, 14} location 10 is the first sample.
    c->SetRange(range);
    for (int l = range.start; l < range.end; ++l)
        *c->GetPointer(l) = static_cast<short>(base + l);
    return c;
}

// Nodes are added in list order, so the outer one has to come first.
CSelection Sel(std::initializer_list<N> chain) {
    CSelection s;
    for (const auto& n : chain)
        s.AddChild(n);
    return s;
}

TEST(ChannelTest, NewChannelIsEmptyWithDefaultBlocks) {
    Ch16 c(CWaveFormat::WAVE);
    EXPECT_EQ(c.GetRange(), (CLocationRange{0, 0}));
    EXPECT_EQ(c.GetLength(), 0);
    EXPECT_EQ(c.GetPan(), 0.0);
    // Level starts at 1.0, not 0, so a channel that was never measured differs from one measured
    // as silent.
    EXPECT_EQ(c.GetLevel(), 1.0);
    EXPECT_EQ(c.GetValue1(), 1.0);
    EXPECT_TRUE(c.GetWaveFormat() == CWaveFormat::WAVE);
    EXPECT_FALSE(c.IsNull());
    EXPECT_TRUE(c.IsValid());
    ASSERT_NE(c.GetEnvelopePtr(), nullptr);
}

TEST(ChannelTest, NullChannelKeepsOnlyARange) {
    CNullChannel n(CWaveFormat::WAVE);
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(n.GetRange(), (CLocationRange{0, 0}));
    n.SetRange({3, 900000000});  // no samples are allocated for it
    EXPECT_EQ(n.GetRange(), (CLocationRange{3, 900000000}));
    std::unique_ptr<SL::IChannel> copy(n.Clone());
    EXPECT_TRUE(copy->IsEqual(n));
    // The copy has its own range: changing it makes the two unequal and leaves n as it was.
    copy->SetRange({3, 4});
    EXPECT_FALSE(copy->IsEqual(n));
}

TEST(ChannelTest, CloneIsEqualAndIndependent) {
    auto src = Ramp({10, 14}, 0);
    src->SetName("left");
    src->GetEnvelopePtr()->SetName("env");
    std::unique_ptr<Ch16> clone(src->Clone());
    EXPECT_TRUE(clone->IsEqual(*src));
    // The envelope is cloned too; a shared one would let an edit of the copy reach the source.
    EXPECT_NE(clone->GetEnvelopePtr(), src->GetEnvelopePtr());
    clone->SetPan(0.5);
    EXPECT_FALSE(clone->IsEqual(*src));
    // A fresh clone is taken for each change, so that one difference alone has to make the
    // comparison fail: first the pan, then a sample, then the envelope's name.
    std::unique_ptr<Ch16> clone2(src->Clone());
    *clone2->GetPointer(12) = 99;
    EXPECT_FALSE(clone2->IsEqual(*src));
    std::unique_ptr<Ch16> clone3(src->Clone());
    clone3->GetEnvelopePtr()->SetName("other");
    EXPECT_FALSE(clone3->IsEqual(*src));
    // The copy without samples keeps the origin.
    Ch16 bare(*src, false);
    // Start 10 is kept and the length is 0, so the end moves to 10 as well.
    EXPECT_EQ(bare.GetRange(), (CLocationRange{10, 10}));
    EXPECT_EQ(bare.GetName(), "left");
}

TEST(ChannelTest, ChannelsOfDifferentCodesAreNeverEqual) {
    CChannel<SL::INTEGER24> a(CWaveFormat::WAVE);
    CChannel<SL::INTEGER32> b(CWaveFormat::WAVE);
    a.SetRange({0, 2});
    b.SetRange({0, 2});
    // The sample format counts even where the ranges agree, and the answer must not depend on
    // which side asks.
    EXPECT_FALSE(a.IsEqual(b));
    EXPECT_FALSE(b.IsEqual(a));
    CNullChannel n(CWaveFormat::WAVE);
    CChannel<SL::INTEGER24> e(CWaveFormat::WAVE);
    // Both have the range {0, 0} here, yet an empty typed channel is not a null channel.
    EXPECT_FALSE(e.IsEqual(n));
    EXPECT_FALSE(n.IsEqual(e));
}

TEST(ChannelTest, PanIsStoredAsGivenUntilCorrect) {
    Ch16 c(CWaveFormat::WAVE);
    c.SetPan(2.0);
    // SetPan does not limit its argument. Validity reports the excess, and Correct brings 2.0 down
    // to 1.0.
    EXPECT_EQ(c.GetPan(), 2.0);
    EXPECT_FALSE(c.IsValid());
    c.Correct();
    EXPECT_EQ(c.GetPan(), 1.0);
    EXPECT_TRUE(c.IsValid());
}

TEST(ChannelTest, SetEnvelopeSharesAndIgnoresAnEmptyPointer) {
    Ch16 c(CWaveFormat::WAVE);
    auto e = boost::shared_ptr<SL::CEnvelope>(new SL::CEnvelope(CWaveFormat::AMPLITUDE_ENVELOPE));
    c.SetEnvelope(e);
    e->SetName("shared");
    // The name was set after the envelope was handed over, so seeing it here shows that the
    // channel shares the object.
    EXPECT_EQ(c.GetEnvelopePtr()->GetName(), "shared");
    EXPECT_EQ(c.GetEnvelope(), e);
    // An empty pointer is ignored, which keeps the envelope non-null for code that uses
    // GetEnvelopePtr directly.
    c.SetEnvelope(boost::shared_ptr<SL::CEnvelope>());
    EXPECT_EQ(c.GetEnvelope(), e);
}

struct CopyCase {
    const char* name;
    std::vector<N> chain;  // empty: select-all
    // The range of the destination before the copy; its samples hold their own locations.
    CLocationRange target;
    CLocationRange expectRange;
    const char* expected;  // the samples after the copy
    bool attributes;
};
// Test names stay readable and stable.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Samples(const Ch16& c) {
    std::string out;
    for (short s : static_cast<const std::vector<short>&>(c))
        out += std::to_string(s) + ",";
    return out;
}

class ChannelCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ChannelCopyTest, CopiesWhatTheSelectionChooses) {
    const auto& c = GetParam();
    auto src = Ramp({0, 4}, 100);  // 100 101 102 103 at locations 0..3
    src->SetName("src");
    src->SetPan(-1.0);
    src->SetLevel(0.5);
    src->SetValue1(3.0);
    src->GetEnvelopePtr()->SetName("srcenv");
    // Values below 100 in the result are the destination's own or newly added zeros, while values
    // from 100 up were copied.
    auto dst = Ramp(c.target, 0);  // location l holds l
    CSelection chain;
    for (const auto& n : c.chain)
        chain.AddChild(n);
    // An empty chain in the table is replaced by SelectAll, so the case does not test a selection
    // without nodes.
    dst->CopyFrom(*src, c.chain.empty() ? SL::SelectAll : chain);
    EXPECT_EQ(dst->GetRange(), c.expectRange);
    EXPECT_EQ(Samples(*dst), c.expected);
    EXPECT_EQ(dst->GetName(), c.attributes ? "src" : "");
    EXPECT_EQ(dst->GetPan(), c.attributes ? -1.0 : 0.0);
    EXPECT_EQ(dst->GetLevel(), c.attributes ? 0.5 : 1.0);
    EXPECT_EQ(dst->GetValue1(), c.attributes ? 3.0 : 1.0);
    EXPECT_TRUE(dst->GetWaveFormat() == CWaveFormat::WAVE);
}

// In SamplesOverlapOnly the source covers 0..3 and the target 2..5, so locations 2 and 3 become
// 102 and 103 while 4 and 5 stay. RangeAlone grows {0, 2} to {0, 4}: the samples 0 and 1 remain
// and two zeros are appended. A flag value of 0 on the channel node brings everything, and its
// second argument does not restrict the copy, as OtherChannelIndex shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelCopyTest,
    ::testing::Values(
        CopyCase{"SamplesOverlapOnly", {N(1, -1, 0x10)}, {2, 6}, {2, 6}, "102,103,4,5,", false},
        CopyCase{"SamplesNoOverlap", {N(1, -1, 0x10)}, {4, 6}, {4, 6}, "4,5,", false},
        CopyCase{"RangeAndSamples", {N(1, -1, 0x30)}, {2, 9}, {0, 4}, "100,101,102,103,", false},
        CopyCase{"RangeAlone", {N(1, -1, 0x20)}, {0, 2}, {0, 4}, "0,1,0,0,", false},
        CopyCase{"AttributesAlone", {N(1, -1, 0x1)}, {0, 2}, {0, 2}, "0,1,", true},
        CopyCase{"WholeChannel", {N(1, -1, 0)}, {1, 2}, {0, 4}, "100,101,102,103,", true},
        CopyCase{"SelectAll", {}, {1, 2}, {0, 4}, "100,101,102,103,", true},
        CopyCase{"OtherChannelIndex", {N(1, 3, 0)}, {0, 2}, {0, 4}, "100,101,102,103,", true},
        CopyCase{"EnvelopeOnly", {N(2, 0, 0)}, {0, 2}, {0, 2}, "0,1,", false}),
    [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

TEST(ChannelTest, CopyOfEnvelopePointsUnderTheChannelClearsTheirFlags) {
    auto src = Ramp({0, 8}, 0);
    src->SetName("src");
    src->GetEnvelopePtr()->SetName("srcenv");
    // Both flags start as true, so that the copy has something to clear.
    const std::vector<SL::CEnvelopePoint> pts{{1, 10, true}, {2, 20, true}};
    src->GetEnvelopePtr()->GetPoints().insert(pts.begin(), pts.end());
    auto dst = Ramp({0, 4}, 0);
    // The inner node narrows the copy to the envelope's points. The channel's range and name, and
    // even the envelope's name, therefore stay those of dst.
    dst->CopyFrom(*src, Sel({N(1, -1, 0), N(2, 0, 0x10)}));
    EXPECT_EQ(dst->GetRange(), (CLocationRange{0, 4}));
    EXPECT_EQ(dst->GetName(), "");
    const auto& got = dst->GetEnvelopePtr()->GetPoints();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].flag);
    EXPECT_FALSE(got[1].flag);
    EXPECT_EQ(dst->GetEnvelopePtr()->GetName(), "");

    // The whole channel brings the whole envelope, flags and name included.
    auto all = Ramp({0, 1}, 0);
    all->CopyFrom(*src, SL::SelectAll);
    EXPECT_TRUE(all->GetEnvelopePtr()->GetPoints()[0].flag);
    EXPECT_EQ(all->GetEnvelopePtr()->GetName(), "srcenv");
    // Even a full copy gives the destination an envelope object of its own.
    EXPECT_NE(all->GetEnvelopePtr(), src->GetEnvelopePtr());
}

TEST(ChannelTest, CopyFromAnotherCodeOrANullChannelCopiesNoSamples) {
    CChannel<SL::INTEGER32> other(CWaveFormat::WAVE);
    other.SetRange({0, 4});
    other.SetName("other");
    auto dst = Ramp({0, 2}, 0);
    dst->CopyFrom(other, SL::SelectAll);
    EXPECT_EQ(dst->GetName(), "other");
    // The attributes and the range do not depend on the sample format, so they are taken, and the
    // range grows with zeros.
    EXPECT_EQ(Samples(*dst), "0,1,0,0,");  // range taken, samples not

    CNullChannel null(CWaveFormat::WAVE);
    null.SetRange({5, 7});
    auto d2 = Ramp({0, 2}, 0);
    d2->CopyFrom(null, SL::SelectAll);
    EXPECT_EQ(d2->GetRange(), (CLocationRange{5, 7}));

    // A null channel copies the common part from a typed one.
    CNullChannel n2(CWaveFormat::WAVE);
    // The temporary channel lives until the end of this statement, long enough for the copy.
    n2.CopyFrom(*Ramp({3, 9}, 0), SL::SelectAll);
    EXPECT_EQ(n2.GetRange(), (CLocationRange{3, 9}));
}

TEST(ChannelTest, CopyFromItselfChangesNothing) {
    auto c = Ramp({0, 4}, 7);
    c->SetName("me");
    // A copy that emptied the destination before reading the source would lose the samples here.
    c->CopyFrom(*c, SL::SelectAll);
    EXPECT_EQ(Samples(*c), "7,8,9,10,");
    EXPECT_EQ(c->GetName(), "me");
}

TEST(ChannelTest, EveryCodeBuildsClonesAndCompares) {
    std::vector<boost::shared_ptr<SL::IChannel>> channels{
        SL::CreateChannel<SL::INTEGER8S>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::INTEGER8>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::INTEGER16>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::INTEGER24>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::INTEGER32>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::FLOAT32>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::FLOAT64>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::COMPLEX32>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::COMPLEX64>(CWaveFormat::WAVE),
        SL::CreateChannel<SL::POINT64>(CWaveFormat::WAVE),
        SL::CreateNullChannel(CWaveFormat::WAVE)};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // The same range everywhere leaves the channel type as the one difference between two
        // entries. The pairs are compared in both orders, so an answer that depends on the left
        // side would show up.
        channels[i]->SetRange({2, 5});
        std::unique_ptr<SL::IChannel> clone(channels[i]->Clone());
        EXPECT_TRUE(clone->IsEqual(*channels[i])) << i;
        EXPECT_EQ(clone->GetRange(), (CLocationRange{2, 5})) << i;
        for (std::size_t j = 0; j < channels.size(); ++j) {
            if (j != i) {
                EXPECT_FALSE(channels[i]->IsEqual(*channels[j])) << i << " " << j;
            }
        }
    }
}

}  // namespace
