// The main window on the offscreen platform, driven as a user would, with a
// card folder of the test's own offered through KD_EXTRA_DRIVES: what it
// shows, Import, Delete and Convert All through the real controller, and its
// fixed size.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <map>

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/core/Resources.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/Icons.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

namespace fs = std::filesystem;
using apptest::CEnvironment;
using apptest::CRunningApplication;

// Chooses the file in the file dialog (the wave-file open dialog or the
// folder dialog) and accepts it.
void AnswerFileDialog(const std::string& path) {
    // The path is copied into the script because the script runs after this function has returned.
    // Call this before the step that opens the dialog: that step does not return while the dialog
    // is modal.
    apptest::WhenModalShown([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The modal window may be the file dialog itself or a window that holds one as a child, so
        // both are tried.
        if (!dialog)
            dialog = modal->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        dialog->selectFile(QString::fromStdString(path));
        // The accept is queued, so it runs from the event loop once this script has returned and
        // not in the middle of it. Calling the slot by name also reaches it where the class keeps
        // it protected.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// Answers the question box with OK (the program's questions are OK/Cancel).
void AnswerOk() {
    // Return presses the default button, so this answers OK only as long as OK is the default of
    // the box.
    apptest::WhenModalShown([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
}

std::uint64_t FileSize(const std::string& path) {
    // With an error code the call does not throw. On failure it returns the largest value of its
    // type, which is turned into 0, so a missing file reads as an empty one.
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Each test makes its own application as a local of the test body. SetUp has therefore prepared
// the card and the drive list before any start, a test can still write settings first, and the
// application is gone before the environment is destroyed.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::App();
        card = env.MakeFolder("card");
        ASSERT_TRUE(apptest::MakeCard(card));
        env.SetExtraDrives({card});
    }

    // Chooses the card folder in the drive list as a user does.
    void ChooseCard(CMainView& view) {
        QComboBox* drives = view.GetDriveList();
        const int index = drives->findData(QString::fromStdString(card));
        ASSERT_GE(index, 0);
        drives->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, and setCurrentIndex does not
        // count as one, so the signal is sent by hand.
        emit drives->activated(index);
    }

    // The live model of the running application, valid no longer than the application. What was
    // written to the card is checked separately, by loading it again with LoadModel.
    KD::CModel& Model(CRunningApplication& app) { return *app.Get().GetDomain()->GetModel(); }

    CEnvironment env;
    std::string card;
};

TEST_F(MainWindow, ShowsTheTitleTheCardFolderAndTheBanksInAFixedSizeWindow) {
    CRunningApplication app;
    ASSERT_TRUE(app.IsStarted());
    CMainFrame* frame = app.Get().GetMainFrame();
    CMainView* view = frame->GetView();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("KD-770MX QUORVIX"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);

    QComboBox* drives = view->GetDriveList();
    EXPECT_GE(drives->findText(QString::fromStdString(card)), 0);
    ChooseCard(*view);
    QComboBox* banks = view->GetBankList();
    ASSERT_EQ(banks->count(), 10);
    QStringList names;
    for (int i = 0; i < banks->count(); ++i)
        names << banks->itemText(i);
    // Joining the names checks their order as well as their letters: index 0 is A and index 9 is
    // J.
    EXPECT_EQ(names.join(QString()), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(banks->currentIndex(), 0);
    EXPECT_TRUE(banks->isEnabled());
}

TEST_F(MainWindow, Icon128IsOnTheWindowAndInTheAboutBox) {
    CRunningApplication app;
    CMainFrame* frame = app.Get().GetMainFrame();
    const QImage icon = UL::LoadIconImage(UL::ICON_APPLICATION);
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(frame->windowIcon().isNull());
    // The pixmap is asked for at the image's own size so that no scaling alters it, and both sides
    // are brought to one format because images of different formats do not compare equal.
    EXPECT_EQ(
        frame->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
        icon.convertToFormat(QImage::Format_ARGB32));
    QString caption;
    QImage shown;
    // The script must be set before the action is triggered, since the box is modal. It closes the
    // box itself, and by the time trigger() returns it has filled the two locals it holds by
    // reference.
    apptest::WhenModalShown([&](QWidget* modal) {
        auto* about = dynamic_cast<UL::CAboutDialog*>(modal);
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        shown = about->GetIconImage();
        about->accept();
    });
    frame->GetAction(UL::ID_APP_ABOUT)->trigger();
    EXPECT_EQ(caption, QStringLiteral("About KD-770MX QUORVIX"));
    EXPECT_FALSE(shown.isNull());
}

TEST_F(MainWindow, TheLabelsNameTheirListsAndTheirMnemonicsMoveTheFocus) {
    CRunningApplication app;
    CMainFrame* frame = app.Get().GetMainFrame();
    CMainView* view = frame->GetView();
    ChooseCard(*view);
    std::map<QString, QWidget*> buddies;
    // The texts are taken with their '&'. A label that is not found gives a null buddy in the
    // lookups below, so the check fails instead of crashing.
    for (QLabel* label : view->findChildren<QLabel*>())
        buddies[label->text()] = label->buddy();
    EXPECT_EQ(buddies[QStringLiteral("KD-770MX Card &Drive:")], view->GetDriveList());
    EXPECT_EQ(buddies[QStringLiteral("KD-770MX &Bank Select:")], view->GetBankList());
    EXPECT_EQ(view->GetImportButton()->text(), QStringLiteral("&Import"));
    EXPECT_EQ(view->GetDeleteButton()->text(), QStringLiteral("De&lete"));
    EXPECT_EQ(view->GetExitButton()->text(), QStringLiteral("E&xit"));

    QApplication::setActiveWindow(frame);
    // Qt gives mnemonics only to the active window, so the keys must wait for the activation.
    // Alt+B and Alt+D belong to labels, which pass the focus to their buddies.
    ASSERT_TRUE(apptest::WaitFor([frame] { return frame->isActiveWindow(); }));
    QTest::keyClick(frame, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->GetBankList());
    QTest::keyClick(frame, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->GetDriveList());
}

TEST_F(MainWindow, ClientAreaIsForm130InDialogUnitsPlusTheMenuBar) {
    CRunningApplication app;
    CMainFrame* frame = app.Get().GetMainFrame();
    const platform::CBaseUnits base = platform::DialogBaseUnits(8);
    const QSize form(platform::DialogUnitsToPixelsX(193, base),
                     platform::DialogUnitsToPixelsY(179, base));
    EXPECT_EQ(frame->GetView()->size(), form);
    EXPECT_EQ(frame->size(), QSize(form.width(), form.height() + frame->menuBar()->height()));
    // A resize request changes nothing.
    frame->resize(frame->width() + 50, frame->height() + 50);
    EXPECT_EQ(frame->size(), QSize(form.width(), form.height() + frame->menuBar()->height()));
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
}

// An inverted rectangle of the extreme ints restored a window of a pixel's
// width and the menu bar's height, stored again at every exit.
TEST_F(MainWindow, AStoredRectangleOfExtremeIntsGivesTheFormsSizeOnTheScreen) {
    // The settings must be written before the application starts. Right minus left is -2147483648
    // - 2147483647 = -4294967295 here, which does not fit an int and would wrap to 1 in 32 bits.
    env.WriteIni(
        "[Window]\nPosition=2147483647,2147483647,-2147483648,-2147483648\n"
        "[Version]\nFileVersion=1.00\n");
    CRunningApplication app;
    ASSERT_TRUE(app.IsStarted());
    CMainFrame* frame = app.Get().GetMainFrame();
    EXPECT_EQ(frame->GetView()->size(), frame->GetView()->GetFormSize());
    EXPECT_EQ(frame->size(),
              frame->GetView()->GetFormSize() + QSize(0, frame->menuBar()->height()));
    const QRect screen = frame->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame->frameGeometry()));
    // It stands where the rectangle does: at the screen's bottom right.
    EXPECT_EQ(frame->frameGeometry().bottomRight(), screen.bottomRight());
}

TEST_F(MainWindow, ImportPutsTheFileOnTheCardAndLightsThePadThenDeleteRemovesIt) {
    CRunningApplication app;
    CMainView* view = app.Get().GetMainFrame()->GetView();
    ChooseCard(*view);
    const std::string wave = env.Root() + "/one-second.wav";
    apptest::WriteWav(wave, 44100);

    UL::CPadMatrixWidget* pads = view->GetPadMatrix();
    // The click lands five pixels inside the pad's corner. Import needs a selected pad, so this
    // comes before the button is used.
    QTest::mouseClick(
        pads, Qt::LeftButton, Qt::NoModifier,
        QPoint(pads->GetMatrix().GetPad(0)->GetX() + 5, pads->GetMatrix().GetPad(0)->GetY() + 5));
    ASSERT_EQ(Model(app).padId, 0);
    ASSERT_TRUE(view->GetImportButton()->isEnabled());

    AnswerFileDialog(wave);
    QTest::mouseClick(view->GetImportButton(), Qt::LeftButton);

    // Bank index 0 gives the letter A, and pad index 0 gives the number 1, padded to seven digits.
    const std::string padFile = card + "/TARVIK/KD-770MX/SMPL/A0000001.WAV";
    // At two bytes a frame the 44100 frames take 88200 bytes, which leaves 512 for the rest of the
    // file.
    EXPECT_EQ(FileSize(padFile), 88712u);
    // The card is read afresh, so these checks see what was saved and not what the running program
    // holds in memory.
    const boost::shared_ptr<KD::CModel> onCard =
        KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    ASSERT_TRUE(onCard);
    EXPECT_EQ(onCard->records[0].endFrame, 44100);
    EXPECT_EQ(onCard->records[0].fileType, 2);

    // Pad 0 sits at the top left and now shows lit and selected.
    KD::APad* first = pads->GetMatrix().GetPad(0);
    EXPECT_TRUE(first->IsLit());
    // Pad 4 lies straight below pad 0 and pad 1 to its right, so the pads run in rows of four.
    EXPECT_EQ(first->GetX(), pads->GetMatrix().GetPad(4)->GetX());
    EXPECT_LT(first->GetX(), pads->GetMatrix().GetPad(1)->GetX());
    EXPECT_LT(first->GetY(), pads->GetMatrix().GetPad(4)->GetY());
    const QImage shown = pads->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Frame 48 is pad 0 in the fourth group of sixteen frames. Only that pad's part of the grabbed
    // widget is compared with it.
    const QImage expected = apptest::PadFrame(3 * 16 + 0).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(first->GetX(), first->GetY(), expected.width(), expected.height()),
              expected);
    EXPECT_TRUE(view->GetDeleteButton()->isEnabled());

    AnswerOk();
    QTest::mouseClick(view->GetDeleteButton(), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(padFile));
    EXPECT_FALSE(first->IsLit());
    EXPECT_FALSE(view->GetDeleteButton()->isEnabled());
    const boost::shared_ptr<KD::CModel> after =
        KD::LoadModel(KD::CTargetDescriptor(KD::kCardKd770mx), card);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->records[0].endFrame, 0);
}

TEST_F(MainWindow, ConvertAllIsDisabledWithoutACardAndConvertsAFirstGenerationCard) {
    const std::string source = env.MakeFolder("kd770");
    ASSERT_TRUE(apptest::MakeFirstGenerationCard(source, {0, 5}));
    CRunningApplication app;
    CMainFrame* frame = app.Get().GetMainFrame();
    CMainView* view = frame->GetView();
    QAction* convertAll = frame->GetAction(UL::ID_FILE_CONVERT_ALL);
    ASSERT_NE(convertAll, nullptr);

    // The File menu refreshes the command before it shows.
    QMenu* file = frame->menuBar()->actions().front()->menu();
    // Emitting the signal runs the refresh without opening the menu, which would wait for input.
    // No card has been chosen yet, so the command must come out disabled.
    emit file->aboutToShow();
    EXPECT_FALSE(convertAll->isEnabled());

    ChooseCard(*view);
    emit file->aboutToShow();
    EXPECT_TRUE(convertAll->isEnabled());

    // Two modal windows follow each other. The folder dialog's answer is set from within the
    // question's script, so that it does not meet the question itself, and before Return, which
    // lets the program go on to the folder dialog.
    apptest::WhenModalShown([source](QWidget* question) {
        AnswerFileDialog(source);
        QTest::keyClick(question, Qt::Key_Return);
    });
    convertAll->trigger();

    const std::string samples = card + "/TARVIK/KD-770MX/SMPL/";
    // Pads 1 and 6 of bank A land on pads 1 and 6 of bank C.
    EXPECT_TRUE(fs::exists(samples + "C0000001.AIF"));
    // Pad index 5 becomes file number 6, and bank index 2 is the letter C.
    EXPECT_TRUE(fs::exists(samples + "C0000006.AIF"));
    EXPECT_EQ(Model(app).bankId, 2);
    EXPECT_EQ(view->GetBankList()->currentText(), QStringLiteral("C"));
    EXPECT_TRUE(view->GetPadMatrix()->GetMatrix().GetPad(0)->IsLit());
    EXPECT_TRUE(view->GetPadMatrix()->GetMatrix().GetPad(5)->IsLit());
    // Pad index 1 was not among the source's pads {0, 5}, so it must stay unlit.
    EXPECT_FALSE(view->GetPadMatrix()->GetMatrix().GetPad(1)->IsLit());
}

}  // namespace
