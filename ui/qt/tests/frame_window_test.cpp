// The main window's frame and form view: the placement restored at start
// (on screen), stored at close and destroy, the first run's 600 x 400 frame
// fitted to the form, and a double-click fitting it again.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/Profile.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/qt/FrameWindow.h"
#include "ui/qt/tests/file_dialog_support.h"

namespace {

using dialogtest::CScratch;

// A form view that records its layout calls and may refuse to fit.
class CRecordingView : public UL::CFormViewEx {
public:
    CRecordingView() : UL::CFormViewEx(UL::DIALOG_MAIN_FORM) {}
    bool CanFitOnDoubleClick() override { return fitsOnDoubleClick; }
    void OnLayout(int width, int height) override { layouts.emplace_back(width, height); }
    bool fitsOnDoubleClick = true;
    std::vector<std::pair<int, int>> layouts;
};

class FrameWindow : public testing::Test {
protected:
    FrameWindow() { dialogtest::App(); }

    // A frame with a menu bar and the form, after its initial update.
    std::unique_ptr<UL::CSDIFrameWndEx> Start(CRecordingView** viewOut = nullptr) {
        auto frame = std::make_unique<UL::CSDIFrameWndEx>();
        frame->menuBar()->addMenu(QStringLiteral("&File"));
        auto* view = new CRecordingView;
        frame->SetView(view);
        started = frame->geometry();
        frame->InitialUpdateFrame();
        frame->show();
        QApplication::processEvents();
        if (viewOut)
            *viewOut = view;
        return frame;
    }

    CScratch scratch;
    QRect started;
};

TEST_F(FrameWindow, FirstRunOpensAt600By400ThenFitsTheFormAndStoresAtCloseAndDestroy) {
    CRecordingView* view = nullptr;
    auto frame = Start(&view);
    EXPECT_EQ(started, QRect(0, 0, 600, 400));
    EXPECT_TRUE(view->IsInitialised());
    // The form is 193 x 179 dialog units; the frame takes exactly that client.
    EXPECT_EQ(view->GetFormSize(), QSize(290, 291));
    EXPECT_EQ(view->size(), view->GetFormSize());
    EXPECT_EQ(frame->size(), view->GetFormSize() + QSize(0, frame->menuBar()->sizeHint().height()));
    EXPECT_TRUE(view->layouts.empty() || view->layouts.back() == std::make_pair(290, 291));
    // The form's template was read.
    std::set<int> ids;
    for (const auto& item : view->GetTemplate().GetItems())
        ids.insert(item.first);
    EXPECT_EQ(ids, (std::set<int>{-1, 2, 1016, 1017, 1018, 1027}));

    frame->move(30, 20);
    QApplication::processEvents();
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(GT::GetProfileString("Window", "Maximized", "?"), "0");
    EXPECT_EQ(GT::GetProfileString("Version", "FileVersion", "?"), "1.00");
    EXPECT_EQ(GT::GetProfileString("Window", "Position", "?"), "?");  // not before destroy
    EXPECT_EQ(GT::GetProfileString("ControlBar", "Bars", "?"), "0");
    // The whole frame, its borders included.
    const QSize size = frame->frameGeometry().size();
    ASSERT_GT(size.width(), frame->width());
    frame.reset();
    EXPECT_EQ(
        GT::GetProfileString("Window", "Position", "?"),
        "30,20," + std::to_string(30 + size.width()) + "," + std::to_string(20 + size.height()));
}

TEST_F(FrameWindow, ASecondStartRestoresThePlacementAndDoesNotFit) {
    {
        CRecordingView* view = nullptr;
        auto frame = Start(&view);
        frame->move(40, 50);
        frame->resize(500, 420);
        QApplication::processEvents();
        frame->close();
    }
    CRecordingView* view = nullptr;
    auto frame = Start(&view);
    EXPECT_EQ(started.topLeft(), QPoint(40, 50));
    EXPECT_EQ(frame->pos(), QPoint(40, 50));
    // Once shown, the borders are known and the client is what it was.
    EXPECT_EQ(frame->size(), QSize(500, 420));
    // Not fitted: the layout hook runs with the client size instead.
    ASSERT_FALSE(view->layouts.empty());
    EXPECT_EQ(view->layouts.back(), std::make_pair(view->width(), view->height()));
}

TEST_F(FrameWindow, APlacementOffTheScreenIsBroughtBack) {
    ASSERT_TRUE(GT::WriteProfileString("Window", "Position", "5000,-3000,5600,-2600"));
    ASSERT_TRUE(GT::WriteProfileString("Version", "FileVersion", "1.00"));
    auto frame = Start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(started.size(), QSize(600, 400));
    EXPECT_TRUE(screen.contains(started)) << started.x() << "," << started.y();
}

// Near the bottom right corner, the frame fitted to the form reaches past
// the screen's edge unless the whole frame, title bar and borders, is kept
// on it after the fit.
TEST_F(FrameWindow, TheWholeFittedFrameIsKeptOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int right = screen.right() + 1;
    const int bottom = screen.bottom() + 1;
    ASSERT_TRUE(GT::WriteProfileString("Window", "Position",
                                       std::to_string(right - 20) + "," +
                                           std::to_string(bottom - 20) + "," +
                                           std::to_string(right) + "," + std::to_string(bottom)));
    auto frame = Start();
    EXPECT_TRUE(screen.contains(frame->frameGeometry()))
        << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " "
        << frame->frameGeometry().width() << "x" << frame->frameGeometry().height();
    EXPECT_EQ(frame->frameGeometry().bottomRight(), screen.bottomRight());
}

TEST_F(FrameWindow, AMalformedPositionKeepsTheValuesThatDoNotScan) {
    ASSERT_TRUE(GT::WriteProfileString("Window", "Position", "10,20,x"));
    ASSERT_TRUE(GT::WriteProfileString("Version", "FileVersion", "1.00"));
    auto frame = Start();
    EXPECT_EQ(started.topLeft(), QPoint(10, 20));
}

// A stored rectangle smaller than the form, inverted, or of any ints gives a
// frame that shows the whole form, on the screen where the rectangle stands,
// and that is what is stored again.
TEST_F(FrameWindow, AStoredRectangleSmallerThanTheFormGivesTheFormsSize) {
    ASSERT_TRUE(GT::WriteProfileString("Version", "FileVersion", "1.00"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* stored;
        QPoint standsAt;   // before it is kept on the screen
        bool wholeScreen;  // larger than the screen: as large as the screen
    } cases[] = {
        {"0,0,0,0", QPoint(0, 0), false},
        {"0,0,1,1", QPoint(0, 0), false},
        {"500,500,100,100", QPoint(500, 500), false},
        {"2147483647,2147483647,-2147483648,-2147483648", QPoint(INT_MAX, INT_MAX), false},
        {"-2147483648,-2147483648,2147483647,2147483647", QPoint(0, 0), true},
        {"0,0,2147483647,2147483647", QPoint(0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(GT::WriteProfileString("Window", "Position", c.stored));
        CRecordingView* view = nullptr;
        auto frame = Start(&view);
        const QSize showing = view->GetFormSize() + QSize(0, frame->menuBar()->sizeHint().height());
        const QRect whole = frame->frameGeometry();
        EXPECT_TRUE(screen.contains(whole))
            << whole.x() << "," << whole.y() << " " << whole.width() << "x" << whole.height();
        if (c.wholeScreen) {
            EXPECT_EQ(whole.size(), screen.size());
        } else {
            EXPECT_EQ(frame->size(), showing);
            EXPECT_EQ(view->size(), view->GetFormSize());
            const QPoint kept(
                std::clamp(c.standsAt.x(), screen.left(), screen.right() + 1 - whole.width()),
                std::clamp(c.standsAt.y(), screen.top(), screen.bottom() + 1 - whole.height()));
            // Within the borders, which the window system tells only once the
            // frame is shown.
            const QSize borders = whole.size() - frame->size();
            EXPECT_LE(std::abs(whole.x() - kept.x()), borders.width()) << whole.x();
            EXPECT_LE(std::abs(whole.y() - kept.y()), borders.height()) << whole.y();
        }
        frame.reset();
        EXPECT_EQ(GT::GetProfileString("Window", "Position", "?"),
                  std::to_string(whole.left()) + "," + std::to_string(whole.top()) + "," +
                      std::to_string(whole.left() + whole.width()) + "," +
                      std::to_string(whole.top() + whole.height()));
    }
}

TEST_F(FrameWindow, MaximizedIsRestoredAndStored) {
    ASSERT_TRUE(GT::WriteProfileString("Window", "Position", "10,20,410,320"));
    ASSERT_TRUE(GT::WriteProfileString("Window", "Maximized", "1"));
    ASSERT_TRUE(GT::WriteProfileString("Version", "FileVersion", "1.00"));
    auto frame = Start();
    EXPECT_TRUE(dialogtest::WaitFor([&] { return frame->isMaximized(); }));
    frame->close();
    EXPECT_EQ(GT::GetProfileString("Window", "Maximized", "?"), "1");
    frame.reset();
    // The normal placement, not the maximised one.
    EXPECT_EQ(GT::GetProfileString("Window", "Position", "?"), "10,20,410,320");
}

TEST_F(FrameWindow, ADoubleClickOnTheFormFitsTheFrameAgain) {
    CRecordingView* view = nullptr;
    auto frame = Start(&view);
    const QSize fitted = frame->size();
    frame->resize(700, 500);
    QApplication::processEvents();
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(frame->size(), fitted);

    view->fitsOnDoubleClick = false;
    frame->resize(700, 500);
    QApplication::processEvents();
    QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(frame->size(), QSize(700, 500));
}

}  // namespace
