// What the settings file holds after a normal exit, and that the next start
// comes back to the same drive and bank.
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "ui/core/Resources.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

// Arms the answer before the dialog exists: callers register the path here and then start the
// command whose modal dialog runs the callback. The path is captured by value because the callback
// outlives this call.
void AnswerFileDialog(const std::string& path) {
    apptest::WhenModalShown([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The shown modal widget may be the dialog itself or a window that holds it.
        if (!dialog)
            dialog = modal->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        // Queued, so the dialog is accepted from the event loop after this callback has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// Qt emits activated for a user's choice, not for setCurrentIndex, so the signal is sent by hand
// to stand for the user.
void Choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

TEST(Settings, AfterANormalExitTheFileHoldsEveryEntryAndTheNextStartRestoresDriveAndBank) {
    apptest::CEnvironment env;
    const std::string card = env.MakeFolder("card");
    const std::string source = env.MakeFolder("kd770");
    const std::string music = env.MakeFolder("music");
    ASSERT_TRUE(apptest::MakeCard(card));
    ASSERT_TRUE(apptest::MakeFirstGenerationCard(source, {0}));
    apptest::WriteWav(music + "/loop.wav", 44100);
    env.SetExtraDrives({card});

    {
        // Declared before the application, so it is in place during start-up and is destroyed
        // after the application.
        apptest::CBoxWatcher boxes;
        apptest::CRunningApplication app;
        ASSERT_TRUE(app.IsStarted());
        CMainView& view = *app.Get().GetMainFrame()->GetView();
        Choose(view.GetDriveList(), view.GetDriveList()->findData(QString::fromStdString(card)));

        // Convert All, then an import into bank E.
        boxes.onBox = [&](QMessageBox*) {
            // Registered while the question is up, before Ok lets the command go on to its folder
            // dialog.
            AnswerFileDialog(source);
        };
        boxes.Answer(QMessageBox::Ok);
        app.Get().GetMainFrame()->GetAction(UL::ID_FILE_CONVERT_ALL)->trigger();
        // Otherwise a later box would register the source folder as a dialog answer again.
        boxes.onBox = nullptr;
        Choose(view.GetBankList(), 4);
        KD::APad* pad = view.GetPadMatrix()->GetMatrix().GetPad(2);
        // The click lands 3 pixels inside the pad and selects it as the target of the import.
        QTest::mouseClick(view.GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(pad->GetX() + 3, pad->GetY() + 3));
        AnswerFileDialog(music + "/loop.wav");
        QTest::mouseClick(view.GetImportButton(), Qt::LeftButton);
        ASSERT_TRUE(pad->IsLit());
        // The file is read below only after this close, since some entries are checked as they
        // stand after an exit.
        ASSERT_TRUE(app.Close());
    }

    // The list keeps a key that was written twice, which the map would hide; the counts below rely
    // on it.
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    for (const auto& entry : apptest::ReadIni(env.IniPath())) {
        keys.push_back(entry.first);
        values[entry.first] = entry.second;
    }
    for (const char* key :
         {"Preference/VolumeName", "Preference/BankId", "Preference/RingBufferTime",
          "Preference/DeviceBufferTime", "Preference/Kd770DirectoryPathName",
          "Preference/Directory", "Preference/File", "Preference/Filter", "Window/Position",
          "Window/Maximized", "Version/FileVersion"}) {
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;
    }
    // A missing key reads as an empty string here, so its comparison fails.
    EXPECT_EQ(values["Preference/VolumeName"], card);
    EXPECT_EQ(values["Preference/BankId"], "4");
    // Values are compared as text, so the fifteen decimals are part of what is checked.
    EXPECT_EQ(values["Preference/RingBufferTime"], "0.180000000000000");
    EXPECT_EQ(values["Preference/DeviceBufferTime"], "0.060000000000000");
    EXPECT_EQ(values["Preference/Kd770DirectoryPathName"], source);
    // The import's path is stored in two parts: the folder under Directory and loop.wav under
    // File.
    EXPECT_EQ(values["Preference/Directory"], music);
    EXPECT_EQ(values["Preference/File"], "loop.wav");
    EXPECT_EQ(values["Preference/Filter"], "1");
    EXPECT_EQ(values["Window/Maximized"], "0");
    EXPECT_EQ(values["Version/FileVersion"], "1.00");
    // This key must be absent from the file.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Preference/LoadsBufferTime"), 0);
    // The frame has no tool or status bars: its bar state is their count and
    // the screen's size.
    const std::vector<std::string> sections = apptest::IniSections(env.IniPath());
    EXPECT_EQ(std::count(sections.begin(), sections.end(), "ControlBar"), 1);
    EXPECT_EQ(values["ControlBar/Bars"], "0");
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(values["ControlBar/ScreenCX"], std::to_string(screen.width()));
    EXPECT_EQ(values["ControlBar/ScreenCY"], std::to_string(screen.height()));

    // The next start: its lock lies elsewhere, as this process still holds
    // the first one's until it ends.
    const std::string elsewhere = env.MakeFolder("tmp2");
    setenv("TMPDIR", elsewhere.c_str(), 1);
    apptest::CRunningApplication next;
    ASSERT_TRUE(next.IsStarted());
    CMainView& view = *next.Get().GetMainFrame()->GetView();
    // The list shows bank E where the model holds index 4, the value stored as BankId.
    EXPECT_EQ(view.GetDriveList()->currentText(), QString::fromStdString(card));
    EXPECT_EQ(view.GetBankList()->currentText(), QStringLiteral("E"));
    EXPECT_TRUE(view.GetPadMatrix()->GetMatrix().GetPad(2)->IsLit());
    EXPECT_EQ(next.Get().GetDomain()->GetModel()->bankId, 4);
}

}  // namespace
