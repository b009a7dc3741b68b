// Key and mouse events delivered by Qt become the program's input records.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <vector>

#include "qt_support.h"
#include "ui/qt/InputTranslation.h"

namespace {

// Turns each event into a record at once, while Qt's event object is still alive, and keeps the
// records in order of arrival. Presses and releases share one list, so a test can check their
// order as well as their content.
class CRecordingWidget : public QWidget {
public:
    std::vector<UL::CKeyInfo> keys;
    std::vector<UL::CMouseInfo> mice;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(UL::MakeKeyInfo(*event)); }
    void keyReleaseEvent(QKeyEvent* event) override { keys.push_back(UL::MakeKeyInfo(*event)); }
    void mousePressEvent(QMouseEvent* event) override { mice.push_back(UL::MakeMouseInfo(*event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        mice.push_back(UL::MakeMouseInfo(*event));
    }
    // QWidget's own handler would hand a double-click on to mousePressEvent; overriding it records
    // the event here directly.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        mice.push_back(UL::MakeMouseInfo(*event));
    }
    // Without mouse tracking, Qt delivers moves only while a button is held.
    void mouseMoveEvent(QMouseEvent* event) override { mice.push_back(UL::MakeMouseInfo(*event)); }
};

class InputTranslationTest : public qttest::CQtTest {
protected:
    void SetUp() override {
        CQtTest::SetUp();
        // The points the tests click, (30, 40) and (12, 7), must lie inside this size.
        widget.resize(200, 100);
        widget.show();
        // A fatal failure here makes GoogleTest skip the test body, so no events are sent to a
        // window that never appeared.
        ASSERT_TRUE(qttest::WaitForExposed(&widget));
    }
    // Constructed before SetUp runs, so the application object must exist by then.
    CRecordingWidget widget;
};

TEST_F(InputTranslationTest, KeysAsTheirCodes) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The codes run in sequence: F1 is 269, so F5 is 269 + 4 = 273 and F12 is 280; pad digits
        // start at 281, so pad 9 is 290.
        int code;
        // Shift is 1, Control 2 and Alt 8, added together. The keypad modifier changes the code of
        // some keys but never sets a bit.
        int modifierBits;
    } cases[] = {
        {Qt::Key_F1, Qt::NoModifier, 269, 0},
        {Qt::Key_F5, Qt::NoModifier, 273, 0},
        {Qt::Key_F12, Qt::NoModifier, 280, 0},
        {Qt::Key_A, Qt::NoModifier, 65, 0},
        {Qt::Key_A, Qt::ShiftModifier, 65, 1},
        {Qt::Key_Space, Qt::NoModifier, 32, 0},
        {Qt::Key_Return, Qt::NoModifier, 264, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 264, 0},
        {Qt::Key_0, Qt::KeypadModifier, 281, 0},
        {Qt::Key_9, Qt::KeypadModifier, 290, 0},
        {Qt::Key_Plus, Qt::KeypadModifier, 292, 0},
        {Qt::Key_Minus, Qt::KeypadModifier, 293, 0},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 294, 0},
        {Qt::Key_Slash, Qt::KeypadModifier, 295, 0},
        {Qt::Key_Period, Qt::KeypadModifier, 291, 0},
        {Qt::Key_0, Qt::NoModifier, 48, 0},  // the main row keeps its character
        {Qt::Key_Plus, Qt::NoModifier, '+', 0},
        {Qt::Key_Up, Qt::NoModifier, 256, 0},
        {Qt::Key_Down, Qt::NoModifier, 257, 0},
        {Qt::Key_Left, Qt::NoModifier, 258, 0},
        {Qt::Key_Right, Qt::NoModifier, 259, 0},
        {Qt::Key_Home, Qt::KeypadModifier, 260, 0},  // the pad's arrows and the like stay
        {Qt::Key_PageDown, Qt::NoModifier, 263, 0},
        {Qt::Key_Escape, Qt::NoModifier, 265, 0},
        {Qt::Key_Backspace, Qt::NoModifier, 266, 0},
        {Qt::Key_Delete, Qt::NoModifier, 267, 0},
        {Qt::Key_Tab, Qt::NoModifier, 268, 0},
        {Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, 66, 2 | 8},
    };
    // Checked through TranslateKey directly, because the loop below drops these three codes from
    // what the widget recorded.
    const struct {
        Qt::Key key;
        int code;
    } modifierKeys[] = {{Qt::Key_Shift, 16}, {Qt::Key_Control, 17}, {Qt::Key_Alt, 18}};
    for (const auto& m : modifierKeys)
        EXPECT_EQ(UL::TranslateKey(m.key, Qt::NoModifier), m.code);
    for (const auto& c : cases) {
        widget.keys.clear();
        QTest::keyPress(&widget, c.key, c.modifiers);
        QTest::keyRelease(&widget, c.key, c.modifiers);
        // QTest presses the modifier keys around the key; those come as 16, 17, 18.
        std::vector<UL::CKeyInfo> keys;
        // Shift with A is recorded as 16, 65, 65, 16 and leaves the two records of A. A case whose
        // own code lay in 16 to 18 would be dropped too, so the table has none.
        for (const UL::CKeyInfo& info : widget.keys)
            if (info.keyCode < 16 || info.keyCode > 18)
                keys.push_back(info);
        widget.keys = keys;
        // Fatal, because the lines below index both records.
        ASSERT_EQ(widget.keys.size(), 2u) << c.code;
        EXPECT_EQ(widget.keys[0].type, UL::KEY_DOWN);
        EXPECT_EQ(widget.keys[1].type, UL::KEY_UP);
        // The release must carry the same code and modifiers as the press.
        for (const UL::CKeyInfo& info : widget.keys) {
            EXPECT_EQ(info.keyCode, c.code) << "Qt key 0x" << std::hex << c.key;
            EXPECT_EQ(info.modifiers, c.modifierBits) << c.code;
        }
    }
}

TEST_F(InputTranslationTest, MouseActionsAndFlags) {
    const QPoint at(30, 40);
    QTest::mouseDClick(&widget, Qt::RightButton, Qt::NoModifier, at);
    // QTest sends plain presses and releases along with the double-click, so the record is
    // searched for, and this flag fails the test if none came.
    bool sawDoubleClick = false;
    for (const UL::CMouseInfo& info : widget.mice) {
        if (info.GetAction() == UL::MOUSE_DOUBLE_CLICK) {
            sawDoubleClick = true;
            EXPECT_EQ(info.GetFlags(), UL::MOUSE_RIGHT_BUTTON);
            EXPECT_EQ(info.GetPoint(), UL::CPoint(30, 40));
        }
    }
    EXPECT_TRUE(sawDoubleClick);

    const struct {
        // A function pointer carries no default arguments, so the delay is passed explicitly
        // below; -1 is QTest's own default.
        void (*send)(QWidget*, Qt::MouseButton, Qt::KeyboardModifiers, QPoint, int);
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int action;
        // Shift is 1, Control 2, the right button 4 and Alt 8; the left button adds nothing. Shift
        // and Control with the left button give 3. A release still counts its button: right with
        // Shift gives 4 + 1 = 5.
        int flags;
    } cases[] = {
        {&QTest::mousePress, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, 0, 3},
        {&QTest::mouseRelease, Qt::LeftButton, Qt::NoModifier, 1, 0},
        {&QTest::mousePress, Qt::RightButton, Qt::NoModifier, 0, 4},
        {&QTest::mouseRelease, Qt::RightButton, Qt::ShiftModifier, 1, 5},
        {&QTest::mousePress, Qt::LeftButton, Qt::AltModifier, 0, 8},
    };
    for (const auto& c : cases) {
        widget.mice.clear();
        c.send(&widget, c.button, c.modifiers, QPoint(12, 7), -1);
        ASSERT_FALSE(widget.mice.empty());
        // The last record is the event just sent. The reference must not be used after the release
        // below, which appends to the vector and may move its elements.
        const UL::CMouseInfo& info = widget.mice.back();
        EXPECT_EQ(info.GetAction(), c.action);
        EXPECT_EQ(info.GetFlags(), c.flags);
        EXPECT_EQ(info.GetPoint(), UL::CPoint(12, 7));
        // Lets go of the button so that the next case starts with none held; the record this adds
        // is cleared there.
        if (c.action == 0)
            QTest::mouseRelease(&widget, c.button, Qt::NoModifier, QPoint(12, 7));
    }

    // Moves carry no button flag; other event types keep their own number.
    const QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), QPointF(5, 6), Qt::NoButton,
                           Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(UL::MakeMouseInfo(move).GetAction(), UL::MOUSE_MOVE);
    // The right button is held during this move, but only as state, not as the button that caused
    // the event, so Shift alone remains.
    EXPECT_EQ(UL::MakeMouseInfo(move).GetFlags(), UL::MOUSE_SHIFT);
    const QMouseEvent other(QEvent::NonClientAreaMouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(UL::MakeMouseInfo(other).GetAction(),
              static_cast<int>(QEvent::NonClientAreaMouseButtonPress));
}

}  // namespace
