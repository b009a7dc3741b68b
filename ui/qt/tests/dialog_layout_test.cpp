// Dialog templates laid out as widgets: base units, the font that fits them,
// dialog units to pixels, and the controls of the progress and About
// templates.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "qt_support.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/DialogTemplates.h"

namespace {

class DialogLayoutTest : public qttest::CQtTest {};

TEST_F(DialogLayoutTest, BaseUnitsAndTheFontThatFitsThem) {
    // Base units are the pixels that a template's dialog units are scaled by: 6 by 13 at 8 points
    // and 7 by 15 at 9 points.
    EXPECT_EQ(platform::DialogBaseUnits(8).x, 6);
    EXPECT_EQ(platform::DialogBaseUnits(8).y, 13);
    EXPECT_EQ(platform::DialogBaseUnits(9).x, 7);
    EXPECT_EQ(platform::DialogBaseUnits(9).y, 15);
    for (int points : {8, 9}) {
        const platform::CBaseUnits target = platform::DialogBaseUnits(points);
        const platform::CBaseUnits measured =
            platform::MeasureBaseUnits(platform::DialogFont(points));
        // The font may be smaller than the base units but not larger, or texts could outgrow the
        // controls sized from those units.
        EXPECT_LE(measured.x, target.x) << points;
        EXPECT_LE(measured.y, target.y) << points;
        EXPECT_GE(measured.y, target.y - 4) << points;  // not needlessly small
    }
}

TEST_F(DialogLayoutTest, DialogUnitsToPixels) {
    const platform::CBaseUnits form = platform::DialogBaseUnits(8);
    // The main form and where its matrix must end (the lower buttons' top).
    EXPECT_EQ(platform::DialogUnitsToPixelsX(193, form), 290);
    // Vertical units are eighths of the base height: 179 * 13 / 8 = 290.875, rounded to 291.
    // Horizontal ones are quarters of the base width, so 193 * 6 / 4 = 289.5 becomes 290.
    EXPECT_EQ(platform::DialogUnitsToPixelsY(179, form), 291);
    EXPECT_EQ(platform::DialogUnitsToPixelsY(140, form), 228);
    // The edges are rounded, not the size. The top is 140 * 13 / 8 = 227.5, so 228, and the bottom
    // is 154 * 13 / 8 = 250.25, so 250, which leaves a height of 22; rounding 14 * 13 / 8 = 22.75
    // by itself would give 23.
    EXPECT_EQ(platform::DialogUnitsToPixels(7, 140, 50, 14, form), QRect(11, 228, 75, 22));
    // Negative units keep their sign: -2 * 6 / 4 = -3.
    EXPECT_EQ(platform::DialogUnitsToPixelsX(-2, form), -3);
}

TEST_F(DialogLayoutTest, TheProgressTemplate) {
    const UL::CDialogTemplateData* data = UL::FindDialogTemplate(UL::DIALOG_PROGRESS);
    ASSERT_TRUE(data);
    QWidget dialog;
    const platform::CDialogLayout layout = platform::LayOutDialog(*data, &dialog);
    // A width of 7 shows that this template uses the 9 point units, not the 8 point ones of the
    // main form.
    EXPECT_EQ(layout.GetBaseUnits().x, 7);
    EXPECT_EQ(dialog.size(), QSize(292, 101));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed
    ASSERT_EQ(layout.GetControls().size(), 3u);

    // The cast gives null both for a missing control and for one of another widget type, so the
    // assertion covers both.
    auto* text = dynamic_cast<QLabel*>(layout.Find(UL::ID_PROGRESS_TEXT));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->geometry(), QRect(18, 15, 255, 15));
    EXPECT_EQ(text->text(), "Text");
    // The object name carries the control id, which lets other tests find the widget with
    // findChild.
    EXPECT_EQ(text->objectName(), "item55340");
    auto* bar = dynamic_cast<QProgressBar*>(layout.Find(UL::ID_PROGRESS_BAR));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->geometry(), QRect(18, 38, 255, 18));
    EXPECT_FALSE(bar->isTextVisible());
    auto* cancel = dynamic_cast<QPushButton*>(layout.Find(UL::ID_CANCEL));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(cancel->geometry(), QRect(107, 64, 79, 28));
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_FALSE(cancel->autoDefault());  // Enter never presses it
    // An id the template does not contain gives null, which the progress dialog relies on for its
    // optional controls.
    EXPECT_EQ(layout.Find(12345), nullptr);
}

TEST_F(DialogLayoutTest, TheAboutTemplate) {
    const UL::CDialogTemplateData* data = UL::FindDialogTemplate(UL::DIALOG_ABOUT);
    ASSERT_TRUE(data);
    QWidget dialog;
    const platform::CDialogLayout layout = platform::LayOutDialog(*data, &dialog);
    EXPECT_EQ(dialog.size(), QSize(340, 92));
    std::vector<int> ids;
    for (const auto& control : layout.GetControls())
        ids.push_back(control.first);
    // The comparison includes the order of the controls as well as their ids; -1 is an ordinary id
    // here and can be looked up like the others.
    EXPECT_EQ(ids, (std::vector<int>{-1, 32825, 32826, 32866, 1}));
    EXPECT_TRUE(dynamic_cast<QLabel*>(layout.Find(-1)));
    auto* ok = dynamic_cast<QPushButton*>(layout.Find(UL::ID_OK));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dynamic_cast<QLabel*>(layout.Find(UL::ID_ABOUT_LEGAL))->text(), "LegalCopyright");
    EXPECT_EQ(UL::FindDialogTemplate(4321), nullptr);
}

}  // namespace
