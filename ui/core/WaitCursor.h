// The scoped wait cursor of long operations, as the card logic sees it.
//
// The card logic builds without a window system, so the cursor itself is
// shown by a display that the user interface installs; without one a wait
// cursor does nothing. Wait cursors nest: the display is told when the first
// one starts and when the last one ends.
#pragma once

namespace UL {

class IWaitCursorDisplay {
public:
    virtual ~IWaitCursorDisplay() = default;
    virtual void ShowWaitCursor() = 0;
    virtual void RestoreCursor() = 0;
};

// Makes the display current (null: none) and returns the one it replaces.
// User-interface thread only.
IWaitCursorDisplay* InstallWaitCursorDisplay(IWaitCursorDisplay* display);

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    // The display that was told at construction is the one told at the end,
    // even when another was installed in between.
    IWaitCursorDisplay* m_display;
};

}  // namespace UL
