// The About box: caption, texts from the version block, the program's icon,
// and the build number while the keyboard seam reports Control held.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "qt_support.h"
#include "toolkit/Version.h"
#include "ui/core/AboutText.h"
#include "ui/core/DialogTemplates.h"
#include "ui/core/KeyboardState.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/Icons.h"

namespace {

// Stands in for the real keyboard, so the test decides whether Control counts as held and does not
// depend on the keys of the machine it runs on.
class CKeyboard : public UL::IKeyboardState {
public:
    bool IsShiftDown() const override { return false; }
    bool IsControlDown() const override { return control; }
    bool IsAltDown() const override { return false; }
    bool control = false;
};

class AboutTest : public qttest::CQtTest {
protected:
    void SetUp() override {
        CQtTest::SetUp();
        // The fixture owns the keyboard, so the previous one is kept and put back in TearDown
        // before the fixture is destroyed.
        previous = UL::InstallKeyboardState(&keyboard);
    }
    void TearDown() override { UL::InstallKeyboardState(previous); }

    // Finds a label by the object name "item" plus its control id. A missing label gives
    // "<missing>", which cannot be mistaken for a label whose text is empty.
    QString Text(const UL::CAboutDialog& dialog, int id) {
        const auto* label =
            dialog.findChild<QLabel*>(QStringLiteral("item%1").arg(id), Qt::FindDirectChildrenOnly);
        return label ? label->text() : QStringLiteral("<missing>");
    }

    CKeyboard keyboard;
    UL::IKeyboardState* previous = nullptr;
};

TEST_F(AboutTest, ShowsTheVersionBlock) {
    // The dialog is built anew in each pass, after the Control state is set, so both forms of the
    // version text are checked from a fresh start.
    for (bool control : {false, true}) {
        keyboard.control = control;
        UL::CAboutDialogA dialog(128, UL::DIALOG_ABOUT, -1, UL::ID_ABOUT_DESCRIPTION,
                                 UL::ID_ABOUT_VERSION, UL::ID_ABOUT_LEGAL);
        dialog.show();
        ASSERT_TRUE(qttest::WaitForExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "About KD-770MX QUORVIX");
        EXPECT_EQ(Text(dialog, UL::ID_ABOUT_DESCRIPTION), "KD-770MX QUORVIX");
        // The build number is the product version's four numbers, as scanned.
        const std::string expected = UL::FormatAboutVersion(
            "1.00", GT::GetApplicationVersionString("ProductVersion"), control);
        EXPECT_EQ(Text(dialog, UL::ID_ABOUT_VERSION).toStdString(), expected);
        // The literals pin the text itself; the comparison above only shows that the dialog and
        // the formatter agree.
        EXPECT_EQ(Text(dialog, UL::ID_ABOUT_VERSION),
                  control ? "Version 1.00 (1003)" : "Version 1.00");
        EXPECT_EQ(Text(dialog, UL::ID_ABOUT_LEGAL).toStdString(),
                  GT::GetApplicationVersionString("LegalCopyright"));
        // Without this check, two empty strings would satisfy the comparison above.
        EXPECT_FALSE(Text(dialog, UL::ID_ABOUT_LEGAL).isEmpty());

        const QImage icon = UL::LoadIconImage(128);
        ASSERT_FALSE(icon.isNull());
        // QImage comparison fails on differing formats, so both sides are converted to RGB32,
        // which also leaves alpha out. The 48 by 48 picture is scaled to the 32 by 32 the dialog
        // shows.
        EXPECT_EQ(dialog.GetIconImage().convertToFormat(QImage::Format_RGB32),
                  icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32));

        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("item1"));
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->isDefault());
        // The click runs the button's real connection, so hiding and the Accepted result are
        // tested together.
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(AboutTest, TheIconIsTheProgramsOwnPicture) {
    const QImage icon = UL::LoadIconImage(128);
    EXPECT_EQ(icon.size(), QSize(48, 48));
    // An id without a picture gives a null image instead of a substitute.
    EXPECT_TRUE(UL::LoadIconImage(129).isNull());
    EXPECT_FALSE(UL::LoadIcon(128).isNull());
}

}  // namespace
