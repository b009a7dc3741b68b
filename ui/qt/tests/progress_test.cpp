// The progress dialog on the offscreen platform: bar scaling, updates only on
// change, caption and message, the owner disabled and unclosable while it is
// shown, the cancel rules, and events processed inside its updates.
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "qt_support.h"
#include "ui/core/DialogTemplates.h"
#include "ui/qt/ProgressBar.h"

namespace {

// Drives the progress dialog through its public calls and checks the effect on its Qt controls and
// on the window it blocks. The dialog opens on Begin or on the first position or message, and a
// cycle lasts until End or destruction. One helper counts how often the dialog pumps events and
// the other how often the owner is painted, which makes skipped updates and event handling inside
// updates visible. The fixture's window is not passed to the dialog, which has to find it as its
// owner by itself.
class CCountingProgress : public UL::CProgressBarA {
public:
    CCountingProgress()
        : UL::CProgressBarA(UL::DIALOG_PROGRESS, UL::ID_PROGRESS_TEXT, UL::ID_PROGRESS_BAR) {}
    int pumps = 0;

protected:
    void PumpMessages() override {
        ++pumps;
        // The base call has to stay: it handles the events, and without it the queued click in the
        // cancel test would not arrive through an update.
        UL::CProgressBarA::PumpMessages();
    }
};

class COwner : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class ProgressTest : public qttest::CQtTest {
protected:
    void SetUp() override {
        CQtTest::SetUp();
        owner.resize(300, 300);
        owner.show();
        // The dialog looks for its owner among the windows on screen, so this one is shown and
        // made active before a test starts.
        owner.activateWindow();
        ASSERT_TRUE(qttest::WaitForExposed(&owner));
    }
    // As a fixture member it outlives the dialogs local to the test bodies, whose destructors may
    // still have to enable it again.
    COwner owner;
};

TEST_F(ProgressTest, TheBarShowsAtMostAThousandSteps) {
    const struct {
        int range, pos, shownRange, shownPos;
    } cases[] = {{5000, 2500, 1000, 500},
                 {10, 3, 10, 3},
                 {1000, 999, 1000, 999},
                 {3000, 1, 1000, 0},
                 {3000, 2, 1000, 1}};  // halves round away from zero
    for (const auto& c : cases) {
        CCountingProgress progress;
        progress.SetRange(c.range);
        progress.SetPos(c.pos);
        ASSERT_TRUE(progress.HasWindow());
        EXPECT_EQ(progress.GetProgressControl()->maximum(), c.shownRange) << c.range;
        EXPECT_EQ(progress.GetProgressControl()->value(), c.shownPos) << c.range << "/" << c.pos;
        EXPECT_EQ(progress.GetControlPosition(), c.shownPos);
        progress.End();
    }
}

TEST_F(ProgressTest, ARepeatedPositionSendsNoUpdate) {
    CCountingProgress progress;
    progress.SetRange(5000);
    progress.SetPos(2500);  // shows the dialog and pumps once
    QSignalSpy changes(progress.GetProgressControl(), &QProgressBar::valueChanged);
    // Taken after the dialog has opened, so that the pump of the first display is not counted.
    const int pumps = progress.pumps;
    progress.SetPos(2500);
    progress.SetPos(2501);  // still 500 of 1000
    EXPECT_EQ(progress.pumps, pumps);
    EXPECT_EQ(changes.count(), 0);
    // 2503 * 1000 / 5000 = 500.6 rounds to 501, whereas 2501 gives 500.2 and stays at 500. What
    // counts is a change of the shown step, not of the position.
    progress.SetPos(2503);  // 501
    EXPECT_EQ(progress.pumps, pumps + 1);
    EXPECT_EQ(changes.count(), 1);
    // The same message is not set again.
    progress.SetMessage("Copying...");
    const int afterMessage = progress.pumps;
    progress.SetMessage("Copying...");
    EXPECT_EQ(progress.pumps, afterMessage);
    // The getters return the caller's own numbers, not the scaled ones on the bar.
    EXPECT_EQ(progress.GetPos(), 2503);
    EXPECT_EQ(progress.GetRange(), 5000);
}

TEST_F(ProgressTest, CaptionAndMessage) {
    CCountingProgress progress;
    EXPECT_EQ(progress.GetTitle(), "KD-770MX Quorvix");
    progress.SetMessage("Bank A / Pad 1");
    ASSERT_TRUE(progress.HasWindow());
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.windowTitle(), "KD-770MX Quorvix");
    EXPECT_EQ(progress.GetTextControl()->text(), "Bank A / Pad 1");
    progress.SetTitle("Importing...");
    EXPECT_EQ(progress.windowTitle(), "Importing...");
    progress.SetMessage("Finalizing...");
    EXPECT_EQ(progress.GetTextControl()->text(), "Finalizing...");
    EXPECT_EQ(progress.GetMessage(), "Finalizing...");
    EXPECT_EQ(progress.GetTitle(), "Importing...");
}

TEST_F(ProgressTest, TheOwnerIsDisabledAndCannotBeClosedMeanwhile) {
    {
        CCountingProgress progress;
        progress.Begin();
        ASSERT_TRUE(progress.HasWindow());
        EXPECT_EQ(progress.GetOwner(), &owner);
        EXPECT_FALSE(owner.isEnabled());
        EXPECT_TRUE(progress.isEnabled());
        EXPECT_FALSE(owner.close());
        EXPECT_TRUE(owner.isVisible());
        progress.End();
        EXPECT_FALSE(progress.HasWindow());
        EXPECT_FALSE(progress.isVisible());
        EXPECT_TRUE(owner.isEnabled());

        // Another cycle of the same object.
        progress.SetPos(1);
        // No End follows: the owner must be released by the destructor at the closing brace.
        EXPECT_FALSE(owner.isEnabled());
    }
    // Destroying it ends the cycle.
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_TRUE(owner.close());
}

// End restores the state the owner had at Begin; it does not simply enable it.
TEST_F(ProgressTest, AnOwnerDisabledBeforeStaysDisabled) {
    owner.setEnabled(false);
    CCountingProgress progress;
    progress.Begin();
    progress.End();
    EXPECT_FALSE(owner.isEnabled());
    owner.setEnabled(true);
}

TEST_F(ProgressTest, CancelRules) {
    CCountingProgress progress;
    progress.SetCancellable(true);
    progress.Begin();
    // Fetched once and used after later Begin calls too, so the test relies on a repeated Begin
    // keeping the same button.
    QPushButton* cancel = progress.GetCancelButton();
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(progress.IsCancelled());

    // Enter does nothing.
    QTest::keyClick(&progress, Qt::Key_Return);
    QTest::keyClick(&progress, Qt::Key_Enter);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());

    // The button sets the flag and the dialog stays open.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());
    // Begin clears it; Esc sets it again.
    progress.Begin();
    EXPECT_FALSE(progress.IsCancelled());
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());
    // So does closing its window, which stays.
    progress.Begin();
    EXPECT_FALSE(progress.close());
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());

    // Not cancellable (the copy step of Convert All): no button, no flag.
    progress.Begin();
    progress.SetCancellable(false);
    EXPECT_TRUE(cancel->isHidden());
    QTest::keyClick(&progress, Qt::Key_Escape);
    // Esc, reject and close are separate ways out of a QDialog, and each has to leave both the
    // flag and the window alone.
    progress.reject();
    progress.close();
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(progress.isVisible());
    progress.End();
}

TEST_F(ProgressTest, UpdatesProcessEventsSoWindowsPaintAndCancelIsSeen) {
    CCountingProgress progress;
    progress.SetCancellable(true);
    // With a range below 1000 each position is a step of its own, so every SetPos in the loop is a
    // change and pumps events.
    progress.SetRange(100);
    progress.Begin();
    // The operation runs without returning to the event loop; a click queued
    // meanwhile reaches the dialog through its own updates.
    QTimer::singleShot(0, progress.GetCancelButton(), [&progress] {
        QTest::mouseClick(progress.GetCancelButton(), Qt::LeftButton);
    });
    const int paints = owner.paints;
    // This only schedules a paint. It happens when a later SetPos handles events, which the higher
    // count at the end proves.
    owner.update();
    int pos = 0;
    while (!progress.IsCancelled() && pos < 100)
        progress.SetPos(++pos);
    EXPECT_TRUE(progress.IsCancelled());
    // The loop would also end at 100 by itself, so this shows that the click was noticed while the
    // work was still running.
    EXPECT_LT(pos, 100);
    EXPECT_GT(owner.paints, paints);
    progress.End();
}

TEST_F(ProgressTest, WithoutAVisibleWindowTheOwnerIsTheMainWindow) {
    owner.hide();
    QWidget main;
    // The fallback owner is used although it has not been shown.
    UL::SetApplicationMainWindow(&main);
    {
        CCountingProgress progress;
        progress.Begin();
        EXPECT_EQ(progress.GetOwner(), &main);
        EXPECT_FALSE(main.isEnabled());
        progress.Linger();  // returns at once here
        progress.End();
        EXPECT_TRUE(main.isEnabled());
    }
    // Cleared because the window is local to this test and the stored pointer must not outlive it.
    // With no candidate left, the dialog still opens, without an owner.
    UL::SetApplicationMainWindow(nullptr);
    CCountingProgress orphan;
    orphan.SetPos(1);
    EXPECT_EQ(orphan.GetOwner(), nullptr);
    EXPECT_TRUE(orphan.HasWindow());
    orphan.End();
}

}  // namespace
