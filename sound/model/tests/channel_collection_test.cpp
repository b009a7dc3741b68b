/*
 * Checks a collection of shared channel pointers and a typed wrapper around it. The untyped
 * collection builds its channels through a factory and offers copying, comparison and range
 * handling over them. The typed one holds a shared pointer to such a collection and hands out its
 * elements as channels of one sample format, so a change made through the inner collection or
 * through a second wrapper on it shows up at once. Many tests use this to plant elements that the
 * wrapper itself would not create.
 */
#include "sound/model/ChannelCollection.h"

#include <gtest/gtest.h>
#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

#include <ostream>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using SL::CChannel;
using SL::CChannelCollection;
using SL::CLocationRange;
using SL::CNullChannel;
using SL::CTypedChannelCollection;
using SL::CWaveFormat;
using Typed16 = CTypedChannelCollection<SL::INTEGER16>;
using Ch16 = CChannel<SL::INTEGER16>;

TEST(ChannelCollectionTest, NewCollectionIsEmpty) {
    CChannelCollection c(CWaveFormat::WAVE);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.GetRange(), (CLocationRange{0, 0}));
    EXPECT_TRUE(c.IsConsistent());
    EXPECT_TRUE(c.IsValid());
    EXPECT_FALSE(c.IsStereo());
    EXPECT_TRUE(c.GetWaveFormat() == CWaveFormat::WAVE);
}

TEST(ChannelCollectionTest, SetChannelCountUsesTheFactory) {
    CChannelCollection u(CWaveFormat::WAVE);
    u.SetChannelCount(2);
    ASSERT_EQ(u.size(), 2u);
    for (const auto& c : u) {
        // Without a typed wrapper the factory yields null channels, which take the collection's
        // wave format. The typed accessor below answers null for those, so a non-null t[0] shows
        // that its factory builds real INTEGER16 channels.
        EXPECT_NE(dynamic_cast<CNullChannel*>(c.get()), nullptr);
        EXPECT_TRUE(c->GetWaveFormat() == CWaveFormat::WAVE);
    }
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(2);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[0], nullptr);
    EXPECT_NE(t[1], nullptr);
    // Zero and negative counts both empty the collection instead of failing.
    for (int n : {0, -3}) {
        t.SetChannelCount(n);
        EXPECT_EQ(t.size(), 0u);
    }
}

TEST(ChannelCollectionTest, SetChannelCountReplacesEveryChannel) {
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(5);
    // A weak pointer observes the first channel without keeping it alive. It expires although
    // channel 0 would still fit into the smaller collection, which shows that the channels are
    // rebuilt and not merely cut from 5 to 3.
    boost::weak_ptr<SL::IChannel> old = t.GetChannelCollection()->at(0);
    t.SetChannelCount(3);
    EXPECT_EQ(t.size(), 3u);
    EXPECT_TRUE(old.expired());
}

TEST(ChannelCollectionTest, EmptyFactoryThrowsAndLeavesTheCollectionEmpty) {
    CChannelCollection c(CWaveFormat::WAVE);
    c.SetChannelCount(2);
    c.SetChannelFactory(SL::CChannelFactory());
    EXPECT_THROW(c.SetChannelCount(1), boost::bad_function_call);
    // The old two channels are gone although the call threw: the collection is cleared before the
    // factory runs. A count of 0 needs no factory call, so it succeeds even with an empty factory.
    EXPECT_EQ(c.size(), 0u);
    EXPECT_NO_THROW(c.SetChannelCount(0));
}

struct StereoCase {
    const char* name;
    // Must be at least 2, because the test sets the pan of elements 0 and 1 without checking.
    int count;
    double pan0, pan1;
    bool stereo;
};
// Test names stay readable and stable.
void PrintTo(const StereoCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelCollectionStereoTest : public ::testing::TestWithParam<StereoCase> {};

TEST_P(ChannelCollectionStereoTest, ExactlyALeftRightPair) {
    CChannelCollection c(CWaveFormat::WAVE);
    c.SetChannelCount(GetParam().count);
    c[0]->SetPan(GetParam().pan0);
    c[1]->SetPan(GetParam().pan1);
    EXPECT_EQ(c.IsStereo(), GetParam().stereo);
}

// The pans are compared exactly and in order: -0.999 is not taken for left, and a right-left pair
// does not count. A third channel rules out stereo even when the first two form a pair.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelCollectionStereoTest,
                         ::testing::Values(StereoCase{"LeftRight", 2, -1.0, 1.0, true},
                                           StereoCase{"Swapped", 2, 1.0, -1.0, false},
                                           StereoCase{"NearlyLeft", 2, -0.999, 1.0, false},
                                           StereoCase{"ThreeChannels", 3, -1.0, 1.0, false}),
                         [](const ::testing::TestParamInfo<StereoCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(ChannelCollectionTest, ShallowCopiesShareChannelsAndDeepCopiesDoNot) {
    CChannelCollection src(CWaveFormat::WAVE);
    src.SetChannelCount(2);
    // The second argument chooses the depth. With false the new collection holds the same channel
    // objects, so a pan set through it is visible in src; with true the channels are cloned and
    // src keeps its -1.0.
    CChannelCollection shallow(src, false);
    shallow[0]->SetPan(-1.0);
    EXPECT_EQ(src[0]->GetPan(), -1.0);
    CChannelCollection deep(src, true);
    deep[0]->SetPan(0.5);
    EXPECT_EQ(src[0]->GetPan(), -1.0);
    EXPECT_TRUE(deep.IsConsistent());
    std::unique_ptr<CChannelCollection> clone(src.Clone());
    // Clone copies deeply, so the elements are equal in content but are different objects.
    EXPECT_NE((*clone)[1].get(), src[1].get());
    EXPECT_TRUE(clone->IsEqual(src));

    // Typed copies own a fresh untyped collection either way.
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(1);
    Typed16 ts(t, false);
    EXPECT_NE(ts.GetChannelCollection(), t.GetChannelCollection());
    // Only the channels are shared here. Since the two wrappers hold separate collections, adding
    // or removing elements in one leaves the other alone, while editing a channel affects both.
    EXPECT_EQ(ts.GetChannelCollection()->at(0), t.GetChannelCollection()->at(0));
    std::unique_ptr<Typed16> tc(t.Clone());
    EXPECT_NE(tc->GetChannelCollection()->at(0), t.GetChannelCollection()->at(0));
    EXPECT_TRUE(tc->IsEqual(t));
}

TEST(ChannelCollectionTest, EmptyElementsAreHandledAsEmpty) {
    CChannelCollection src(CWaveFormat::WAVE);
    src.SetChannelCount(2);
    src[1].reset();
    CChannelCollection deep(src, true);  // must not clone through a null pointer
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_FALSE(deep[1]);
    // Two empty elements at the same index count as equal.
    EXPECT_TRUE(deep.IsEqual(src));
    EXPECT_NO_THROW(deep.Correct());
    EXPECT_NO_THROW(deep.SetRange({0, 3}));
    // SetRange passes over the empty element, and the range is still found from the channel at
    // index 0.
    EXPECT_EQ(deep.GetRange(), (CLocationRange{0, 3}));
    EXPECT_FALSE(deep.IsValid());
    EXPECT_FALSE(deep.IsConsistent());
    EXPECT_FALSE(deep.IsStereo());
    CChannelCollection full(CWaveFormat::WAVE);
    full.SetChannelCount(2);
    full.SetRange({0, 3});
    // An empty element differs from a real channel whichever side it is on, so the comparison must
    // test both pointers before following them.
    EXPECT_FALSE(full.IsEqual(deep));
    EXPECT_FALSE(deep.IsEqual(full));
    deep[0].reset();
    // With no channel left to ask, the range falls back to {0, 0} although the size is still 2.
    EXPECT_EQ(deep.GetRange(), (CLocationRange{0, 0}));
}

TEST(ChannelCollectionTest, Equality) {
    CChannelCollection a(CWaveFormat::WAVE), b(CWaveFormat::WAVE), other(CWaveFormat::FFT);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(other));  // kinds differ even when both are empty
    a.SetChannelCount(2);
    b.SetChannelCount(2);
    EXPECT_TRUE(a.IsEqual(b));
    b[1]->SetName("x");
    EXPECT_FALSE(a.IsEqual(b));
    Typed16 t16(CWaveFormat::WAVE);
    CTypedChannelCollection<SL::INTEGER24> t24(CWaveFormat::WAVE);
    // The class takes part in equality: an untyped and a typed collection differ in both
    // directions, even if one is the very collection inside the other. Two typed ones also need
    // the same sample format.
    EXPECT_FALSE(CChannelCollection(CWaveFormat::WAVE).IsEqual(t16));
    EXPECT_FALSE(t16.IsEqual(*t16.GetChannelCollection()));
    EXPECT_FALSE(t16.IsEqual(t24));
    EXPECT_TRUE(t16.IsEqual(Typed16(CWaveFormat::WAVE)));
}

TEST(ChannelCollectionTest, Consistency) {
    CChannelCollection c(CWaveFormat::WAVE);
    c.SetChannelCount(2);
    c.SetRange({0, 12});
    EXPECT_TRUE(c.IsConsistent());
    c[1]->SetRange({0, 10});
    EXPECT_FALSE(c.IsConsistent());
    c[1] = SL::CreateNullChannel(CWaveFormat::FFT);
    // The replacement gets the common range again, so the wave format is the one remaining
    // difference.
    c[1]->SetRange({0, 12});
    EXPECT_FALSE(c.IsConsistent());

    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(1);
    t.GetChannelCollection()->push_back(SL::CreateNullChannel(CWaveFormat::WAVE));
    // A null channel has no sample format that could clash, so it does not break consistency in a
    // typed collection. The INTEGER24 channel added next does, although its range and wave format
    // match.
    EXPECT_TRUE(t.IsConsistent());
    t.GetChannelCollection()->push_back(SL::CreateChannel<SL::INTEGER24>(CWaveFormat::WAVE));
    EXPECT_FALSE(t.IsConsistent());
}

TEST(ChannelCollectionTest, SetRangeGivesEveryChannelTheRange) {
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(2);
    t.SetRange({0, 100});
    EXPECT_EQ(t[0]->GetRange(), (CLocationRange{0, 100}));
    EXPECT_EQ(t[1]->GetLength(), 100);
    EXPECT_EQ(t.GetRange(), (CLocationRange{0, 100}));
}

TEST(ChannelCollectionTest, VectorMirror) {
    Typed16 t(CWaveFormat::WAVE);
    // This is 2^29 - 1, so the reserve of 536870912 below asks for exactly one element too many.
    EXPECT_EQ(t.max_size(), 536870911u);
    EXPECT_TRUE(t.empty());
    // On an empty collection these calls have defined results, unlike those of std::vector:
    // removals do nothing and front and back answer null.
    t.pop_back();  // nothing to remove
    EXPECT_TRUE(t.erase(t.begin()) == t.begin());
    EXPECT_TRUE(t.erase(t.begin(), t.end()) == t.begin());
    EXPECT_EQ(t.front(), nullptr);
    EXPECT_EQ(t.back(), nullptr);

    t.SetChannelCount(2);
    try {
        t.at(2);
        FAIL() << "at(size) must throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    EXPECT_THROW(t.get(5), std::out_of_range);
    try {
        t.reserve(536870912);
        FAIL() << "reserve beyond max_size must throw";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector<T> too long");
    }
    EXPECT_THROW(t.resize(600000000), std::length_error);
    t.reserve(10);
    EXPECT_GE(t.capacity(), 10u);

    // The element goes in through the inner collection, because the wrapper's own push_back takes
    // INTEGER16 channels.
    t.GetChannelCollection()->push_back(SL::CreateNullChannel(CWaveFormat::WAVE));
    EXPECT_FALSE(t.get(2));    // a null channel is no CChannel<INTEGER16>
    EXPECT_EQ(t[2], nullptr);  // and the raw accessor answers null for it too
    EXPECT_EQ(t.back(), nullptr);
    EXPECT_NE(t.front(), nullptr);
    t.pop_back();

    t.resize(4);
    EXPECT_EQ(t.size(), 4u);
    // resize adds empty pointers and does not call the factory, unlike SetChannelCount.
    EXPECT_FALSE(t.GetChannelCollection()->at(3));
    const auto p = boost::shared_ptr<Ch16>(new Ch16(CWaveFormat::WAVE));
    t.assign(3, p);
    ASSERT_EQ(t.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(t.get(i), p);

    const auto q = boost::shared_ptr<Ch16>(new Ch16(CWaveFormat::WAVE));
    auto it = t.insert(t.begin(), q);
    // From here p and q mark positions. The contents go from p p p to q p p p, then q p p p q, and
    // after inserting two more q at index 1 to q q q p p p q.
    EXPECT_EQ(it.Get(), q.get());
    EXPECT_EQ(t.size(), 4u);
    it = t.insert(t.end(), q);
    EXPECT_EQ(it.Get(), q.get());
    EXPECT_EQ(t.get(4), q);
    t.insert(t.begin() + 1, 2, q);
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(t.get(2), q);
    EXPECT_EQ(t.get(3), p);
    it = t.erase(t.begin() + 1, t.begin() + 3);
    EXPECT_EQ(t.size(), 5u);
    // Erasing indices 1 and 2 leaves q p p p q, and the returned iterator stands on the element
    // after the gap. The next erase leaves p p p q.
    EXPECT_EQ(it.Get(), p.get());
    it = t.erase(t.begin());
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(it.Get(), p.get());
    t.set(0, q);
    EXPECT_EQ(t.at(0), q.get());
    t.push_back(p);
    EXPECT_EQ(t.back(), p.get());
    t.clear();
    EXPECT_TRUE(t.empty());

    // A handle from another collection is refused rather than used.
    Typed16 other(CWaveFormat::WAVE);
    other.SetChannelCount(1);
    t.insert(other.begin(), 1, q);
    EXPECT_TRUE(t.empty());
}

TEST(ChannelCollectionTest, Iterators) {
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(3);
    EXPECT_EQ(t.end() - t.begin(), 3);
    auto it = t.begin();
    it += 2;
    EXPECT_EQ(it.Get(), t[2]);
    it -= 2;
    EXPECT_TRUE(it == t.begin());
    EXPECT_TRUE(t.begin() < t.end());
    EXPECT_FALSE(t.end() < t.begin());
    ++it;
    EXPECT_EQ(&*it, t[1]);
    --it;
    // The index is relative to the iterator, which is back at the start here, so it[2] is element
    // 2.
    EXPECT_EQ(it[2], t[2]);
    const Typed16& ct = t;
    int n = 0;
    for (auto c = ct.begin(); c != ct.end(); ++c)
        ++n;
    EXPECT_EQ(n, 3);
    // Copies clone the implementation: moving a copy leaves the original.
    auto copy = it;
    ++copy;
    EXPECT_TRUE(it == t.begin());
    EXPECT_FALSE(copy == it);
    // Handles without implementation only equal each other.
    EXPECT_TRUE(t.rbegin() == t.rend());
    // The reverse iterators are such handles, while begin() carries an implementation.
    EXPECT_FALSE(t.rbegin() == t.begin());
}

// Another iterator class over the same interface.
class CForeignIterator : public SL::IRandomAccessIterator<1, Ch16> {
public:
    CForeignIterator* Clone() const override { return new CForeignIterator; }
    // Identity is the sole ground for equality here, and the other members return fixed answers or
    // do nothing.
    bool IsEqual(const SL::CObject& o) const override { return this == &o; }
    pointer Get() const override { return nullptr; }
    pointer Get() override { return nullptr; }
    CForeignIterator& Increment() override { return *this; }
    CForeignIterator& Decrement() override { return *this; }
    CForeignIterator& Advance(int) override { return *this; }
    CForeignIterator& Retreat(int) override { return *this; }
    int Distance(const SL::IRandomAccessIterator<1, Ch16>&) const override { return 0; }
    pointer At(int) const override { return nullptr; }
    bool IsLess(const SL::IRandomAccessIterator<1, Ch16>&) const override { return false; }
};

TEST(ChannelCollectionTest, IteratorsOfAnotherClassNeverMatch) {
    Typed16 t(CWaveFormat::WAVE);
    t.SetChannelCount(2);
    const SL::CRandomAccessIterator<1, Ch16> foreign(new CForeignIterator);
    EXPECT_FALSE(t.begin() == foreign);
    // A distance to a foreign iterator is 0 and an ordering is false, so neither can be read as
    // proof of equality. Inserting at such a position is ignored.
    EXPECT_EQ(t.end() - foreign, 0);
    EXPECT_FALSE(t.begin() < foreign);
    t.insert(foreign, 1, boost::shared_ptr<Ch16>());
    EXPECT_EQ(t.size(), 2u);
}

TEST(ChannelCollectionTest, SharedCollectionAndItsViews) {
    Typed16 a(CWaveFormat::WAVE);
    Typed16 b(CWaveFormat::WAVE);
    b.SetChannelCollection(a.GetChannelCollection());
    a.SetChannelCount(2);
    // Both wrappers now hold one collection, so channels created through a are seen through b.
    EXPECT_EQ(b.size(), 2u);
    EXPECT_TRUE(a.IsEqual(b));
    b.SetChannelCollection(boost::shared_ptr<CChannelCollection>());  // ignored
    EXPECT_EQ(b.size(), 2u);
    auto shared = boost::shared_ptr<Typed16>(new Typed16(CWaveFormat::WAVE));
    // The conversion hands out the inner collection itself, not a copy.
    EXPECT_EQ(SL::ToChannelCollection(shared), shared->GetChannelCollection());
}

}  // namespace
