/*
 * Keeps a stack of cursor requests and passes the top one to whichever display is installed. A
 * changer pushes its request through the single CCursor instance and keeps the returned handle,
 * with which it can later pop that request from any depth. ACursor manages the stack and calls the
 * virtual Apply and Reset, which CCursor carries out with its id table and the current display.
 */
#include "ui/core/Cursor.h"

#include <limits>

#include "ui/core/WaitCursor.h"

namespace UL {
namespace {

ICursorDisplay*& CurrentDisplay() {
    static ICursorDisplay* display = nullptr;
    return display;
}

}  // namespace

ICursorDisplay* InstallCursorDisplay(ICursorDisplay* display) {
    ICursorDisplay* previous = CurrentDisplay();
    CurrentDisplay() = display;
    return previous;
}

ACursor::ACursor() {
    m_stack.reserve(32);
}

int ACursor::Push(int id, ICursorChanger* owner) {
    const int handle = m_handleCounter;
    // Wraps to 0 rather than overflowing, so a handle is never negative: changers use -1 for
    // having no request.
    m_handleCounter = m_handleCounter == std::numeric_limits<int>::max() ? 0 : m_handleCounter + 1;
    m_stack.push_back(CEntry{handle, id, owner});
    Apply(id);
    return handle;
}

void ACursor::Pop(int handle) {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (it->handle == handle) {
            // A reverse iterator's base() lies one element after it, so the next iterator's base()
            // is the matched entry itself.
            m_stack.erase(std::next(it).base());
            break;
        }
    }
    if (!m_stack.empty())
        Apply(m_stack.back().cursorId);
    else
        Reset();
}

bool ACursor::OnSetCursor(const CPoint& point) {
    if (m_stack.empty())
        return false;
    // Copied, because the owner's callback may push or pop and so invalidate a reference into the
    // stack.
    const CEntry top = m_stack.back();
    if (top.owner)
        top.owner->OnSetCursor(point);
    Apply(top.cursorId);
    return true;
}

CCursor::CCursor() {
    m_table[CURSOR_ARROW] = {true, SYSTEM_CURSOR_ARROW};
    m_table[CURSOR_WAIT] = {true, SYSTEM_CURSOR_WAIT};
    m_table[CURSOR_IBEAM] = {true, SYSTEM_CURSOR_IBEAM};
    m_table[CURSOR_CROSS] = {true, SYSTEM_CURSOR_CROSS};
    const std::uint16_t resources[] = {26634, 26633, 26638, 26637, 26629, 26635, 26636, 26631,
                                       26632, 26630, 26640, 26641, 26643, 26642, 26639};
    int id = 4;
    for (std::uint16_t resource : resources)
        m_table[id++] = {false, resource};
}

void CCursor::Register(int id, int resource) {
    m_table[id] = {false, static_cast<std::uint16_t>(resource)};
}

void CCursor::Reset() {
    ClearStack();
    if (ICursorDisplay* display = CurrentDisplay())
        display->Restore();
}

void CCursor::Apply(int id) {
    ICursorDisplay* display = CurrentDisplay();
    if (!display)
        return;
    const auto it = m_table.find(id);
    if (it == m_table.end())
        display->Show(true, SYSTEM_CURSOR_ARROW);
    else
        display->Show(it->second.system, it->second.resource);
}

ICursor* CCursor::GetInstance() {
    static CCursor instance;
    return &instance;
}

ACursorChanger::~ACursorChanger() {
    Restore();
}

void ACursorChanger::ChangeTo(int id) {
    ICursor* cursor = CCursor::GetInstance();
    if (m_handle >= 0) {
        if (cursor->TopHandle() == m_handle && m_cursorId == id)
            return;
        // A request that is buried or has another id is removed first, so the new push brings it
        // to the top without leaving a duplicate.
        cursor->Pop(m_handle);
    }
    m_handle = cursor->Push(id, this);
    m_cursorId = id;
}

void ACursorChanger::Restore() {
    if (m_handle < 0)
        return;
    CCursor::GetInstance()->Pop(m_handle);
    m_handle = -1;
    m_cursorId = -1;
}

CWaitCursor::CWaitCursor() {
    ChangeTo(CURSOR_WAIT);
}

CWaitCursor::~CWaitCursor() {
    // This sets the handle to -1, so the base destructor's own Restore does nothing.
    Restore();
}

}  // namespace UL
