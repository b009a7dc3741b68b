// The message box answered from a timer: every button set with each of its
// buttons clicked and with the box closed, the icon of each icon code, the
// caption and the text.
#include <QAbstractButton>
#include <QMessageBox>

#include "qt_support.h"
#include "ui/qt/MessageBox.h"

namespace {

// Each test prepares its answer before it opens the box, because the call that shows the box
// returns only once it has been answered. The prepared callback copies what the box displays into
// a CSeen owned by the test and then clicks a button or closes the box. When the call returns, the
// test compares the copy and the returned number with its table.
class MessageBoxTest : public qttest::CQtTest {};

struct CSeen {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Shows the box and answers it with the button (NoButton: closes the box).
int Answer(int buttons, int icon, QMessageBox::StandardButton press, CSeen* seen) {
    // Registered before Show, which blocks below: a callback set up afterwards would come too late
    // to answer the box.
    qttest::WhenModalShown([press, seen](QWidget* modal) {
        auto* box = dynamic_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        // Everything is copied before the answer, since the box is on its way out once a button is
        // clicked.
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // NoButton has no button object to click, so it takes the branch that closes the window.
        if (press == QMessageBox::NoButton)
            box->close();
        else
            box->button(press)->click();
    });
    UL::CTextDialog dialog;
    return dialog.Show(buttons, icon, "Bank A / Pad 1: OK to delete?");
}

TEST_F(MessageBoxTest, ButtonSetsAndAnswers) {
    using B = QMessageBox;
    const struct {
        int buttons;
        B::StandardButtons shown;
        B::StandardButton press;
        // The answers are 0 for OK, 1 for Cancel, 2 for Yes and 3 for No. Closing counts as 1 even
        // in set 2, which has no Cancel button, but as 0 where OK stands alone.
        int answer;
    } cases[] = {
        {0, B::Ok, B::Ok, 0},
        {0, B::Ok, B::NoButton, 0},  // an OK-only box closed
        {1, B::Ok | B::Cancel, B::Ok, 0},
        {1, B::Ok | B::Cancel, B::Cancel, 1},
        {1, B::Ok | B::Cancel, B::NoButton, 1},
        {2, B::Yes | B::No, B::Yes, 2},
        {2, B::Yes | B::No, B::No, 3},
        {2, B::Yes | B::No, B::NoButton, 1},
        {3, B::Yes | B::No | B::Cancel, B::Yes, 2},
        {3, B::Yes | B::No | B::Cancel, B::No, 3},
        {3, B::Yes | B::No | B::Cancel, B::Cancel, 1},
        {3, B::Yes | B::No | B::Cancel, B::NoButton, 1},
        {7, B::Ok, B::Ok, 0},  // any other set: OK alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buttons " << c.buttons << " press " << c.press);
        CSeen seen;
        EXPECT_EQ(Answer(c.buttons, 1, c.press, &seen), c.answer);
        EXPECT_EQ(seen.buttons, c.shown);
        EXPECT_EQ(seen.caption, "KD-770MX Quorvix");
        EXPECT_EQ(seen.text, "Bank A / Pad 1: OK to delete?");
    }
}

// Codes outside 0 to 2, such as 3 and -1, fall back to the warning icon, the same as code 1.
TEST_F(MessageBoxTest, Icons) {
    const struct {
        int icon;
        QMessageBox::Icon shown;
    } cases[] = {{0, QMessageBox::Question},
                 {1, QMessageBox::Warning},
                 {2, QMessageBox::Critical},
                 {3, QMessageBox::Warning},
                 {-1, QMessageBox::Warning}};
    for (const auto& c : cases) {
        CSeen seen;
        Answer(0, c.icon, QMessageBox::Ok, &seen);
        EXPECT_EQ(seen.icon, c.shown) << c.icon;
    }
}

TEST_F(MessageBoxTest, JapaneseTextArrivesAsItIs) {
    CSeen seen;
    qttest::WhenModalShown([&seen](QWidget* modal) {
        auto* box = dynamic_cast<QMessageBox*>(modal);
        seen.text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The text goes in as an argument of "%s", so this also covers the formatting path, and
    // multi-byte characters must survive it whole.
    UL::CTextDialog().ShowFormat(0, 1, "%s", "再生に失敗しました。");
    EXPECT_EQ(seen.text, QString::fromUtf8("再生に失敗しました。"));
}

}  // namespace
