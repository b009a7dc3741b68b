// The Qt services the application installs: the interface factory that the
// card logic asks for its progress dialog and message boxes, the wait cursor
// as the application's override cursor, and the restoration of what was
// installed before.
#include <QCursor>
#include <QGuiApplication>

#include "card/interface/Factories.h"
#include "qt_support.h"
#include "toolkit/LingerProgress.h"
#include "ui/core/Cursor.h"
#include "ui/core/WaitCursor.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/ProgressBar.h"
#include "ui/qt/QtServices.h"

namespace {

class QtServicesTest : public qttest::CQtTest {};

Qt::CursorShape Overridden() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BitmapCursor;  // "none"
}

TEST_F(QtServicesTest, TheCardLogicGetsTheWindowedObjects) {
    {
        UL::CQtServices services;
        const boost::shared_ptr<GT::IProgress> progress = KD::CreateProgressBar();
        auto* dialog = dynamic_cast<UL::CProgressBarA*>(progress.get());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->GetTitle(), "KD-770MX Quorvix");
        EXPECT_TRUE(dialog->GetTextControl());
        EXPECT_TRUE(dialog->GetProgressControl());
        progress->SetPos(1);
        EXPECT_TRUE(dialog->HasWindow());
        GT::LingerProgressBar(progress.get());  // the lingering progress, at once here
        progress->End();
        EXPECT_TRUE(dynamic_cast<UL::CTextDialog*>(KD::CreateTextDialog().get()));
        EXPECT_TRUE(KD::CreateProfile());
    }
    EXPECT_FALSE(dynamic_cast<UL::CTextDialog*>(KD::CreateTextDialog().get()));
    EXPECT_FALSE(dynamic_cast<UL::CProgressBar*>(KD::CreateProgressBar().get()));
}

TEST_F(QtServicesTest, TheWaitCursorIsTheOverrideCursorWhileItLives) {
    UL::CQtServices services;
    EXPECT_EQ(Overridden(), Qt::BitmapCursor);
    {
        UL::CWaitCursor outer;
        EXPECT_EQ(Overridden(), Qt::WaitCursor);
        {
            UL::CWaitCursor inner;
            EXPECT_EQ(Overridden(), Qt::WaitCursor);
        }
        EXPECT_EQ(Overridden(), Qt::WaitCursor);
        UL::CCursor::GetInstance()->Apply(UL::CURSOR_CROSS);
        EXPECT_EQ(Overridden(), Qt::CrossCursor);
        UL::CCursor::GetInstance()->OnSetCursor(UL::CPoint());  // the top shown again
        EXPECT_EQ(Overridden(), Qt::WaitCursor);
    }
    EXPECT_EQ(Overridden(), Qt::BitmapCursor);
    // Only one override cursor was ever pushed.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtServicesTest, EveryTableEntryHasAStandardShape) {
    EXPECT_EQ(UL::CQtCursorDisplay::ShapeOf(true, UL::SYSTEM_CURSOR_ARROW), Qt::ArrowCursor);
    EXPECT_EQ(UL::CQtCursorDisplay::ShapeOf(true, UL::SYSTEM_CURSOR_WAIT), Qt::WaitCursor);
    EXPECT_EQ(UL::CQtCursorDisplay::ShapeOf(true, UL::SYSTEM_CURSOR_IBEAM), Qt::IBeamCursor);
    EXPECT_EQ(UL::CQtCursorDisplay::ShapeOf(true, UL::SYSTEM_CURSOR_CROSS), Qt::CrossCursor);
    for (int resource = 26629; resource <= 26643; ++resource)
        EXPECT_NE(UL::CQtCursorDisplay::ShapeOf(false, resource), Qt::ArrowCursor) << resource;
    EXPECT_EQ(UL::CQtCursorDisplay::ShapeOf(false, 1), Qt::ArrowCursor);
}

}  // namespace
