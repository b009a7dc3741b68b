// The scoped wait cursor: nested scopes show it once and restore it once.
#include <gtest/gtest.h>

#include <string>

#include "ui/core/WaitCursor.h"

namespace {

class CRecordingDisplay : public UL::IWaitCursorDisplay {
public:
    void ShowWaitCursor() override { calls += "show "; }
    void RestoreCursor() override { calls += "restore "; }
    std::string calls;
};

TEST(WaitCursor, NestedScopesShowAndRestoreOnce) {
    CRecordingDisplay display;
    // The display that was installed before is kept, so that it can be put back at the end.
    UL::IWaitCursorDisplay* previous = UL::InstallWaitCursorDisplay(&display);
    {
        UL::CWaitCursor outer;
        {
            UL::CWaitCursor inner;
            EXPECT_EQ(display.calls, "show ");
        }
        // The end of the inner scope adds nothing, because the outer one still holds the wait
        // cursor.
        EXPECT_EQ(display.calls, "show ");
    }
    EXPECT_EQ(display.calls, "show restore ");
    { UL::CWaitCursor again; }
    EXPECT_EQ(display.calls, "show restore show restore ");
    // Installing returns the display it replaces. It must happen before the local display goes out
    // of scope, or a dangling pointer would stay installed.
    EXPECT_EQ(UL::InstallWaitCursorDisplay(previous), &display);
}

}  // namespace
