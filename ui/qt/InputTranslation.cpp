/*
 * Turns Qt's key and mouse events into the program's own plain records. MakeKeyInfo and
 * MakeMouseInfo build the records and share TranslateModifiers for the modifier bits, while key
 * codes go through TranslateKey. Nothing is kept between calls, and a key or event type without a
 * code of its own passes through as Qt's number instead of being rejected.
 */
#include "ui/qt/InputTranslation.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace UL {

int TranslateKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    // The keypad is tested first because Qt gives its digits the same key values as the main row:
    // Key_5 with the keypad modifier becomes KEY_PAD_0 + 5, without it it stays 53. Keypad keys
    // not listed here, such as Enter or the arrows, fall through to the tables below.
    if (modifiers & Qt::KeypadModifier) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return KEY_PAD_0 + (qtKey - Qt::Key_0);
        switch (qtKey) {
            case Qt::Key_Period:
            case Qt::Key_Comma:
                return KEY_PAD_DECIMAL;
            case Qt::Key_Plus:
                return KEY_PAD_ADD;
            case Qt::Key_Minus:
                return KEY_PAD_SUBTRACT;
            case Qt::Key_Asterisk:
                return KEY_PAD_MULTIPLY;
            case Qt::Key_Slash:
                return KEY_PAD_DIVIDE;
            default:
                break;
        }
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return KEY_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Up:
            return KEY_UP_ARROW;
        case Qt::Key_Down:
            return KEY_DOWN_ARROW;
        case Qt::Key_Left:
            return KEY_LEFT_ARROW;
        case Qt::Key_Right:
            return KEY_RIGHT_ARROW;
        case Qt::Key_Home:
            return KEY_HOME;
        case Qt::Key_End:
            return KEY_END;
        case Qt::Key_PageUp:
            return KEY_PAGE_UP;
        case Qt::Key_PageDown:
            return KEY_PAGE_DOWN;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KEY_RETURN;
        case Qt::Key_Escape:
            return KEY_ESCAPE;
        case Qt::Key_Backspace:
            return KEY_BACKSPACE;
        case Qt::Key_Delete:
            return KEY_DELETE;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Key_Backtab; both give one code, and Shift is told by the
        // modifiers.
        case Qt::Key_Backtab:
            return KEY_TAB;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        default:
            return qtKey;
    }
}

int TranslateModifiers(Qt::KeyboardModifiers modifiers) {
    int result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= KEY_MODIFIER_SHIFT;
    if (modifiers & Qt::ControlModifier)
        result |= KEY_MODIFIER_CONTROL;
    if (modifiers & Qt::AltModifier)
        result |= KEY_MODIFIER_ALT;
    return result;
}

CKeyInfo MakeKeyInfo(const QKeyEvent& event) {
    CKeyInfo info;
    info.type = event.type() == QEvent::KeyPress     ? KEY_DOWN
                : event.type() == QEvent::KeyRelease ? KEY_UP
                                                     : static_cast<int>(event.type());
    info.keyCode = TranslateKey(event.key(), event.modifiers());
    info.modifiers = TranslateModifiers(event.modifiers());
    return info;
}

CMouseInfo MakeMouseInfo(const QMouseEvent& event) {
    int action = static_cast<int>(event.type());
    switch (event.type()) {
        case QEvent::MouseButtonPress:
            action = MOUSE_PRESS;
            break;
        case QEvent::MouseButtonRelease:
            action = MOUSE_RELEASE;
            break;
        case QEvent::MouseButtonDblClick:
            action = MOUSE_DOUBLE_CLICK;
            break;
        case QEvent::MouseMove:
            action = MOUSE_MOVE;
            break;
        default:
            break;
    }
    int flags = TranslateModifiers(event.modifiers());
    // Qt names no button for a move, so dragging with the right button held does not set the flag.
    if (action != MOUSE_MOVE && event.button() == Qt::RightButton)
        flags |= MOUSE_RIGHT_BUTTON;
    // Qt's position is fractional; toPoint rounds to the nearest pixel, so 10.6 becomes 11.
    const QPoint position = event.position().toPoint();
    return CMouseInfo(action, CPoint(position.x(), position.y()), flags);
}

}  // namespace UL
