/*
 * Checks the listener set, the notification component built around observers, and the small event
 * and progress types. The set orders entries by priority and refers to them weakly, so lifetimes
 * stay with the shared pointers held by each test. Many cases therefore release an object at a
 * chosen moment, before, between or during steps of a walk, and then look at the order of what is
 * still reached. Observers record their ids in a log shared by the test, which makes the
 * notification order visible.
 */
#include "toolkit/Observer.h"
#include "toolkit/Event.h"
#include "toolkit/Progress.h"
#include "toolkit/ReferenceSet.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace {

struct CListener {
    explicit CListener(int id) : id(id) {}
    int id;
};

// Collects ids in iteration order. A null listener is recorded as -1, so a dead entry handed out
// by the iterator shows up in the comparison instead of crashing the test.
std::vector<int> Walk(const GT::CSafeReferenceSet<CListener>& set) {
    std::vector<int> ids;
    auto it = set.CreateIterator();
    while (it->HasNext()) {
        const boost::shared_ptr<CListener> listener = it->Next();
        ids.push_back(listener ? listener->id : -1);
    }
    return ids;
}

TEST(SafeReferenceSet, OrdersByDescendingPriorityThenInsertion) {
    GT::CSafeReferenceSet<CListener> set;
    EXPECT_TRUE(set.IsEmpty());
    auto a = boost::make_shared<CListener>(1);
    auto b = boost::make_shared<CListener>(2);
    auto c = boost::make_shared<CListener>(3);
    auto d = boost::make_shared<CListener>(4);
    auto e = boost::make_shared<CListener>(5);
    set.Add(1, a);
    set.Add(5, b);
    set.Add(5, c);
    set.Add(3, d);
    set.Add(-2, e);
    // Listeners 2 and 3 share priority 5 and stay in the order they were added; the negative
    // priority puts 5 last.
    EXPECT_EQ((std::vector<int>{2, 3, 4, 1, 5}), Walk(set));
    EXPECT_FALSE(set.IsEmpty());
}

TEST(SafeReferenceSet, AddingTheSameObjectTwiceKeepsOneEntryAtItsFirstPlace) {
    GT::CSafeReferenceSet<CListener> set;
    auto a = boost::make_shared<CListener>(1);
    auto b = boost::make_shared<CListener>(2);
    set.Add(1, a);
    set.Add(3, b);
    set.Add(9, a);  // already present: no second entry, no move
    // Also a duplicate, so it covers both the argument order and the rule that one object has one
    // entry.
    set.Add(b, 3);  // reference-first spelling
    EXPECT_EQ((std::vector<int>{2, 1}), Walk(set));
}

TEST(SafeReferenceSet, NeverKeepsAListenerAliveAndSkipsTheDead) {
    GT::CSafeReferenceSet<CListener> set;
    auto a = boost::make_shared<CListener>(1);
    auto b = boost::make_shared<CListener>(2);
    auto c = boost::make_shared<CListener>(3);
    boost::weak_ptr<CListener> watchA = a;
    set.Add(3, a);
    set.Add(2, b);
    set.Add(1, c);
    a.reset();
    // If the set held a strong reference, the object would still be alive here.
    EXPECT_TRUE(watchA.expired());
    c.reset();
    EXPECT_EQ((std::vector<int>{2}), Walk(set));
    b.reset();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_TRUE(Walk(set).empty());

    // A dead object added is not kept; a live one after the purge is alone.
    auto dead = boost::make_shared<CListener>(8);
    boost::weak_ptr<CListener> gone = dead;
    dead.reset();
    set.Add(4, gone);
    auto d = boost::make_shared<CListener>(4);
    set.Add(0, d);
    // Had the dead object been kept, its priority 4 would place it ahead of the live one at 0.
    EXPECT_EQ((std::vector<int>{4}), Walk(set));
}

TEST(SafeReferenceSet, IteratorNeverHandsOutAListenerThatDiedAfterTheLastStep) {
    GT::CSafeReferenceSet<CListener> set;
    auto a = boost::make_shared<CListener>(1);
    auto b = boost::make_shared<CListener>(2);
    auto c = boost::make_shared<CListener>(3);
    set.Add(3, a);
    set.Add(2, b);
    set.Add(1, c);
    auto it = set.CreateIterator();
    ASSERT_TRUE(it->HasNext());
    EXPECT_EQ(1, it->Next()->id);
    b.reset();  // the iterator already stands on b
    // The walk has to notice that b is gone and move on to the third listener, instead of
    // reporting b and then returning null.
    ASSERT_TRUE(it->HasNext());
    const auto next = it->Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(3, next->id);
    c.reset();
    EXPECT_FALSE(it->HasNext());
    // Asking past the end gives a null pointer, and does so even though HasNext had not been false
    // until c was released.
    EXPECT_FALSE(it->Next());
}

// An observer that, when notified, releases or adds others.
struct CObserver : GT::IMvcObserver {
    CObserver(int id, std::vector<int>& log) : id(id), log(log) {}
    void Update(const boost::any& source, const boost::any& a, const boost::any& b) override {
        log.push_back(id);
        sources.push_back(boost::any_cast<int>(source));
        // Accumulates over all calls: one non-empty argument turns it false for good.
        emptyRest = emptyRest && a.empty() && b.empty();
        if (onUpdate)
            onUpdate();
    }
    int id;
    std::vector<int>& log;
    std::vector<int> sources;
    bool emptyRest = true;
    std::function<void()> onUpdate;
};

TEST(MvcObservableComponent, NotifiesLiveObserversInSetOrder) {
    std::vector<int> log;
    GT::CMvcObservableComponent component;
    auto low = boost::make_shared<CObserver>(1, log);
    auto high = boost::make_shared<CObserver>(2, log);
    auto gone = boost::make_shared<CObserver>(3, log);
    component.Add(0, low);
    component.Add(10, high);
    // Passes a weak pointer with the reference first. The object dies before Notify, so id 3 must
    // be missing from the log despite its place between the other two.
    component.Add(boost::weak_ptr<GT::IMvcObserver>(gone), 5);
    gone.reset();
    component.Notify(boost::any(7), boost::any(), boost::any());
    EXPECT_EQ((std::vector<int>{2, 1}), log);
    EXPECT_EQ((std::vector<int>{7}), low->sources);
    EXPECT_TRUE(low->emptyRest);
}

TEST(MvcObservableComponent, SurvivesObserversReleasedOrAddedDuringNotify) {
    std::vector<int> log;
    GT::CMvcObservableComponent component;
    auto first = boost::make_shared<CObserver>(1, log);
    auto second = boost::make_shared<CObserver>(2, log);
    auto third = boost::make_shared<CObserver>(3, log);
    auto late = boost::make_shared<CObserver>(4, log);
    component.Add(3, first);
    component.Add(2, second);
    component.Add(1, third);
    // The first releases the next one and itself, and adds a newcomer (whose
    // Add erases the dead entries under the walk).
    first->onUpdate = [&] {
        second.reset();
        component.Add(9, late);
        // Drops the test's last strong reference to the observer whose Update is running. Unless
        // the notifier holds one of its own, the object and the closure being executed would be
        // destroyed in mid-call.
        first.reset();
    };
    component.Notify(boost::any(1), boost::any(), boost::any());
    // The newcomer has priority 9, ahead of the position the walk has already passed, so it waits
    // for the next round. Observer 2 died before its turn.
    EXPECT_EQ((std::vector<int>{1, 3}), log);

    log.clear();
    component.Notify(boost::any(2), boost::any(), boost::any());
    // By now 1 and 2 are dead, leaving the newcomer in front of 3.
    EXPECT_EQ((std::vector<int>{4, 3}), log);
}

TEST(Event, KeepsACopyOfItsSource) {
    std::string source = "pad";
    GT::CEvent event{boost::any(source)};
    // Changing the original afterwards shows whether the event refers to it or has its own value.
    source = "changed";
    ASSERT_FALSE(event.GetSource().empty());
    EXPECT_EQ("pad", boost::any_cast<std::string>(event.GetSource()));
    GT::CEvent empty{boost::any()};
    EXPECT_TRUE(empty.GetSource().empty());
}

TEST(Progress, PlainProgressDoesNothing) {
    GT::IProgress progress;
    progress.Begin();
    progress.SetRange(1000);
    progress.SetPos(10);
    progress.Step();
    progress.SetTitle("t");
    progress.SetMessage("m");
    progress.SetCancellable(true);
    progress.End();
    // The setters above were given non-zero values, so zeros and empty texts here prove that the
    // base class stores nothing.
    EXPECT_EQ(0, progress.GetRange());
    EXPECT_EQ(0, progress.GetPos());
    EXPECT_EQ("", progress.GetTitle());
    EXPECT_EQ("", progress.GetMessage());
    EXPECT_FALSE(progress.IsCancellable());
    EXPECT_FALSE(progress.IsCancelled());
}

TEST(Progress, StepAdvancesThroughTheOverriddenPosition) {
    // Step has to read and write through the virtual pair: two steps take the position from 4 to 5
    // to 6. A Step working on a position of its own would leave 4.
    struct CCounting : GT::IProgress {
        int pos = 4;
        void SetPos(int p) override { pos = p; }
        int GetPos() override { return pos; }
    } counting;
    counting.Step();
    counting.Step();
    EXPECT_EQ(6, counting.GetPos());
}

}  // namespace
