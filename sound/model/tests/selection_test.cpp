/*
 * Exercises a tree of selection nodes, each with a kind, an index and flags, below a root that is
 * always there. Helpers build trees from lists of nodes, and Dump turns a tree into text so that
 * the results can be compared as strings. The matching tests ask whether one tree touches or
 * covers another. The remaining tests change or derive trees by merging, sorting, intersecting and
 * filtering. A cursor marks the node that the next AddChild or SetFlags acts on, and several tests
 * exist to fix what happens to it.
 */
#include "sound/model/Selection.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

using SL::CSelection;
using N = CSelection::CNode;

// Every bit except 0x10 and 0x20, so it has nothing in common with the flags most cases use.
const int kAttributes = static_cast<int>(~0x30u);

// The nodes below the root in pre-order as "depth:kind,index,flags".
std::string Dump(const CSelection& s) {
    std::string out;
    for (const auto& [depth, n] : s.PreOrder()) {
        // The root has depth 0 and is skipped, so a selection that holds only the root gives an
        // empty string.
        if (depth == 0)
            continue;
        if (!out.empty())
            out += ' ';
        // Flags are printed in decimal: 0x10 reads as 16, 0x20 as 32 and 0x30 as 48 in the
        // expected strings.
        out += std::to_string(depth) + ":" + std::to_string(n.kind) + "," +
               std::to_string(n.index) + "," + std::to_string(n.flags);
    }
    return out;
}

// AddChild moves the cursor to the new node, so each node becomes the child of the one before it.
// An empty list gives the root alone.
CSelection Chain(const std::vector<N>& nodes) {
    CSelection s;
    for (const auto& n : nodes)
        s.AddChild(n);
    return s;
}

// A root whose children are the given chains, in order.
CSelection Forest(const std::vector<std::vector<N>>& chains) {
    // AppendChains takes over what lies below the other tree's root, so the chains end up side by
    // side under a single root.
    CSelection s;
    for (const auto& c : chains)
        s.AppendChains(Chain(c));
    return s;
}

TEST(SelectionTest, NewSelectionIsTheRootAloneAndEqualsSelectAll) {
    CSelection s;
    EXPECT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.IsEqual(SL::SelectAll));
    const CSelection c = Chain({N(1, -1, 0)});
    EXPECT_EQ(c.Count(), 2);
    EXPECT_FALSE(c.IsEqual(SL::SelectAll));
    EXPECT_TRUE(c.IsEqual(Chain({N(1, -1, 0)})));
    EXPECT_FALSE(c.IsEqual(Chain({N(1, -1, 0x10)})));
    // Same nodes in pre-order but another shape: a chain is not two siblings.
    EXPECT_FALSE(Chain({N(1, -1, 0), N(2, 0, 0)}).IsEqual(Forest({{N(1, -1, 0)}, {N(2, 0, 0)}})));
}

TEST(SelectionTest, AddChildBuildsAChainAndSetFlagsActsOnTheCursor) {
    CSelection s;
    // The flags land on the second node because the cursor is on the node added last. The first
    // keeps 0.
    s.AddChild(N(1, -1, 0)).AddChild(N(2, 0, 0)).SetFlags(0x10);
    EXPECT_EQ(Dump(s), "1:1,-1,0 2:2,0,16");
    EXPECT_EQ(s.Count(), 3);
}

TEST(SelectionTest, ACopyOwnsItsTreeAndHasNoCursor) {
    CSelection s;
    s.AddChild(N(1, -1, 0));
    CSelection copy(s);
    // Without a cursor AddChild and SetFlags have nothing to act on and leave the copy as it was.
    // The original's cursor still works, as its own AddChild below shows.
    copy.AddChild(N(2, 0, 0));
    copy.SetFlags(0x10);
    EXPECT_EQ(Dump(copy), "1:1,-1,0");
    s.AddChild(N(2, 0, 0x10));
    EXPECT_EQ(Dump(s), "1:1,-1,0 2:2,0,16");
    EXPECT_EQ(Dump(copy), "1:1,-1,0");
}

// Both lists are chains, each node below the one before. Covers is the stricter question, so no
// case has it true with intersects false.
struct MatchCase {
    const char* name;
    std::vector<N> mine;
    std::vector<N> query;
    bool intersects;
    bool covers;
};
// Test names stay readable and stable.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectionMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SelectionMatchTest, IntersectsAndCovers) {
    const auto& c = GetParam();
    const CSelection mine = Chain(c.mine), query = Chain(c.query);
    EXPECT_EQ(mine.Intersects(query, false), c.intersects);
    EXPECT_EQ(mine.Covers(query, false), c.covers);
}

// Flags of 0 stand for everything: a leaf 0x30 touches a query of 0 but doesn't cover it.
// Otherwise touching needs a common bit, and covering needs all bits of the query, so 0x10 against
// 0x30 only intersects. Index -1 in the query matches index 0. A leaf reaches into the query's
// subtree only if its own flags are 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionMatchTest,
    ::testing::Values(
        MatchCase{"SharedBit", {N(1, -1, 0x10)}, {N(1, -1, 0x30)}, true, false},
        MatchCase{"NoSharedBit", {N(1, -1, 0x10)}, {N(1, -1, 0x20)}, false, false},
        MatchCase{"WildcardIndex", {N(1, 0, 0x10)}, {N(1, -1, 0x10)}, true, true},
        MatchCase{"OtherIndex", {N(1, 0, 0x10)}, {N(1, 1, 0x10)}, false, false},
        MatchCase{"OtherKind", {N(1, -1, 0)}, {N(2, 0, 0)}, false, false},
        MatchCase{"LeafWithFlagsZeroCoversSubtree",
                  {N(1, -1, 0)},
                  {N(1, -1, 0), N(2, 0, 0x10)},
                  true,
                  true},
        MatchCase{"LeafWithFlagsDoesNotReachSubtree",
                  {N(1, -1, 0x10)},
                  {N(1, -1, 0), N(2, 0, 0x10)},
                  false,
                  false},
        MatchCase{
            "SubtreeNeverCoversLeaf", {N(1, -1, 0), N(2, 0, 0x10)}, {N(1, -1, 0)}, true, false},
        MatchCase{"SupersetCovers", {N(1, -1, 0x30)}, {N(1, -1, 0x10)}, true, true},
        MatchCase{"FlagsDoNotCoverAll", {N(1, -1, 0x30)}, {N(1, -1, 0)}, true, false},
        MatchCase{"ChainsMatchBelow",
                  {N(1, -1, 0), N(2, 0, 0x30)},
                  {N(1, -1, 0), N(2, 0, 0x20)},
                  true,
                  true},
        MatchCase{"PointsAreNoAttributes", {N(2, 0, 0x10)}, {N(2, 0, kAttributes)}, false, false},
        MatchCase{"RootAloneMatchesNothing", {}, {N(1, -1, 0)}, false, false}),
    [](const ::testing::TestParamInfo<MatchCase>& i) { return std::string(i.param.name); });

TEST(SelectionTest, StrictMatchingRefusesALeafAgainstASubtree) {
    const CSelection mine = Chain({N(1, -1, 0)});
    const CSelection query = Chain({N(1, -1, 0), N(2, 0, 0x10)});
    // The second argument turns strict matching on. Without it the same pair of trees both
    // intersects and covers, as in LeafWithFlagsZeroCoversSubtree.
    EXPECT_FALSE(mine.Intersects(query, true));
    EXPECT_FALSE(mine.Covers(query, true));
}

TEST(SelectionTest, CoversNeedsEveryQueryBranch) {
    const CSelection mine = Forest({{N(1, -1, 0x10)}});
    // One uncovered branch is enough to fail: nothing on the left has kind 2. In the next check
    // each query branch finds its partner although the branches are in a different order.
    EXPECT_FALSE(mine.Covers(Forest({{N(1, -1, 0x10)}, {N(2, 0, 0)}}), false));
    EXPECT_TRUE(Forest({{N(2, 0, 0)}, {N(1, -1, 0x30)}})
                    .Covers(Forest({{N(1, -1, 0x10)}, {N(2, 0, 0x20)}}), false));
}

struct NormaliseCase {
    const char* name;
    std::vector<std::vector<N>> chains;
    const char* expected;
};
// Test names stay readable and stable.
void PrintTo(const NormaliseCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectionNormaliseTest : public ::testing::TestWithParam<NormaliseCase> {};

// The dump lists siblings in their stored order, so it shows the sorting as well as the merging.
TEST_P(SelectionNormaliseTest, MergesThenSorts) {
    CSelection s = Forest(GetParam().chains);
    s.Normalise();
    EXPECT_EQ(Dump(s), GetParam().expected);
}

// Leaves merge when kind and index agree and both have flags: 0x10 | 0x20 = 48. Leaves with flags
// 0 stay separate, even two equal ones. Nodes with children merge with each other, and so do the
// leaves below them, but not with a leaf. Siblings are then ordered by kind, index and flags,
// which puts 1,-1,32 before 1,0,16.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionNormaliseTest,
    ::testing::Values(
        NormaliseCase{"FlagsOfEqualLeavesMerge", {{N(1, -1, 0x10)}, {N(1, -1, 0x20)}}, "1:1,-1,48"},
        NormaliseCase{
            "LeavesWithFlagsZeroStay", {{N(1, -1, 0)}, {N(1, -1, 0)}}, "1:1,-1,0 1:1,-1,0"},
        NormaliseCase{
            "ZeroAndNonZeroStay", {{N(1, -1, 0x10)}, {N(1, -1, 0)}}, "1:1,-1,0 1:1,-1,16"},
        NormaliseCase{"OtherIndexStays", {{N(1, 0, 0x10)}, {N(1, -1, 0x20)}}, "1:1,-1,32 1:1,0,16"},
        NormaliseCase{"SortedByKind", {{N(2, 0, 0)}, {N(1, -1, 0x10)}}, "1:1,-1,16 1:2,0,0"},
        NormaliseCase{"SubtreesMergeAndTheirLeavesToo",
                      {{N(1, -1, 0), N(2, 0, 0x20)}, {N(1, -1, 0), N(2, 0, 0x10)}},
                      "1:1,-1,0 2:2,0,48"},
        NormaliseCase{"LeafAndSubtreeStay",
                      {{N(1, -1, 0), N(2, 0, 0x10)}, {N(1, -1, 0)}},
                      "1:1,-1,0 2:2,0,16 1:1,-1,0"}),
    [](const ::testing::TestParamInfo<NormaliseCase>& i) { return std::string(i.param.name); });

TEST(SelectionTest, CursorSurvivesAMergeThatRemovesItsNode) {
    CSelection s;
    s.AddChild(N(1, -1, 0x10));  // cursor on this leaf
    s.AppendChains(Chain({N(1, -1, 0x20)}));
    // Move the cursor's leaf behind the appended one, so the merge keeps the
    // appended node and removes the cursor's.
    CSelection t;
    // AppendChains leaves the cursor on the root, so the AddChild that follows makes a sibling
    // behind the appended node, not a child of it.
    t.AppendChains(Chain({N(1, -1, 0x20)}));
    t.AddChild(N(1, -1, 0x10));
    t.Normalise();
    t.AddChild(N(2, 0, 0));  // must land on the merged node, not on freed memory
    EXPECT_EQ(Dump(t), "1:1,-1,48 2:2,0,0");
    // In this tree the cursor's leaf comes first, so the opposite order of the two nodes is merged
    // too and must give the same flags.
    s.Normalise();
    EXPECT_EQ(Dump(s), "1:1,-1,48");
}

struct IntersectCase {
    const char* name;
    std::vector<N> mine;
    std::vector<N> other;
    const char* expected;
};
// Test names stay readable and stable.
void PrintTo(const IntersectCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectionIntersectTest : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(SelectionIntersectTest, KeepsTheCoveredParts) {
    const auto& c = GetParam();
    // Nodes come out with the flags and index of the left tree. The right tree only decides which
    // of them stay.
    EXPECT_EQ(Dump(Chain(c.mine).Intersect(Chain(c.other))), c.expected);
}

// The question is whether the other tree covers a leaf of this one. A query of 0 covers 0x10, and
// the result keeps 16. In ChannelWithItsEnvelopeQuery the query goes deeper than the leaf, so
// nothing is left. PointsUnderChannel keeps the parent node as the path to its covered leaf.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionIntersectTest,
    ::testing::Values(
        IntersectCase{"SamplesUnderAnyChannel", {N(1, -1, 0x10)}, {N(1, -1, 0)}, "1:1,-1,16"},
        IntersectCase{"DisjointFlags", {N(1, -1, 0x10)}, {N(1, -1, 0x20)}, ""},
        IntersectCase{"WithRootAlone", {N(1, -1, 0x10)}, {}, ""},
        IntersectCase{"ChannelWithItsEnvelopeQuery", {N(1, -1, 0)}, {N(1, -1, 0), N(2, 0, 0)}, ""},
        IntersectCase{
            "PointsUnderChannel", {N(1, -1, 0), N(2, 0, 0x10)}, {N(1, -1, 0)}, "1:1,-1,0 2:2,0,16"},
        IntersectCase{"PointsUnderEnvelopeQuery",
                      {N(1, -1, 0), N(2, 0, 0x10)},
                      {N(1, -1, 0), N(2, 0, 0)},
                      "1:1,-1,0 2:2,0,16"},
        IntersectCase{"EnvelopeAlone", {N(2, 0, 0x30)}, {N(2, 0, 0)}, "1:2,0,48"}),
    [](const ::testing::TestParamInfo<IntersectCase>& i) { return std::string(i.param.name); });

TEST(SelectionTest, IntersectAppendsALeafOncePerCoveringLeaf) {
    // Both leaves on the right cover the one on the left, the second because index -1 matches
    // index 0. The result isn't normalised, so the leaf appears twice.
    const CSelection r = Chain({N(1, -1, 0)}).Intersect(Forest({{N(1, -1, 0)}, {N(1, 0, 0)}}));
    EXPECT_EQ(Dump(r), "1:1,-1,0 1:1,-1,0");
}

TEST(SelectionTest, FilterByKindReRootsAtTheTopmostNodesOfTheKind) {
    CSelection s = Chain({N(1, -1, 0), N(2, 0, 0x10)});
    s.FilterByKind(2);
    EXPECT_EQ(Dump(s), "1:2,0,16");
    // The search stops at the first node of the kind on each path and takes its whole subtree
    // along, so the inner node of kind 2 stays a child.
    CSelection nested = Chain({N(1, -1, 0), N(2, 0, 0), N(2, 0, 0x10)});
    nested.FilterByKind(2);
    EXPECT_EQ(Dump(nested), "1:2,0,0 2:2,0,16");
    // Several channel branches collapse into one normalised envelope list.
    CSelection two = Forest({{N(1, -1, 0), N(2, 0, 0x10)}, {N(1, 0, 0), N(2, 0, 0x20)}});
    two.FilterByKind(2);
    // The parents had different indexes, but once they are gone the two leaves agree in kind and
    // index, so their flags merge to 0x10 | 0x20 = 48.
    EXPECT_EQ(Dump(two), "1:2,0,48");
}

}  // namespace
