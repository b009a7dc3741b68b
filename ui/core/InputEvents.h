// Mouse and key input as the pad matrix receives it: records with this
// program's own action, flag and key codes, independent of the window system
// (the user interface translates its events into them).
#pragma once

#include "toolkit/Event.h"
#include "toolkit/Observer.h"
#include "ui/core/Geometry.h"

namespace UL {

// Mouse actions.
enum : int {
    MOUSE_PRESS = 0,
    MOUSE_RELEASE = 1,
    MOUSE_DOUBLE_CLICK = 2,
    MOUSE_MOVE = 3,
};

// Mouse flags (bits), and the modifier bits of key records (which use the
// same values for Shift, Control and Alt).
enum : int {
    MOUSE_SHIFT = 1,
    MOUSE_CONTROL = 2,
    MOUSE_RIGHT_BUTTON = 4,
    MOUSE_ALT = 8,
};
enum : int {
    KEY_MODIFIER_SHIFT = 1,
    KEY_MODIFIER_CONTROL = 2,
    KEY_MODIFIER_ALT = 8,
};

// Key record types.
enum : int {
    KEY_DOWN = 1,
    KEY_UP = 2,
};

// Key codes of the keys that have no character of their own; every other key
// keeps its code (the space bar is 32, letters are their upper-case
// character codes, the main row's digits 48 to 57).
enum : int {
    KEY_UP_ARROW = 256,
    KEY_DOWN_ARROW = 257,
    KEY_LEFT_ARROW = 258,
    KEY_RIGHT_ARROW = 259,
    KEY_HOME = 260,
    KEY_END = 261,
    KEY_PAGE_UP = 262,
    KEY_PAGE_DOWN = 263,
    KEY_RETURN = 264,
    KEY_ESCAPE = 265,
    KEY_BACKSPACE = 266,
    KEY_DELETE = 267,
    KEY_TAB = 268,
    KEY_F1 = 269,  // F1 ... F12: 269 ... 280
    KEY_F12 = 280,
    KEY_PAD_0 = 281,  // numeric pad 0 ... 9: 281 ... 290
    KEY_PAD_9 = 290,
    KEY_PAD_DECIMAL = 291,
    KEY_PAD_ADD = 292,
    KEY_PAD_SUBTRACT = 293,
    KEY_PAD_MULTIPLY = 294,
    KEY_PAD_DIVIDE = 295,
    KEY_SPACE = 32,
};

class CMouseInfo {
public:
    CMouseInfo() = default;
    // Action (or any other number, kept as it is), point in the receiving
    // view's client coordinates, flags.
    CMouseInfo(int action, const CPoint& point, int flags)
        : m_action(action), m_x(point.x), m_y(point.y), m_flags(flags) {}
    virtual ~CMouseInfo() = default;

    virtual void SetPoint(const CPoint& point) {
        m_x = point.x;
        m_y = point.y;
    }
    virtual CPoint GetPoint() const { return CPoint(m_x, m_y); }

    int GetAction() const { return m_action; }
    int GetFlags() const { return m_flags; }

private:
    int m_action = MOUSE_MOVE;
    int m_x = 0;
    int m_y = 0;
    int m_flags = 0;
};

struct CKeyInfo {
    int type = KEY_DOWN;
    int keyCode = 0;
    int modifiers = 0;
};

class CMouseEvent : public GT::CEvent {
public:
    CMouseEvent(const boost::any& source, const CMouseInfo& info)
        : GT::CEvent(source), m_info(info) {}
    const CMouseInfo& GetInfo() const { return m_info; }

private:
    CMouseInfo m_info;
};

class CKeyEvent : public GT::CEvent {
public:
    CKeyEvent(const boost::any& source, const CKeyInfo& info) : GT::CEvent(source), m_info(info) {}
    const CKeyInfo& GetInfo() const { return m_info; }

private:
    CKeyInfo m_info;
};

class IMouseEventListener : public GT::IEventListener {
public:
    virtual void OnMouseEvent(const CMouseEvent& event) = 0;
};

class IKeyEventListener : public GT::IEventListener {
public:
    virtual void OnKeyEvent(const CKeyEvent& event) = 0;
};

}  // namespace UL
