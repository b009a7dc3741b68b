/*
 * Shows the wait cursor when the nesting depth leaves 0 and restores the cursor when it returns to
 * 0. Each object keeps the display installed at its construction, so a later installation affects
 * only new objects.
 */
#include "ui/core/WaitCursor.h"

namespace UL {
namespace {

IWaitCursorDisplay*& CurrentDisplay() {
    static IWaitCursorDisplay* display = nullptr;
    return display;
}

int& Depth() {
    static int depth = 0;
    return depth;
}

}  // namespace

IWaitCursorDisplay* InstallWaitCursorDisplay(IWaitCursorDisplay* display) {
    IWaitCursorDisplay* previous = CurrentDisplay();
    CurrentDisplay() = display;
    return previous;
}

CWaitCursor::CWaitCursor() : m_display(CurrentDisplay()) {
    if (Depth()++ == 0 && m_display)
        m_display->ShowWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    if (--Depth() == 0 && m_display)
        m_display->RestoreCursor();
}

}  // namespace UL
