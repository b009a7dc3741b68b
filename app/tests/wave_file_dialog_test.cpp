// The wave-file open dialog on the offscreen platform: the panel's values for
// the selected file, the free space of the card, what clears the panel, the
// Play button's state, the caption and the remembered settings. Playback
// itself, in real time, is in wave_dialog_paced.cc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <boost/make_shared.hpp>
#include <map>
#include <string>

#include "app/WaveFileDialog.h"
#include "app/tests/wave_fixtures.h"
#include "card/files/Model.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/playback/Player.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Profile.h"
#include "toolkit/Seams.h"
#include "ui/core/DialogTemplatesMain.h"
#include "ui/core/GroupedNumber.h"
#include "ui/qt/tests/file_dialog_support.h"

namespace {

using dialogtest::CScratch;

// The card's file system reports this much free space.
struct CFixedFreeSpace : GT::CPosixSystemCalls {
    int StatVfs(const std::string& path, struct statvfs* result) override {
        if (fail) {
            errno = EIO;
            return -1;
        }
        const int status = GT::CPosixSystemCalls::StatVfs(path, result);
        result->f_bavail = 300000;
        result->f_frsize = 4096;
        return status;
    }
    bool fail = false;
};

// What the panel shows, by control id.
struct CPanel {
    std::map<int, std::string> values;
    std::string play;
    bool playEnabled = false;
};

class WaveFileDialog : public testing::Test {
protected:
    WaveFileDialog() : model(2), player(boost::shared_ptr<SL::IAudioDeviceFacade>()) {
        dialogtest::App();
        model.volumeName = scratch.Root() + "/card";
        std::filesystem::create_directories(model.volumeName);
        controller = boost::make_shared<KD::CControllerKd770mx>(&model, &player, nullptr);
        wavetest::WriteWav(scratch.File("mono8.wav"), 1, 8, 22050, 22050);
        wavetest::WriteWav(scratch.File("three.wav"), 3, 16, 44100, 4410);
        wavetest::WriteWav(scratch.File("zero-rate.wav"), 1, 16, 0, 100);
        wavetest::WriteAiff(scratch.File("tone.aif"), 4410);
        scratch.Touch("notes.txt", "just text\n");
        scratch.Touch("A0000001.WAV", "not really a wave");
        mkfifo(scratch.File("pipe.wav").c_str(), 0600);
        std::filesystem::create_directory(scratch.File("sub"));
    }

    static CPanel Read(CWaveFileOpenDialog& dialog) {
        CPanel panel;
        for (int id : {UL::ID_WAVE_FORMAT, UL::ID_WAVE_BITS, UL::ID_WAVE_RATE, UL::ID_WAVE_CHANNELS,
                       UL::ID_WAVE_CONVERT_SIZE, UL::ID_WAVE_FREE_SPACE}) {
            auto* label = dynamic_cast<QLabel*>(dialog.GetPanelControl(id));
            panel.values[id] = label ? label->text().toStdString() : "<missing>";
        }
        if (auto* play = dynamic_cast<QPushButton*>(dialog.GetPanelControl(UL::ID_WAVE_PLAY))) {
            panel.play = play->text().toStdString();
            panel.playEnabled = play->isEnabled();
        }
        return panel;
    }

    std::string Estimate(const std::string& name) {
        const KD::CLoadedWave loaded = KD::LoadWaveFile(scratch.File(name));
        return UL::FormatGroupedNumber(
            controller->EstimateImportSize(*loaded.wave, loaded.fileFormat));
    }

    CScratch scratch;
    CFixedFreeSpace space;
    KD::CModel model;
    KD::CPlayer player;  // no audio: nothing here plays
    boost::shared_ptr<KD::CControllerKd770mx> controller;
};

TEST_F(WaveFileDialog, ThePanelShowsTheSelectedFileAndTheCardsFreeSpace) {
    // Only the folder is stored: the filter is the first run's.
    ASSERT_TRUE(GT::WriteProfileString("Preference", "Directory", scratch.Files()));
    GT::CScopedSystemCalls use(space);
    CWaveFileOpenDialog dialog(controller.get(), &player);
    std::map<std::string, CPanel> seen;
    CPanel atStart;
    QString caption, filter;
    std::map<int, std::string> labels;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        caption = shown->windowTitle();
        filter = dialogtest::CurrentFilter(shown);
        atStart = Read(dialog);
        for (int id : {UL::ID_WAVE_FORMAT_LABEL, UL::ID_WAVE_BITS_LABEL, UL::ID_WAVE_RATE_LABEL,
                       UL::ID_WAVE_CHANNELS_LABEL, UL::ID_WAVE_CONVERT_SIZE_LABEL,
                       UL::ID_WAVE_FREE_SPACE_LABEL})
            labels[id] = dynamic_cast<QLabel*>(dialog.GetPanelControl(id))->text().toStdString();
        // Under the dialog's own controls: the labels start under its "File
        // name" label, the values and the Play button end under the right edge
        // of its file-type box.
        QWidget* panelWidget = dialog.GetPanel();
        auto inDialog = [&](const QWidget* w) {
            return QRect(w->mapTo(shown, QPoint(0, 0)), w->size());
        };
        const QRect nameLabel = inDialog(shown->findChild<QWidget*>("fileNameLabel"));
        const QRect types = inDialog(shown->findChild<QWidget*>("fileTypeCombo"));
        EXPECT_GE(inDialog(panelWidget).top(), types.bottom());
        EXPECT_EQ(inDialog(dialog.GetPanelControl(UL::ID_WAVE_FORMAT_LABEL)).left(),
                  nameLabel.left());
        EXPECT_EQ(inDialog(dialog.GetPanelControl(UL::ID_WAVE_FREE_SPACE)).right(), types.right());
        EXPECT_EQ(inDialog(dialog.GetPanelControl(UL::ID_WAVE_PLAY)).right(), types.right());
        EXPECT_EQ(dialog.GetPanelControl(UL::ID_WAVE_PLAY)->size(),
                  dialogtest::DialogButton(shown, QDialogButtonBox::Cancel)->size());
        dialogtest::ChooseFilter(shown, 2);
        // Each file in turn; between two files, the one that fills the panel.
        for (const char* name : {"mono8.wav", "notes.txt", "tone.aif", "three.wav", "zero-rate.wav",
                                 "mono8.wav", "sub", "A0000001.WAV"}) {
            ASSERT_TRUE(dialogtest::ClickItem(shown, name)) << name;
            seen[name] = Read(dialog);
            ASSERT_TRUE(dialogtest::ClickItem(shown, "mono8.wav"));
        }
        // The dialog lists no FIFO; were one reported as selected, opening it
        // would block the window for ever.
        EXPECT_FALSE(dialogtest::ListedNames(shown).contains("pipe.wav"));
        emit shown->currentChanged(QString::fromStdString(scratch.File("pipe.wav")));
        seen["pipe.wav"] = Read(dialog);
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog.DoModal(), UL::DIALOG_RESULT_CANCEL);

    EXPECT_EQ(filter, "Windows RIFF Wave Files (*.wav)");
    EXPECT_EQ(caption.toStdString(), "Open - " + scratch.Files() + "/");
    const std::string free = "1,228,800,000";  // 300000 blocks of 4096 bytes
    EXPECT_EQ(atStart.values[UL::ID_WAVE_FREE_SPACE], free);
    EXPECT_EQ(atStart.values[UL::ID_WAVE_FORMAT], "");
    EXPECT_FALSE(atStart.playEnabled);
    EXPECT_EQ(atStart.play, "Play");

    // The labels are the template's texts.
    const UL::CDialogTemplateData* panel = UL::FindDialogTemplate(UL::DIALOG_WAVE_PANEL);
    for (const auto& label : labels)
        EXPECT_EQ(label.second, UL::FindDialogItem(*panel, label.first)->text);

    const CPanel& mono = seen["mono8.wav"];
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_FORMAT), "Windows RIFF Wave");
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_BITS), "8");
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_RATE), "22050");
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_CHANNELS), "1");
    // One second at 22 050 Hz becomes 44 100 16-bit frames and the header.
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_CONVERT_SIZE), "88,712");
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_CONVERT_SIZE), Estimate("mono8.wav"));
    EXPECT_EQ(mono.values.at(UL::ID_WAVE_FREE_SPACE), free);
    EXPECT_TRUE(mono.playEnabled);
    EXPECT_EQ(mono.play, "Play");

    const CPanel& aiff = seen["tone.aif"];
    EXPECT_EQ(aiff.values.at(UL::ID_WAVE_FORMAT), "Apple AIFF Wave");
    EXPECT_EQ(aiff.values.at(UL::ID_WAVE_BITS), "16");
    EXPECT_EQ(aiff.values.at(UL::ID_WAVE_RATE), "44100");
    EXPECT_EQ(aiff.values.at(UL::ID_WAVE_CONVERT_SIZE), Estimate("tone.aif"));
    EXPECT_TRUE(aiff.playEnabled);

    // Three channels: shown, but not for the card, so no preview.
    const CPanel& three = seen["three.wav"];
    EXPECT_EQ(three.values.at(UL::ID_WAVE_CHANNELS), "3");
    EXPECT_EQ(three.values.at(UL::ID_WAVE_RATE), "44100");
    EXPECT_EQ(three.values.at(UL::ID_WAVE_CONVERT_SIZE), Estimate("three.wav"));
    EXPECT_FALSE(three.playEnabled);

    // A text file, a FIFO (never opened: it would block), a rate of 0, a
    // folder and a damaged file clear the five fields and disable Play; the
    // free space stays.
    for (const char* name : {"notes.txt", "pipe.wav", "zero-rate.wav", "sub", "A0000001.WAV"}) {
        const CPanel& cleared = seen[name];
        for (int id : {UL::ID_WAVE_FORMAT, UL::ID_WAVE_BITS, UL::ID_WAVE_RATE, UL::ID_WAVE_CHANNELS,
                       UL::ID_WAVE_CONVERT_SIZE})
            EXPECT_EQ(cleared.values.at(id), "") << name << " " << id;
        EXPECT_EQ(cleared.values.at(UL::ID_WAVE_FREE_SPACE), free) << name;
        EXPECT_FALSE(cleared.playEnabled) << name;
        EXPECT_EQ(cleared.play, "Play") << name;
    }
}

// However the file became selected: the remembered one that the dialog opens
// with, or a name typed into the name field.
TEST_F(WaveFileDialog, ThePanelPreviewsTheRememberedFileAndATypedName) {
    ASSERT_TRUE(GT::WriteProfileString("Preference", "Directory", scratch.Files()));
    ASSERT_TRUE(GT::WriteProfileString("Preference", "File", "mono8.wav"));
    CWaveFileOpenDialog dialog(controller.get(), &player);
    CPanel atStart, typed, typedOn, notAFile;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        atStart = Read(dialog);
        auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Once the folder is listed, the dialog no longer puts the remembered
        // name back.
        ASSERT_TRUE(dialogtest::WaitFor(
            [&] { return dialogtest::ListedNames(shown).contains(QStringLiteral("mono8.wav")); }));
        auto replaceName = [name](const QString& text) {
            // Typed over the selected name, as a user does.
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, text);
        };
        replaceName(QStringLiteral("tone.aif"));
        typed = Read(dialog);
        // A name that is not a file leaves the file last named.
        QTest::keyClicks(name, QStringLiteral("x"));
        typedOn = Read(dialog);
        replaceName(QStringLiteral("sub"));
        notAFile = Read(dialog);
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog.DoModal(), UL::DIALOG_RESULT_CANCEL);

    EXPECT_EQ(atStart.values[UL::ID_WAVE_FORMAT], "Windows RIFF Wave");
    EXPECT_EQ(atStart.values[UL::ID_WAVE_RATE], "22050");
    EXPECT_EQ(atStart.values[UL::ID_WAVE_CONVERT_SIZE], "88,712");
    EXPECT_TRUE(atStart.playEnabled);
    EXPECT_EQ(typed.values[UL::ID_WAVE_FORMAT], "Apple AIFF Wave");
    EXPECT_EQ(typed.values[UL::ID_WAVE_RATE], "44100");
    EXPECT_TRUE(typed.playEnabled);
    EXPECT_EQ(typedOn.values[UL::ID_WAVE_FORMAT], "Apple AIFF Wave");
    EXPECT_EQ(notAFile.values[UL::ID_WAVE_FORMAT], "Apple AIFF Wave");
}

TEST_F(WaveFileDialog, FreeSpaceIsTheCardFoldersAndEmptyWhenItCannotBeRead) {
    // The file system's own answer; other programs may write meanwhile, so
    // the two readings need only be close.
    std::string shownFree = "?";
    {
        CWaveFileOpenDialog dialog(controller.get(), &player);
        dialogtest::WhenFileDialogShown(
            [&](QFileDialog*) { shownFree = Read(dialog).values[UL::ID_WAVE_FREE_SPACE]; });
        dialog.DoModal();
    }
    std::uint64_t measured = 0;
    ASSERT_TRUE(GT::GetFreeDiskSpace(model.volumeName, measured));
    std::string digits;
    for (char c : shownFree)
        if (c != ',')
            digits += c;
    ASSERT_FALSE(digits.empty());
    const double shown = std::stod(digits);
    EXPECT_NEAR(shown, static_cast<double>(measured), 256.0 * 1024 * 1024) << shownFree;
    EXPECT_EQ(UL::FormatGroupedNumber(static_cast<std::uint64_t>(shown)), shownFree);

    space.fail = true;
    GT::CScopedSystemCalls use(space);
    CWaveFileOpenDialog dialog(controller.get(), &player);
    shownFree = "?";
    dialogtest::WhenFileDialogShown(
        [&](QFileDialog*) { shownFree = Read(dialog).values[UL::ID_WAVE_FREE_SPACE]; });
    dialog.DoModal();
    EXPECT_EQ(shownFree, "");
}

TEST_F(WaveFileDialog, CancelStoresDirectoryAndFilterOkStoresTheFileToo) {
    ASSERT_TRUE(GT::WriteProfileString("Preference", "Directory", scratch.Files()));
    {
        CWaveFileOpenDialog dialog(controller.get(), &player);
        QString caption;
        dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
            caption = shown->windowTitle();
            dialogtest::ChooseFilter(shown, 1);
            ASSERT_TRUE(dialogtest::ClickItem(shown, "tone.aif"));
            dialogtest::Press(shown, QDialogButtonBox::Cancel);
        });
        EXPECT_EQ(dialog.DoModal(), UL::DIALOG_RESULT_CANCEL);
        EXPECT_EQ(caption.toStdString(), "Open - " + scratch.Files() + "/");
    }
    EXPECT_EQ(GT::GetProfileString("Preference", "Directory", "?"), scratch.Files());
    EXPECT_EQ(GT::GetProfileString("Preference", "Filter", "?"), "2");
    EXPECT_EQ(GT::GetProfileString("Preference", "File", "?"), "?");

    {
        CWaveFileOpenDialog dialog(controller.get(), &player);
        QString filter;
        dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
            filter = dialogtest::CurrentFilter(shown);
            dialogtest::ChooseFilter(shown, 0);
            ASSERT_TRUE(dialogtest::ClickItem(shown, "mono8.wav"));
            dialogtest::Press(shown, QDialogButtonBox::Open);
        });
        ASSERT_EQ(dialog.DoModal(), UL::DIALOG_RESULT_OK);
        EXPECT_EQ(filter, "Apple AIFF Wave Files (*.aif)");
        EXPECT_EQ(dialog.GetPathName(), scratch.File("mono8.wav"));
    }
    EXPECT_EQ(GT::GetProfileString("Preference", "File", "?"), "mono8.wav");
    EXPECT_EQ(GT::GetProfileString("Preference", "Filter", "?"), "1");
}

TEST_F(WaveFileDialog, TheFormatTableAndTheFilter) {
    CWaveFileDialog dialog;
    EXPECT_EQ(dialog.GetFilterText(),
              "Windows RIFF Wave Files (*.wav)|*.wav|Apple AIFF Wave Files (*.aif)|*.aif|"
              "All Files (*.*)|*.*||");
    EXPECT_EQ(dialog.GetTitle(), "Open");
    const CWaveFileFormatTable& table = GetWaveFileFormatTable();
    ASSERT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetValue(SL::CWaveFileFormat::WINWAVE).description, "Windows RIFF Wave");
    EXPECT_EQ(table.GetValue(SL::CWaveFileFormat::AIFF).extension, ".aif");
    EXPECT_EQ(table.GetValue(SL::CWaveFileFormat::INVALID).description, "");
    // A second dialog assigns the same rows again.
    CWaveFileDialog another;
    EXPECT_EQ(GetWaveFileFormatTable().GetRowCount(), 3);
}

}  // namespace
