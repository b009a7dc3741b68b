// The main window's form, lists, pads and playback end as a user meets
// them, on the offscreen platform with a recording audio output: its labels
// shown whole, the wheel over a list without the focus, buttons other than the left and right on a pad,
// the drive list's items, and the wait before the output is let go.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <string>

#include "app/BackgroundAudio.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "card/tests/ui_fakes.h"
#include "ui/qt/DriveList.h"
#include "ui/qt/PadMatrixWidget.h"
#include "ui/qt/tests/label_fit.h"

namespace {

class MainView : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::App();
        card = env.MakeFolder("card");
        other = env.MakeFolder("other");
        ASSERT_TRUE(apptest::MakeCard(card));
        ASSERT_TRUE(apptest::MakeCard(other));
        ASSERT_TRUE(apptest::PutPad(card, 0, 0));
        env.SetExtraDrives({card, other});
        env.WriteIni("[Preference]\nVolumeName=" + card + "\nBankId=0\n");
    }

    void Start() {
        CApplication::COptions options;
        options.makeFacade = [this] {
            facade = new uifakes::CFakeFacade(&log);
            return boost::shared_ptr<SL::IAudioDeviceFacade>(facade);
        };
        app = std::make_unique<apptest::CRunningApplication>(options);
        ASSERT_TRUE(app->IsStarted());
        ASSERT_TRUE(apptest::WaitFor([this] { return app->Get().GetAudio()->IsAttached(); }));
        ASSERT_NE(facade, nullptr);
        QApplication::setActiveWindow(app->Get().GetMainFrame());
    }

    CMainView& View() { return *app->Get().GetMainFrame()->GetView(); }
    KD::CModel& Model() { return *app->Get().GetDomain()->GetModel(); }
    KD::APad& Pad(int pad) { return *View().GetPadMatrix()->GetMatrix().GetPad(pad); }
    QPoint At(int pad) { return QPoint(Pad(pad).GetX() + 5, Pad(pad).GetY() + 5); }
    int Count(const std::string& entry) const {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }

    // One notch of the wheel over the widget, towards the user.
    static void Wheel(QWidget* widget) {
        const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(inside, widget->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

    apptest::CEnvironment env;
    std::string card, other;
    uifakes::CLog log;
    uifakes::CFakeFacade* facade = nullptr;
    std::unique_ptr<apptest::CBoxWatcher> boxes = std::make_unique<apptest::CBoxWatcher>();
    std::unique_ptr<apptest::CRunningApplication> app;
};

// The form's labels, named lists and all, show their whole texts (the
// program's tests run this again under a Japanese locale).
TEST_F(MainView, EveryLabelOfTheFormShowsItsWholeText) {
    Start();
    const std::vector<std::string> cut = qttest::CutLabels(View());
    EXPECT_TRUE(cut.empty()) << qttest::Joined(cut);
}

TEST_F(MainView, TheWheelTurnsAListOnlyWhenItHasTheFocus) {
    Start();
    QComboBox* drives = View().GetDriveList();
    QComboBox* banks = View().GetBankList();
    ASSERT_EQ(drives->currentText(), QString::fromStdString(card));
    ASSERT_EQ(banks->currentIndex(), 0);
    View().GetPadMatrix()->setFocus();

    Wheel(drives);
    Wheel(banks);
    EXPECT_EQ(drives->currentText(), QString::fromStdString(card));
    EXPECT_EQ(Model().volumeName, card);
    EXPECT_EQ(banks->currentIndex(), 0);
    EXPECT_EQ(Model().bankId, 0);
    EXPECT_FALSE(drives->hasFocus());
    EXPECT_FALSE(banks->hasFocus());
    EXPECT_TRUE(boxes->boxes.empty());

    // With the focus the wheel chooses, as the keys do.
    banks->setFocus();
    Wheel(banks);
    EXPECT_EQ(banks->currentIndex(), 1);
    EXPECT_EQ(Model().bankId, 1);
    drives->setFocus();
    Wheel(drives);
    EXPECT_EQ(Model().volumeName, other);
}

TEST_F(MainView, OnlyTheLeftAndRightButtonsReachThePads) {
    Start();
    ASSERT_EQ(Model().padId, -1);
    for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
        QTest::mouseClick(View().GetPadMatrix(), button, Qt::NoModifier, At(1));
        QTest::mouseDClick(View().GetPadMatrix(), button, Qt::NoModifier, At(0));
        EXPECT_EQ(Model().padId, -1) << button;
        EXPECT_EQ(Count("play"), 0) << button;
    }
    QTest::mouseClick(View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier, At(1));
    EXPECT_EQ(Model().padId, 1);
}

TEST_F(MainView, TheDriveListShowsIconsTooltipsAndTheEndOfEachPath) {
    // Two cards under one long folder differ only at the end of their paths.
    const std::string folder =
        env.MakeFolder("a-folder-with-a-name-long-enough-to-fill-the-closed-list");
    const std::string one = folder + "/CARD-ONE";
    const std::string two = folder + "/CARD-TWO";
    ASSERT_TRUE(apptest::MakeCard(one));
    ASSERT_TRUE(apptest::MakeCard(two));
    env.SetExtraDrives({one, two});
    Start();
    QComboBox* drives = View().GetDriveList();
    const int indices[] = {drives->findData(QString::fromStdString(one)),
                           drives->findData(QString::fromStdString(two))};
    const QImage folderIcon = UL::DriveIcon(UL::EDriveKind::FOLDER).pixmap(16).toImage();
    ASSERT_FALSE(folderIcon.isNull());
    for (int i = 0; i < drives->count(); ++i) {
        EXPECT_FALSE(drives->itemIcon(i).isNull()) << i;
        EXPECT_EQ(drives->itemData(i, Qt::ToolTipRole).toString(), drives->itemText(i));
    }

    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(indices[i], 0);
        // Folders named by the user show as folders.
        EXPECT_EQ(drives->itemIcon(indices[i]).pixmap(16).toImage(), folderIcon);
        drives->setCurrentIndex(indices[i]);
        const QString path = drives->itemText(indices[i]);
        EXPECT_EQ(drives->toolTip(), path);
        const QString closed = UL::ClosedListText(*drives);
        EXPECT_TRUE(closed.startsWith(QChar(0x2026))) << closed.toStdString();
        EXPECT_TRUE(path.endsWith(closed.mid(1))) << closed.toStdString();
        EXPECT_TRUE(closed.endsWith(i == 0 ? "ONE" : "TWO")) << closed.toStdString();
        shown[i] = drives->grab().toImage();
    }
    // What the user sees tells the two apart.
    EXPECT_NE(shown[0], shown[1]);
}

TEST_F(MainView, TheEndOfAPlayWaitsWithoutStoppingTheWindow) {
    Start();
    // The test gives the blink timer's ticks itself, so that it sees the view
    // right after the tick that finds the sound ended.
    View().DriveBlinkTicks();
    ASSERT_TRUE(Pad(0).IsLit());
    QTest::mouseDClick(View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier, At(0));
    ASSERT_EQ(Count("play"), 1);
    ASSERT_TRUE(View().IsBlinking());

    // The sound ends: that tick restores the pad and returns to the event
    // loop with the stop still owed, so the window goes on painting and
    // answering while it waits; a wait inside the tick would come back with
    // the device stopped.
    facade->device->playing = false;
    QElapsedTimer clock;
    clock.start();
    View().TickBlink();
    EXPECT_FALSE(View().IsBlinking());
    EXPECT_TRUE(Pad(0).IsLit());
    EXPECT_EQ(Count("stop"), 0) << "the tick waited for the stop";
    EXPECT_TRUE(View().IsStopPending());
    // The event loop stops the device once the wait is over; on a busy
    // machine only later.
    ASSERT_TRUE(apptest::WaitFor([&] { return Count("stop") == 1; }));
    EXPECT_GE(clock.elapsed(), 50);
    EXPECT_FALSE(View().IsStopPending());
    EXPECT_TRUE(boxes->boxes.empty());

    // A new play within the wait is not cut by the stop meant for the last.
    QTest::mouseDClick(View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier, At(0));
    facade->device->playing = false;
    View().TickBlink();
    ASSERT_TRUE(View().IsStopPending());
    QTest::mouseDClick(View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier, At(0));
    ASSERT_EQ(Count("play"), 3);
    EXPECT_FALSE(View().IsStopPending());
    // Longer than the wait: a stop still pending would have come.
    QTest::qWait(200);
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_TRUE(facade->device->playing);
}

}  // namespace
