// What Qt itself draws follows the program's language: under a Japanese
// locale the standard buttons of the program's boxes and the file dialog's
// own labels are Japanese, under any other English. The program's own
// templates stay English.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "ui/core/Resources.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

struct CRow {
    const char* name;
    const char* lang;
    const char* cancel;    // the question box's Cancel button
    const char* fileName;  // the file dialog's name label
    const char* lookIn;    // the file dialog's folder label
    const char* caption;   // the file dialog's caption before its folder
};

const CRow kRows[] = {
    {"Japanese", "ja_JP.UTF-8", "キャンセル", "ファイル名(&N):", "アドレス:", "開く"},
    {"English", "en_US.UTF-8", "Cancel", "File &name:", "Look in:", "Open"},
};

void PrintTo(const CRow& row, std::ostream* out) {
    *out << row.name;
}

class QtLanguage : public ::testing::TestWithParam<CRow> {};

TEST_P(QtLanguage, StandardButtonsAndTheFileDialogSpeakTheProgramsLanguage) {
    const CRow& row = GetParam();
    apptest::CEnvironment env;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        unsetenv(name);
    setenv("LANG", row.lang, 1);
    const std::string card = env.MakeFolder("card");
    ASSERT_TRUE(apptest::MakeCard(card));
    ASSERT_TRUE(apptest::PutPad(card, 0, 0));
    env.SetExtraDrives({card});
    env.WriteIni("[Preference]\nVolumeName=" + card + "\nBankId=0\n");

    QString cancel, fileName, lookIn, caption, okButton;
    apptest::CBoxWatcher boxes;
    boxes.onBox = [&](QMessageBox* box) {
        if (QAbstractButton* button = box->button(QMessageBox::Cancel))
            cancel = button->text();
    };
    // Importing into pad 1, which holds a sample: the question, then the file
    // dialog.
    boxes.Answer(QMessageBox::Ok);
    apptest::WhenModalShown([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            dialog = modal->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        fileName = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
        lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
        caption = dialog->windowTitle();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    {
        apptest::CRunningApplication app;
        ASSERT_TRUE(app.IsStarted());
        CMainView& view = *app.Get().GetMainFrame()->GetView();
        KD::APad* pad = view.GetPadMatrix()->GetMatrix().GetPad(0);
        QTest::mouseClick(view.GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(pad->GetX() + 5, pad->GetY() + 5));
        QTest::mouseClick(view.GetImportButton(), Qt::LeftButton);
        // The form's own buttons are the template's.
        EXPECT_EQ(view.GetImportButton()->text(), QStringLiteral("&Import"));
        ASSERT_TRUE(app.Close());
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(cancel, QString::fromUtf8(row.cancel));
    EXPECT_EQ(fileName, QString::fromUtf8(row.fileName));
    EXPECT_EQ(lookIn, QString::fromUtf8(row.lookIn));
    EXPECT_TRUE(caption.startsWith(QString::fromUtf8(row.caption) + " - "))
        << caption.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, QtLanguage, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
