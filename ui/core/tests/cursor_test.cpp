// The cursor stack: nested wait cursors, removal from the middle, what the
// display is told, and the id table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/core/Cursor.h"
#include "ui/core/WaitCursor.h"

namespace {

// Logs the calls in one string, each entry ending in a blank, so a single comparison checks their
// order and their number.
class CRecordingDisplay : public UL::ICursorDisplay {
public:
    void Show(bool system, int resource) override {
        calls += (system ? "system:" : "resource:") + std::to_string(resource) + " ";
    }
    void Restore() override { calls += "restore "; }
    std::string calls;
};

class CursorTest : public ::testing::Test {
protected:
    // The cursor is a singleton shared by the tests, so entries left by an earlier one are dropped
    // first. The log is cleared last, because the recorder is already installed while Reset runs.
    void SetUp() override {
        previous = UL::InstallCursorDisplay(&display);
        cursor()->Reset();
        display.calls.clear();
    }
    // The recorder dies with the fixture, so the previous display goes back before the singleton
    // could be left pointing at it.
    void TearDown() override {
        cursor()->Reset();
        UL::InstallCursorDisplay(previous);
    }
    static UL::ICursor* cursor() { return UL::CCursor::GetInstance(); }

    CRecordingDisplay display;
    UL::ICursorDisplay* previous = nullptr;
};

TEST_F(CursorTest, NestedWaitCursorsEndingInnerFirst) {
    EXPECT_FALSE(cursor()->IsActive());
    EXPECT_EQ(cursor()->TopHandle(), -1);
    {
        UL::CWaitCursor outer;
        const int outerHandle = cursor()->TopHandle();
        EXPECT_EQ(outer.GetHandle(), outerHandle);
        EXPECT_EQ(outer.GetCursorId(), UL::CURSOR_WAIT);
        {
            UL::CWaitCursor inner;
            EXPECT_NE(cursor()->TopHandle(), outerHandle);
            EXPECT_EQ(cursor()->TopHandle(), inner.GetHandle());
        }
        // The wait cursor stays.
        EXPECT_TRUE(cursor()->IsActive());
        EXPECT_EQ(cursor()->TopHandle(), outerHandle);
    }
    EXPECT_FALSE(cursor()->IsActive());
    EXPECT_EQ(cursor()->TopHandle(), -1);
    // One entry for each start, a third when the inner one's end reapplies the outer, and the
    // restore once the stack is empty.
    EXPECT_EQ(display.calls, "system:1 system:1 system:1 restore ");
}

TEST_F(CursorTest, EndingTheOuterFirstLeavesTheInnerOnTop) {
    auto outer = std::make_unique<UL::CWaitCursor>();
    UL::CWaitCursor inner;
    const int innerHandle = inner.GetHandle();
    outer.reset();  // its entry leaves the middle of the stack
    EXPECT_TRUE(cursor()->IsActive());
    EXPECT_EQ(cursor()->TopHandle(), innerHandle);
    // Restore gives up the request before the destructor runs; the handle of -1 marks that the
    // object holds none.
    inner.Restore();
    EXPECT_FALSE(cursor()->IsActive());
    EXPECT_EQ(inner.GetHandle(), -1);
}

class CCountingChanger : public UL::ACursorChanger {
public:
    void OnSetCursor(const UL::CPoint& point) override {
        ++notified;
        last = point;
    }
    int notified = 0;
    UL::CPoint last;
};

TEST_F(CursorTest, ChangersReplaceTheirOwnRequestAndTheTopOwnerHearsSetCursor) {
    CCountingChanger first;
    CCountingChanger second;
    EXPECT_FALSE(cursor()->OnSetCursor(UL::CPoint(1, 2)));  // empty stack: nothing
    first.ChangeTo(UL::CURSOR_CROSS);
    second.ChangeTo(UL::CURSOR_IBEAM);
    // Drops the entries of the two changes, so the log below holds just what OnSetCursor
    // reapplies.
    display.calls.clear();
    EXPECT_TRUE(cursor()->OnSetCursor(UL::CPoint(3, 4)));
    EXPECT_EQ(second.notified, 1);
    EXPECT_EQ(second.last, UL::CPoint(3, 4));
    EXPECT_EQ(first.notified, 0);
    EXPECT_EQ(display.calls, "system:2 ");

    // Already on top with that id: nothing happens.
    const int handle = second.GetHandle();
    second.ChangeTo(UL::CURSOR_IBEAM);
    EXPECT_EQ(second.GetHandle(), handle);
    // Not on top: its request moves to the top with the new id.
    first.ChangeTo(UL::CURSOR_ARROW);
    EXPECT_EQ(cursor()->TopHandle(), first.GetHandle());
    // The handle saved above belongs to the second changer, whose entry now lies below this one.
    EXPECT_NE(first.GetHandle(), handle);
    display.calls.clear();
    first.Restore();
    EXPECT_EQ(display.calls, "system:2 ");  // the I-beam of the other is back
}

TEST_F(CursorTest, PoppingAnUnknownHandleReappliesTheTop) {
    const int handle = cursor()->Push(UL::CURSOR_WAIT, nullptr);
    display.calls.clear();
    // The stack holds one entry, so this handle matches nothing and that entry must survive.
    cursor()->Pop(handle + 1000);
    EXPECT_TRUE(cursor()->IsActive());
    EXPECT_EQ(display.calls, "system:1 ");
    cursor()->Pop(handle);
    cursor()->Pop(handle);  // empty: the cursor is given back again
    // The log was not cleared after the first Pop, so it adds up: the top reapplied for the
    // unknown handle, a restore for the real one, and another for the Pop on the empty stack.
    EXPECT_EQ(display.calls, "system:1 restore restore ");
}

TEST_F(CursorTest, TheTableNamesSystemCursorsAndTheProgramsResources) {
    const struct {
        int id;
        const char* shown;
    } cases[] = {
        {0, "system:0 "},       {1, "system:1 "},        {2, "system:2 "},
        {3, "system:3 "},       {4, "resource:26634 "},  {5, "resource:26633 "},
        {8, "resource:26629 "}, {13, "resource:26630 "}, {18, "resource:26639 "},
        {19, "system:0 "},  // no entry: the arrow
        {-1, "system:0 "},
    };
    for (const auto& c : cases) {
        display.calls.clear();
        cursor()->Apply(c.id);
        EXPECT_EQ(display.calls, c.shown) << c.id;
    }
    // Registers on an object of its own, not on the shared cursor. Id 2, shown as system:2 in the
    // table above, must now give the registered resource.
    UL::CCursor own;
    own.Register(2, 31000);
    display.calls.clear();
    own.Apply(2);
    EXPECT_EQ(display.calls, "resource:31000 ");
}

TEST_F(CursorTest, WithoutADisplayTheStackIsKeptAndNothingIsShown) {
    UL::InstallCursorDisplay(nullptr);
    {
        UL::CWaitCursor wait;
        EXPECT_TRUE(cursor()->IsActive());
    }
    EXPECT_FALSE(cursor()->IsActive());
    // The log is compared after the recorder is back, so reinstalling it on an empty stack must
    // not show or restore anything either.
    UL::InstallCursorDisplay(&display);
    EXPECT_EQ(display.calls, "");
}

}  // namespace
