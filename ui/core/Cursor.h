// The cursor service: a stack of cursor requests, so that nested operations
// can each show a cursor and give the previous one back when they end. The
// top request is the cursor shown. Requests are made through changers
// (scoped objects such as the wait cursor); the window system's side is a
// display that the user interface installs. Without a display the stack is
// kept all the same and nothing is shown. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ui/core/Geometry.h"

namespace UL {

// Cursor ids of the service's table.
enum : int {
    CURSOR_ARROW = 0,
    CURSOR_WAIT = 1,
    CURSOR_IBEAM = 2,
    CURSOR_CROSS = 3,
    CURSOR_LAST = 18,  // ids 4 to 18 name the program's own cursor resources
};

// The system cursors a table entry can name.
enum : int {
    SYSTEM_CURSOR_ARROW = 0,
    SYSTEM_CURSOR_WAIT = 1,
    SYSTEM_CURSOR_IBEAM = 2,
    SYSTEM_CURSOR_CROSS = 3,
};

// The owner of a stack entry.
class ICursorChanger {
public:
    virtual ~ICursorChanger() = default;
    // Called with the cursor position when this owner's entry is on top and
    // the window asks for a cursor.
    virtual void OnSetCursor(const CPoint& /*point*/) {}
};

// The window system's side of the service.
class ICursorDisplay {
public:
    virtual ~ICursorDisplay() = default;
    // Shows a system cursor (resource: one of SYSTEM_CURSOR_*) or one of the
    // program's cursor resources. Must not throw.
    virtual void Show(bool system, int resource) = 0;
    // Gives the cursor back to the windows under it.
    virtual void Restore() = 0;
};

// Makes the display current (null: none) and returns the one it replaces.
ICursorDisplay* InstallCursorDisplay(ICursorDisplay* display);

class ICursor {
public:
    virtual ~ICursor() = default;
    // Names a cursor resource of the program for an id (replacing any entry).
    virtual void Register(int /*id*/, int /*resource*/) {}
    // Puts a request on top and shows it; the handle identifies the request.
    virtual int Push(int /*id*/, ICursorChanger* /*owner*/) { return 0; }
    // Removes the request with that handle wherever it is in the stack, then
    // shows the new top, or gives the cursor back when the stack is empty.
    virtual void Pop(int /*handle*/) {}
    // Clears the stack and gives the cursor back.
    virtual void Reset() {}
    // Notifies the top owner and shows the top cursor again; false (nothing
    // done) with an empty stack.
    virtual bool OnSetCursor(const CPoint& /*point*/) { return false; }
    // A request is on the stack.
    virtual bool IsActive() const { return false; }
    // The top request's handle, -1 when the stack is empty.
    virtual int TopHandle() const { return -1; }
    // Shows the cursor of the id.
    virtual void Apply(int /*id*/) {}
};

// The stack.
class ACursor : public ICursor {
public:
    ACursor();

    int Push(int id, ICursorChanger* owner) override;
    void Pop(int handle) override;
    bool OnSetCursor(const CPoint& point) override;
    bool IsActive() const override { return !m_stack.empty(); }
    int TopHandle() const override { return m_stack.empty() ? -1 : m_stack.back().handle; }

protected:
    struct CEntry {
        int handle;
        int cursorId;
        ICursorChanger* owner;
    };
    void ClearStack() { m_stack.clear(); }

private:
    int m_handleCounter = 0;
    std::vector<CEntry> m_stack;  // top = last
};

// The stack with the program's cursor table.
class CCursor : public ACursor {
public:
    // The table: 0 arrow, 1 wait, 2 I-beam, 3 cross (system cursors); 4 to 18
    // the program's cursor resources 26634, 26633, 26638, 26637, 26629, 26635,
    // 26636, 26631, 26632, 26630, 26640, 26641, 26643, 26642, 26639.
    CCursor();

    void Register(int id, int resource) override;
    void Reset() override;
    // Hands the id's entry to the installed display. An id without an entry
    // shows the arrow. Throws nothing.
    void Apply(int id) override;

    // The process-wide service, built on first use.
    static ICursor* GetInstance();

private:
    struct CCursorEntry {
        bool system;
        std::uint16_t resource;
    };
    std::map<int, CCursorEntry> m_table;
};

// A scoped cursor request: ChangeTo puts this object's request on the
// stack (replacing its earlier one), Restore takes it off. A changer that is
// destroyed takes its request off, so the stack never names a dead owner.
class ACursorChanger : public ICursorChanger {
public:
    ACursorChanger() = default;
    ~ACursorChanger() override;
    ACursorChanger(const ACursorChanger&) = delete;
    ACursorChanger& operator=(const ACursorChanger&) = delete;

    // Nothing happens when this object's request is already on top with the id.
    void ChangeTo(int id);
    void Restore();

    int GetHandle() const { return m_handle; }
    int GetCursorId() const { return m_cursorId; }

private:
    int m_handle = -1;
    int m_cursorId = -1;
};

}  // namespace UL
