/*
 * Exercises an envelope's point set, its derived range, equality, cloning and selective copying.
 * Points turns the set into a short string, so that order, values and flags are compared in one
 * step, while Insert and Source build the inputs. The copy tests start from a target that already
 * holds a point, which shows whether a copy replaced the points or left them alone.
 */
#include "sound/model/Envelope.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using SL::CEnvelope;
using SL::CEnvelopePoint;
using SL::CSelection;
using SL::CWaveFormat;
using N = CSelection::CNode;

// Writes each point as x/y, with a star when its flag is set, so Source() reads "1/10* 2/20".
// Coordinates are cut to whole numbers, so a fractional difference does not show here.
std::string Points(const CEnvelope& e) {
    std::string out;
    for (const auto& p : e.GetPoints()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(static_cast<int>(p.x)) + "/" + std::to_string(static_cast<int>(p.y)) +
               (p.flag ? "*" : "");
    }
    return out;
}

void Insert(CEnvelope& e, const std::vector<CEnvelopePoint>& pts) {
    // The points go straight into the envelope's own container, whose ordering and uniqueness
    // rules then apply; a point whose x is already present is dropped.
    e.GetPoints().insert(pts.begin(), pts.end());
}

// A source envelope with a name, a format, a curve type and flagged points.
std::unique_ptr<CEnvelope> Source() {
    auto e = std::make_unique<CEnvelope>(CWaveFormat::PITCH_ENVELOPE);
    e->SetName("src");
    e->SetActive(true);
    e->SetString2("two");
    e->SetCurveType(SL::IEnvelope::CCurveType::SPL);
    // One flagged and one plain point let the tests tell kept flags from cleared ones.
    Insert(*e, {{1, 10, true}, {2, 20, false}});
    return e;
}

TEST(EnvelopeTest, NewEnvelopeIsEmptyAndValid) {
    CEnvelope e(CWaveFormat::AMPLITUDE_ENVELOPE);
    EXPECT_TRUE(e.GetPoints().empty());
    EXPECT_EQ(e.GetRange(), (SL::CLocationRange{0, 0}));
    EXPECT_TRUE(e.GetWaveFormat() == CWaveFormat::AMPLITUDE_ENVELOPE);
    EXPECT_TRUE(e.GetCurveType() == SL::CEnvelopeCurveType::LIN);
    EXPECT_TRUE(e.IsValid());
    EXPECT_FALSE(e.IsNull());
}

TEST(EnvelopeTest, InsertionKeepsPointsSortedAndTheFirstOfEachX) {
    CEnvelope e(CWaveFormat::NONE);
    Insert(e, {{3, 10}, {1, 20}, {3, 30}});
    EXPECT_EQ(Points(e), "1/20 3/10");
}

TEST(EnvelopeTest, RangeTruncatesTheOuterPoints) {
    CEnvelope e(CWaveFormat::NONE);
    Insert(e, {{5.7, 1}});
    // A single point is both the first and the last, so 5.7 gives 5 at both ends.
    EXPECT_EQ(e.GetRange(), (SL::CLocationRange{5, 5}));
    // Truncation goes towards zero: -2.9 becomes -2, where rounding down would give -3, and 9.99
    // becomes 9.
    Insert(e, {{-2.9, 1}, {9.99, 1}});
    EXPECT_EQ(e.GetRange(), (SL::CLocationRange{-2, 9}));
    e.SetRange({100, 200});  // an envelope has no range of its own
    EXPECT_EQ(e.GetRange(), (SL::CLocationRange{-2, 9}));
    // Values no 32-bit location can hold are limited before conversion.
    CEnvelope far(CWaveFormat::NONE);
    Insert(far, {{-1e300, 0}, {std::numeric_limits<double>::infinity(), 0}});
    EXPECT_EQ(far.GetRange(), (SL::CLocationRange{-2147483647 - 1, 2147483647}));
    CEnvelope nan(CWaveFormat::NONE);
    // NaN has no integer value and cannot be limited by ordinary comparisons, so the expected
    // result is 0 at both ends.
    Insert(nan, {{std::numeric_limits<double>::quiet_NaN(), 0}});
    EXPECT_EQ(nan.GetRange(), (SL::CLocationRange{0, 0}));
}

TEST(EnvelopeTest, EqualityIgnoresFlagsButNotNames) {
    CEnvelope a(CWaveFormat::NONE), b(CWaveFormat::NONE);
    Insert(a, {{1, 2, true}});
    Insert(b, {{1, 2, false}});
    EXPECT_TRUE(a.IsEqual(b));
    b.SetName("b");
    EXPECT_FALSE(a.IsEqual(b));
    // The points match those of the first envelope and neither has a name, so the wave format
    // makes the difference.
    CEnvelope c(CWaveFormat::PITCH_ENVELOPE);
    Insert(c, {{1, 2}});
    EXPECT_FALSE(a.IsEqual(c));
}

TEST(EnvelopeTest, CloneCopiesFlagsAndTheCopyWithoutPointsKeepsTheBlocks) {
    auto src = Source();
    std::unique_ptr<CEnvelope> clone(src->Clone());
    EXPECT_EQ(Points(*clone), "1/10* 2/20");
    EXPECT_TRUE(clone->IsEqual(*src));
    // Passing false leaves out the points but still copies the name, format and curve type.
    CEnvelope bare(*src, false);
    EXPECT_TRUE(bare.GetPoints().empty());
    EXPECT_EQ(bare.GetName(), "src");
    EXPECT_TRUE(bare.GetCurveType() == SL::CEnvelopeCurveType::SPL);
    EXPECT_TRUE(bare.GetWaveFormat() == CWaveFormat::PITCH_ENVELOPE);
}

struct CopyCase {
    const char* name;
    int flags;  // of the single node {2, 0, flags}; -1 for select-all
    const char* points;
    bool attributes;
};
// Test names stay readable and stable.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class EnvelopeCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(EnvelopeCopyTest, CopiesWhatTheSelectionChooses) {
    const auto& c = GetParam();
    auto src = Source();
    CEnvelope dst(CWaveFormat::NONE);
    // The flagged 7/70 appears in the result only if the copy left the points untouched. Copied
    // points replace it and are not merged with it.
    Insert(dst, {{7, 70, true}});
    CSelection sel;
    if (c.flags >= 0)
        sel.AddChild(N(2, 0, c.flags));
    dst.CopyFrom(*src, c.flags >= 0 ? sel : SL::SelectAll);
    EXPECT_EQ(Points(dst), c.points);
    EXPECT_EQ(dst.GetName(), c.attributes ? "src" : "");
    EXPECT_EQ(dst.IsActive(), c.attributes);
    EXPECT_EQ(dst.GetString2(), c.attributes ? "two" : "");
    EXPECT_EQ(dst.GetWaveFormat() == CWaveFormat::PITCH_ENVELOPE, c.attributes);
    EXPECT_EQ(dst.GetCurveType() == SL::CEnvelopeCurveType::SPL, c.attributes);
}

// With 0x10 the points arrive with their flags cleared, and adding 0x20 keeps the flags; 0x20
// without 0x10 changes nothing. A node with flags 0 copies points, flags and attributes, whereas
// SelectAll copies points and attributes but clears the flags.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeCopyTest,
                         ::testing::Values(CopyCase{"PointsClearFlags", 0x10, "1/10 2/20", false},
                                           CopyCase{"PointsAndFlags", 0x30, "1/10* 2/20", false},
                                           CopyCase{"FlagsAlone", 0x20, "7/70*", false},
                                           CopyCase{"Attributes", 0x1, "7/70*", true},
                                           CopyCase{"Everything", 0, "1/10* 2/20", true},
                                           CopyCase{"SelectAll", -1, "1/10 2/20", true}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(EnvelopeTest, CopyFromItselfKeepsThePoints) {
    auto e = Source();
    CSelection sel;
    sel.AddChild(N(2, 0, 0x30));
    // Source and target share one container here, so emptying the target before reading the source
    // would lose the points.
    e->CopyFrom(*e, sel);
    EXPECT_EQ(Points(*e), "1/10* 2/20");
    e->CopyFrom(*e, SL::SelectAll);
    EXPECT_EQ(Points(*e), "1/10 2/20");
}

// Another envelope class: only the attributes can be copied from it.
class CForeignEnvelope : public SL::CEntityImplement<SL::IEnvelope> {
public:
    // The caller owns the returned object.
    CForeignEnvelope* Clone() const override { return new CForeignEnvelope(*this); }
    bool IsEqual(const SL::CObject& o) const override { return this == &o; }
    void Correct() override {}
    bool IsValid() const override { return true; }
    void CopyFrom(const SL::IEnvelope&, const CSelection&) override {}
    CWaveFormat GetWaveFormat() const override { return CWaveFormat::FILTER_ENVELOPE; }
    void SetCurveType(CCurveType) override {}
    CCurveType GetCurveType() const override { return SL::CEnvelopeCurveType::LOG; }
    void SetWaveFormat(CWaveFormat) override {}
    void SetRange(const SL::CLocationRange&) override {}
    SL::CLocationRange GetRange() const override { return {}; }
};

TEST(EnvelopeTest, CopyFromAnotherClassCopiesAttributesOnly) {
    CForeignEnvelope foreign;
    foreign.SetName("foreign");
    CEnvelope dst(CWaveFormat::NONE);
    Insert(dst, {{7, 70}});
    // Even with everything selected the target keeps its own point.
    dst.CopyFrom(foreign, SL::SelectAll);
    EXPECT_EQ(Points(dst), "7/70");
    EXPECT_EQ(dst.GetName(), "foreign");
    // The foreign getters return fixed values that differ from the target's initial NONE and LIN,
    // so a match shows that they were read through the interface.
    EXPECT_TRUE(dst.GetWaveFormat() == CWaveFormat::FILTER_ENVELOPE);
    EXPECT_TRUE(dst.GetCurveType() == SL::CEnvelopeCurveType::LOG);
}

}  // namespace
