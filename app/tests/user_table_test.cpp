// What a user meets, one row per situation: the program started in this
// process on the offscreen platform with settings, a temporary folder and
// card folders of the row's own, every message box recorded and answered.
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/BackgroundAudio.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app_support.h"
#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/tests/pulled_card.h"
#include "card/tests/ui_fakes.h"
#include "toolkit/Profile.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/core/Resources.h"
#include "ui/qt/PadMatrixWidget.h"

namespace {

namespace fs = std::filesystem;
using apptest::CBoxWatcher;
using apptest::MessageText;

// Sample files are named by bank letter and pad number counted from 1, so pad index 5 of bank A is
// A0000006.WAV.
std::string CardFile(const std::string& card, const std::string& name) {
    return card + "/TARVIK/KD-770MX/SMPL/" + name;
}

// The card's pad-information file and pad files, to see that nothing changed.
std::string Snapshot(const std::string& card) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(card + "/TARVIK/KD-770MX/SMPL")) {
        // Name and contents both go in, so a file added, removed, renamed or altered makes two
        // snapshots differ.
        all += entry.path().filename().string() + ":" + kdtest::ReadFile(entry.path()) + "|";
    }
    return all;
}

// Imports the file into the pad of the card with the program's controller,
// before the window starts.
void PutPad(const std::string& card, int bank, int pad, const std::string& wave) {
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    ASSERT_TRUE(controller.SelectDrive(card, bank, false));
    // Import takes no pad argument: it works on the drive, bank and pad chosen by the calls before
    // it, so their order matters.
    ASSERT_TRUE(controller.SelectPad(pad));
    ASSERT_EQ(controller.Import(wave), KD::RESULT_DONE);
}

// What one row works with: its settings, folders, fake output and running program. A row prepares
// the card, the settings and the flags first, then calls Start, then acts through the helpers. The
// program is declared after the environment and the log, so it is destroyed before the folders and
// the log it uses.
struct CContext {
    apptest::CEnvironment env;
    std::string card;
    std::string empty;  // a folder without a card
    std::string wave;   // a one-second mono file
    uifakes::CLog log;
    // Not owned here: the shared pointer given to the program owns the fake. It stays null when
    // the row asks for real audio or a failing start.
    uifakes::CFakeFacade* facade = nullptr;
    // Set before Start; the factory reads it at the moment the program asks for its output.
    bool audioFails = false;
    // The program's own PortAudio output rather than the recording fake.
    bool realAudio = false;
    std::unique_ptr<apptest::CRunningApplication> app;
    std::unique_ptr<CBoxWatcher> watcher;

    // The card starts out without samples and the wave lies outside both drive folders, so a row
    // puts samples on the card itself.
    CContext() {
        card = env.MakeFolder("card");
        empty = env.MakeFolder("empty");
        wave = env.Root() + "/tone.wav";
        apptest::MakeCard(card);
        apptest::WriteWav(wave, 44100);
        env.SetExtraDrives({card, empty});
    }
    // Starts the program with a fake audio output that records what it does.
    void Start() {
        // Made before the program, so boxes shown during start-up are recorded too. It replaces an
        // earlier watcher, so onBox and Answer have to be set after Start.
        watcher = std::make_unique<CBoxWatcher>();
        CApplication::COptions options;
        if (!realAudio) {
            // Captures this, so the context must stay in place while the program can still call
            // the factory.
            options.makeFacade = [this] {
                if (audioFails)
                    throw std::runtime_error("Device unavailable");
                // The raw pointer is kept so that rows can set the fake's state, while ownership
                // goes to the returned shared pointer.
                facade = new uifakes::CFakeFacade(&log);
                return boost::shared_ptr<SL::IAudioDeviceFacade>(facade);
            };
        }
        app = std::make_unique<apptest::CRunningApplication>(options);
        ASSERT_TRUE(app->IsStarted());
        // The output may be attached after the start has returned. The wait applies to a failing
        // output as well: there too the audio must report itself attached.
        ASSERT_TRUE(apptest::WaitFor([this] { return app->Get().GetAudio()->IsAttached(); }));
        // With the fake in use, the factory must have run by now, or rows that touch the facade
        // would follow a null pointer.
        ASSERT_TRUE(audioFails || realAudio || facade != nullptr);
    }
    // Call it before Start: the program then opens this card at bank A instead of starting without
    // a drive.
    void StoreCard() { env.WriteIni("[Preference]\nVolumeName=" + card + "\nBankId=0\n"); }
    // This and the accessors below follow the app pointer, which is null until Start has run.
    CMainFrame& Frame() { return *app->Get().GetMainFrame(); }
    CMainView& View() { return *Frame().GetView(); }
    KD::CModel& Model() { return *app->Get().GetDomain()->GetModel(); }
    KD::CPadMatrix& Matrix() { return View().GetPadMatrix()->GetMatrix(); }
    // Changing the index alone does not emit activated, the signal Qt keeps for a user's choice,
    // so it is emitted here.
    void Choose(QComboBox* list, int index) {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // Looks the folder up by the item's data. A folder that is not in the list gives index -1,
    // which clears the selection.
    void ChooseDrive(const std::string& folder) {
        Choose(View().GetDriveList(),
               View().GetDriveList()->findData(QString::fromStdString(folder)));
    }
    // Pads are counted from 0. The click goes to the matrix widget at a point 3 pixels inside the
    // pad, as the pad itself supplies its position.
    void ClickPad(int pad) {
        KD::APad* shown = Matrix().GetPad(pad);
        QTest::mouseClick(View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(shown->GetX() + 3, shown->GetY() + 3));
    }
    // Rows expect false here to show that the whole matrix is dark and disabled.
    bool AnyPadEnabled() {
        for (const auto& pad : Matrix().GetPads())
            if (pad->IsEnabled() || pad->IsLit())
                return true;
        return false;
    }
    bool ConvertAllEnabled() {
        // Relies on the File menu being the first one in the bar.
        QMenu* file = Frame().menuBar()->actions().front()->menu();
        // Sent by hand, as opening the menu would, so the action's state is read after the menu's
        // own update.
        emit file->aboutToShow();
        return Frame().GetAction(UL::ID_FILE_CONVERT_ALL)->isEnabled();
    }
};

// Answers the next file or folder dialog with the path (or cancels it).
void AnswerFileDialog(const std::string& path, QString* caption = nullptr,
                      QString* folder = nullptr) {
    // The two output pointers are copied, not the strings behind them, so those strings must live
    // until the dialog has been shown.
    apptest::WhenModalShown([=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            dialog = modal->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        if (caption)
            *caption = dialog->windowTitle();
        // The folder dialog opens with its initial folder selected.
        if (folder)
            *folder = dialog->selectedFiles().value(0);
        // An empty path means cancel. Both answers are queued, so the dialog closes after this
        // callback has returned.
        if (path.empty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        dialog->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// One situation. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct CRow {
    const char* name;
    std::function<void(CContext&)> run;
};

// The functions return void, as the ASSERT macros need; a failed ASSERT in a row's own body ends
// that row and leaves the others to run.
const CRow kRows[] = {
    {"FirstRun",
     [](CContext& c) {
         // No settings were written, so the program has no stored drive to open.
         c.Start();
         EXPECT_EQ(c.View().GetDriveList()->currentIndex(), -1);
         // The context offers two folders as drives; the machine may add more, so the count is a
         // lower bound.
         EXPECT_GE(c.View().GetDriveList()->count(), 2);
         EXPECT_EQ(c.View().GetBankList()->count(), 0);
         EXPECT_FALSE(c.View().GetBankList()->isEnabled());
         EXPECT_FALSE(c.View().GetImportButton()->isEnabled());
         EXPECT_FALSE(c.View().GetDeleteButton()->isEnabled());
         EXPECT_TRUE(c.watcher->boxes.empty());
     }},
    {"StoredDriveGoneAtStartUp",
     [](CContext& c) {
         // The folder is not created, so the stored drive cannot be found and bank 3 has nothing
         // to apply to.
         c.env.WriteIni("[Preference]\nVolumeName=" + c.env.Root() + "/unplugged\nBankId=3\n");
         c.Start();
         // A missing stored drive is passed over silently, unlike a folder without a card that the
         // user chooses.
         EXPECT_TRUE(c.watcher->boxes.empty());
         EXPECT_EQ(c.View().GetDriveList()->currentIndex(), -1);
         EXPECT_FALSE(c.View().GetBankList()->isEnabled());
     }},
    {"AFailedAudioStartShowsTheWarningAndTheProgramGoesOn",
     [](CContext& c) {
         // Gives pad 1 a sample, so that the double click below has something to play.
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         // Must come before Start, during which the factory throws.
         c.audioFails = true;
         bool windowShown = false;
         c.watcher = std::make_unique<CBoxWatcher>();
         c.Start();
         // The warning came up during start-up, and its text carries the message of the exception
         // thrown by the factory.
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].icon, QMessageBox::Warning);
         EXPECT_EQ(c.watcher->boxes[0].title, QStringLiteral("KD-770MX Quorvix"));
         EXPECT_TRUE(c.watcher->boxes[0].text.contains(QStringLiteral("Device unavailable")));
         windowShown = c.Frame().isVisible();
         EXPECT_TRUE(windowShown);
         // The card can still be worked on; playing shows message 13.
         EXPECT_TRUE(c.View().GetBankList()->isEnabled());
         KD::APad* pad = c.Matrix().GetPad(0);
         QTest::mouseDClick(c.View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                            QPoint(pad->GetX() + 3, pad->GetY() + 3));
         // The message may come after the double click has returned. The result of the wait is not
         // needed, as the next line reports a missing box.
         apptest::WaitFor([&c] { return c.watcher->boxes.size() >= 2; });
         ASSERT_EQ(c.watcher->boxes.size(), 2u);
         EXPECT_EQ(c.watcher->boxes[1].text, MessageText(KD::MSG_PLAYBACK_FAILED));
         // Selecting another pad still works after the failed playback.
         c.ClickPad(1);
         EXPECT_EQ(c.Model().padId, 1);
     }},
    {"NoSoundDeviceADoubleClickedPadShowsMessage13",
     [](CContext& c) {
         // ALSA reads its configuration once per process: this row runs in a
         // process of its own.
         const std::string conf =
             std::string(KD_SOURCE_DIR) + "/../shared/audio-test/no-device.conf";
         // Without the configuration file the row is skipped rather than failed.
         if (!fs::exists(conf))
             GTEST_SKIP() << "no " << conf;
         // Set before Start, because the program's own output is created from there.
         setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         c.realAudio = true;
         c.Start();
         // Unlike an output that throws at its creation, a missing device gives no warning at
         // start-up; it shows when a pad is played.
         ASSERT_TRUE(c.watcher->boxes.empty());
         KD::APad* pad = c.Matrix().GetPad(0);
         ASSERT_TRUE(pad->IsLit());
         QTest::mouseDClick(c.View().GetPadMatrix(), Qt::LeftButton, Qt::NoModifier,
                            QPoint(pad->GetX() + 3, pad->GetY() + 3));
         apptest::WaitFor([&c] { return !c.watcher->boxes.empty(); });
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].text, MessageText(KD::MSG_PLAYBACK_FAILED));
         // A failed playback must not leave the device marked as playing.
         EXPECT_FALSE(c.app->Get().GetDomain()->GetPlayer()->GetDevice()->IsPlaying());
         // The variable belongs to the whole process, so it is removed for whatever runs next.
         unsetenv("ALSA_CONFIG_PATH");
     }},
    {"FolderWithoutACard",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         // The card is open and a pad gets selected first, so the checks below see the controls
         // being turned off and not merely left off.
         ASSERT_TRUE(c.View().GetBankList()->isEnabled());
         c.ClickPad(0);
         c.ChooseDrive(c.empty);
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].text,
                   QStringLiteral("The selected drive is not for the KD-770MX."));
         EXPECT_EQ(c.watcher->boxes[0].icon, QMessageBox::Warning);
         EXPECT_EQ(c.View().GetBankList()->count(), 0);
         EXPECT_FALSE(c.View().GetBankList()->isEnabled());
         EXPECT_FALSE(c.View().GetImportButton()->isEnabled());
         EXPECT_FALSE(c.View().GetDeleteButton()->isEnabled());
         EXPECT_FALSE(c.ConvertAllEnabled());
         // The matrix must be cleared as well, or pads of the previous card would stay on show.
         EXPECT_FALSE(c.AnyPadEnabled());
     }},
    {"TheStoredDriveIsMatchedByItsWholeMountPath",
     [](CContext& c) {
         // Two cards whose paths share their beginning.
         const std::string longer = c.card + "2";
         ASSERT_TRUE(apptest::MakeCard(longer));
         // The shorter path comes first in the list, so a match by the beginning of the path would
         // pick card instead of card2.
         c.env.SetExtraDrives({c.card, longer});
         c.env.WriteIni("[Preference]\nVolumeName=" + longer + "\nBankId=1\n");
         c.Start();
         EXPECT_EQ(c.View().GetDriveList()->currentText(), QString::fromStdString(longer));
         EXPECT_EQ(c.Model().volumeName, longer);
         // BankId counts from 0, so the stored 1 is bank B.
         EXPECT_EQ(c.View().GetBankList()->currentText(), QStringLiteral("B"));
     }},
    {"OpeningTheDriveListRebuildsItAndKeepsTheSelection",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         QComboBox* drives = c.View().GetDriveList();
         ASSERT_EQ(drives->currentText(), QString::fromStdString(c.card));
         const std::string inserted = c.env.MakeFolder("inserted");
         // The card moves from the first to the last of the extra drives, so the selection has to
         // follow the folder and not its index.
         c.env.SetExtraDrives({c.empty, inserted, c.card});
         // Opening the list is what rebuilds it; the new folder is looked for right after the
         // click.
         QTest::mouseClick(drives, Qt::LeftButton);
         EXPECT_GE(drives->findText(QString::fromStdString(inserted)), 0);
         EXPECT_EQ(drives->currentText(), QString::fromStdString(c.card));
         // Closes the popup that the click opened, so it does not stay up for the rest of the row.
         drives->hidePopup();
         EXPECT_TRUE(c.watcher->boxes.empty());
     }},
    {"ClickingAPadSelectsItAndEnablesImport",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         // A card alone is not enough for Import; a pad must be selected too.
         EXPECT_FALSE(c.View().GetImportButton()->isEnabled());
         c.ClickPad(6);
         EXPECT_EQ(c.Model().padId, 6);
         EXPECT_TRUE(c.Matrix().GetPad(6)->IsSelected());
         EXPECT_TRUE(c.View().GetImportButton()->isEnabled());
         // Pad index 6 is empty, so there is nothing to delete even though it is selected.
         EXPECT_FALSE(c.View().GetDeleteButton()->isEnabled());
     }},
    {"ChoosingABankShowsItsPads",
     [](CContext& c) {
         // The sample goes into bank B while the stored settings open bank A, so the pad must be
         // dark until the bank changes.
         PutPad(c.card, 1, 3, c.wave);
         c.StoreCard();
         c.Start();
         EXPECT_FALSE(c.Matrix().GetPad(3)->IsLit());
         c.Choose(c.View().GetBankList(), 1);
         EXPECT_EQ(c.Model().bankId, 1);
         EXPECT_TRUE(c.Matrix().GetPad(3)->IsLit());
         EXPECT_FALSE(c.Matrix().GetPad(2)->IsLit());
         // Going back shows that the lit pad belonged to bank B and is not left over in the
         // matrix.
         c.Choose(c.View().GetBankList(), 0);
         EXPECT_FALSE(c.Matrix().GetPad(3)->IsLit());
     }},
    {"ImportOntoAnOccupiedPadAsksAndCancelChangesNothing",
     [](CContext& c) {
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         c.Start();
         c.ClickPad(0);
         const std::string before = Snapshot(c.card);
         // Turns true if the modal widget that reaches the callback is a file dialog; after Cancel
         // none may open.
         bool dialogShown = false;
         apptest::WhenModalShown(
             [&](QWidget* modal) { dialogShown = qobject_cast<QFileDialog*>(modal) != nullptr; });
         // The answer is set before the click, because the click does not return while the
         // question is up.
         c.watcher->Answer(QMessageBox::Cancel);
         QTest::mouseClick(c.View().GetImportButton(), Qt::LeftButton);
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].text, MessageText(KD::MSG_OVERWRITE_PAD));
         EXPECT_EQ(c.watcher->boxes[0].icon, QMessageBox::Question);
         EXPECT_FALSE(dialogShown);
         EXPECT_EQ(Snapshot(c.card), before);
     }},
    {"ImportOntoAnEmptyPadAsksNothingAndShowsItsProgress",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         c.ClickPad(0);
         const std::string longer = c.env.Root() + "/long.wav";
         // Passes 882000 where the one-second file passes 44100, so the import runs long enough to
         // report progress.
         apptest::WriteWav(longer, 44100 * 20, 2, 48000);
         // Created before the import starts, so it can record what is shown during it.
         apptest::CProgressWatcher progress;
         AnswerFileDialog(longer);
         QTest::mouseClick(c.View().GetImportButton(), Qt::LeftButton);
         EXPECT_TRUE(c.watcher->boxes.empty());
         EXPECT_TRUE(fs::exists(CardFile(c.card, "A0000001.WAV")));
         // The loop below would pass with nothing recorded; this flag makes sure the bank and pad
         // message was really seen.
         bool sawBankAndPad = false;
         for (const auto& seen : progress.seen) {
             EXPECT_EQ(seen.title, QStringLiteral("Importing..."));
             if (seen.message == QStringLiteral("Bank A / Pad 1")) {
                 sawBankAndPad = true;
                 EXPECT_TRUE(seen.waitCursor);
             }
         }
         EXPECT_TRUE(sawBankAndPad);
         EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
     }},
    {"ARefusedFileGivesMessage12AndLeavesTheCard",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         c.ClickPad(2);
         const std::string text = c.env.Root() + "/notes.txt";
         // The temporary stream closes at the end of this statement, so the text is on disk before
         // the import reads it.
         std::ofstream(text) << "not a sound\n";
         const std::string before = Snapshot(c.card);
         AnswerFileDialog(text);
         QTest::mouseClick(c.View().GetImportButton(), Qt::LeftButton);
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].text, MessageText(KD::MSG_LOAD_FAILED));
         EXPECT_EQ(c.watcher->boxes[0].title, QStringLiteral("KD-770MX Quorvix"));
         EXPECT_EQ(c.watcher->boxes[0].icon, QMessageBox::Warning);
         // A refused file must leave no trace on the card, not even a temporary file.
         EXPECT_EQ(Snapshot(c.card), before);
     }},
    {"ACardPulledDuringAnImportSaysSoAndShowsNoCard",
     [](CContext& c) {
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         c.Start();
         c.ClickPad(1);
         // Shows that the card was open and readable before it is pulled.
         ASSERT_TRUE(c.Matrix().GetPad(0)->IsLit());
         // The card's FUSE server ends while the new pad's file is copied.
         kdtest::CPulledCard pulled(c.card, ENOTCONN, "___KD_TEMPORARY_SAMPLE_FILE___");
         AnswerFileDialog(c.wave);
         {
             // The replaced system calls last for this block only; after it the card can be read
             // again, which the second selection below needs.
             GT::CScopedSystemCalls use(pulled);
             QTest::mouseClick(c.View().GetImportButton(), Qt::LeftButton);
         }
         // Without this check the row could pass for a failure that had nothing to do with the
         // pulled card.
         EXPECT_TRUE(pulled.Pulled());
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         // The box joins the general message and its cause with a line break, so both parts are
         // checked in one comparison.
         EXPECT_EQ(c.watcher->boxes[0].text,
                   MessageText(KD::MSG_IMPORT_FAILED) + "\n" +
                       QString::fromStdString(KD::CauseText(KD::CAUSE_CARD_REMOVED)));
         // The window shows no card: no bank, every pad dark, no command.
         EXPECT_EQ(c.View().GetBankList()->count(), 0);
         EXPECT_FALSE(c.View().GetBankList()->isEnabled());
         EXPECT_FALSE(c.View().GetImportButton()->isEnabled());
         EXPECT_FALSE(c.View().GetDeleteButton()->isEnabled());
         EXPECT_FALSE(c.ConvertAllEnabled());
         EXPECT_FALSE(c.AnyPadEnabled());
         // Selected again, the card is what it was.
         c.ChooseDrive(c.card);
         EXPECT_TRUE(c.Matrix().GetPad(0)->IsLit());
         // The interrupted import must not show up as a sample in pad 2.
         EXPECT_FALSE(c.Matrix().GetPad(1)->IsLit());
         // Opening the card again brings no further message: the count still stands at the one
         // from the import.
         EXPECT_EQ(c.watcher->boxes.size(), 1u);
     }},
    {"DeleteAsksAndCancelChangesNothing",
     [](CContext& c) {
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         c.Start();
         c.ClickPad(0);
         // Taken before the command, so the comparison covers the pad file and the pad-information
         // file alike.
         const std::string before = Snapshot(c.card);
         c.watcher->Answer(QMessageBox::Cancel);
         QTest::mouseClick(c.View().GetDeleteButton(), Qt::LeftButton);
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_EQ(c.watcher->boxes[0].text, MessageText(KD::MSG_DELETE_PAD));
         EXPECT_EQ(c.watcher->boxes[0].icon, QMessageBox::Question);
         EXPECT_EQ(Snapshot(c.card), before);
     }},
    {"DeleteRemovesThePadSelectedWhenTheCommandStarted",
     [](CContext& c) {
         PutPad(c.card, 0, 0, c.wave);
         PutPad(c.card, 0, 5, c.wave);
         c.StoreCard();
         c.Start();
         c.ClickPad(0);
         // Another pad gets selected while the question is up.
         c.watcher->onBox = [&c](QMessageBox*) {
             // Goes through the controller, since the modal question keeps the user's clicks from
             // the window.
             c.app->Get().GetDomain()->GetController()->SelectPad(5);
         };
         c.watcher->Answer(QMessageBox::Ok);
         QTest::mouseClick(c.View().GetDeleteButton(), Qt::LeftButton);
         // Pad index 0 is file 1 and pad index 5 is file 6: the first must go although the second
         // is selected by the time Ok is given.
         EXPECT_FALSE(fs::exists(CardFile(c.card, "A0000001.WAV")));
         EXPECT_TRUE(fs::exists(CardFile(c.card, "A0000006.WAV")));
         // The matrix has to agree with the files on the card.
         EXPECT_FALSE(c.Matrix().GetPad(0)->IsLit());
         EXPECT_TRUE(c.Matrix().GetPad(5)->IsLit());
     }},
    {"ConvertAllAsksOpensTheFolderDialogAndStoresTheFolderAfterAFailure",
     [](CContext& c) {
         const std::string previous = c.env.MakeFolder("previous");
         c.env.WriteIni("[Preference]\nVolumeName=" + c.card +
                        "\nBankId=0\nKd770DirectoryPathName=" + previous + "\n");
         c.Start();
         QString caption;
         QString folder;
         c.watcher->onBox = [&](QMessageBox* box) {
             // The handler runs for the warning at the end too, which no dialog follows, so the
             // answer is registered for the question alone.
             if (box->icon() == QMessageBox::Question)
                 AnswerFileDialog(c.empty, &caption, &folder);
         };
         c.watcher->Answer(QMessageBox::Ok);
         c.Frame().GetAction(UL::ID_FILE_CONVERT_ALL)->trigger();
         ASSERT_EQ(c.watcher->boxes.size(), 2u);
         EXPECT_EQ(c.watcher->boxes[0].text, MessageText(KD::MSG_OVERWRITE_CARD));
         EXPECT_EQ(caption, QStringLiteral("Select KD-770 Card"));
         // The dialog must open at the folder stored by an earlier conversion, not at the card's
         // own folder.
         EXPECT_EQ(folder, QString::fromStdString(previous));
         // The folder holds no first-generation card.
         EXPECT_EQ(c.watcher->boxes[1].text, MessageText(KD::MSG_NOT_KD770));
         // Read while the program still runs: the chosen folder is stored by the command itself,
         // without waiting for the exit, and although the conversion failed.
         EXPECT_EQ(GT::CIniProfile().GetString("Preference/Kd770DirectoryPathName", ""), c.empty);
     }},
    {"ConvertAllStoresTheFolderAfterSuccess",
     [](CContext& c) {
         const std::string source = c.env.MakeFolder("kd770");
         ASSERT_TRUE(apptest::MakeFirstGenerationCard(source, {0}));
         c.StoreCard();
         c.Start();
         c.watcher->onBox = [&](QMessageBox*) {
             AnswerFileDialog(source);
         };
         c.watcher->Answer(QMessageBox::Ok);
         c.Frame().GetAction(UL::ID_FILE_CONVERT_ALL)->trigger();
         // A successful conversion shows the question and no further box.
         ASSERT_EQ(c.watcher->boxes.size(), 1u);
         // The settings opened bank 0, so index 2 shows that the conversion itself moved the
         // program to another bank.
         EXPECT_EQ(c.Model().bankId, 2);
         EXPECT_EQ(GT::CIniProfile().GetString("Preference/Kd770DirectoryPathName", ""), source);
     }},
    {"CancellingConvertAllsQuestionChangesNothing",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         const std::string before = Snapshot(c.card);
         bool dialogShown = false;
         apptest::WhenModalShown(
             [&](QWidget* modal) { dialogShown = qobject_cast<QFileDialog*>(modal) != nullptr; });
         c.watcher->Answer(QMessageBox::Cancel);
         c.Frame().GetAction(UL::ID_FILE_CONVERT_ALL)->trigger();
         EXPECT_EQ(c.watcher->boxes.size(), 1u);
         EXPECT_FALSE(dialogShown);
         EXPECT_EQ(Snapshot(c.card), before);
         // The default text tells a key that was not written from one that holds an empty value.
         EXPECT_EQ(GT::CIniProfile().GetString("Preference/Kd770DirectoryPathName", "<none>"),
                   "<none>");
     }},
    {"TheExitButtonStopsPlaybackThenClosesLikeTheCloseBox",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         // The flag is set on the fake directly, so the row needs no sample on the card.
         c.facade->device->playing = true;
         // Drops what start-up recorded, so the first entry below belongs to the exit.
         c.log.clear();
         QTest::mouseClick(c.View().GetExitButton(), Qt::LeftButton);
         EXPECT_FALSE(c.facade->device->playing);
         ASSERT_FALSE(c.log.empty());
         // Stopping has to be the first thing the output sees, ahead of whatever else closing does
         // to it.
         EXPECT_EQ(c.log.front(), "stop");
         EXPECT_FALSE(c.Frame().isVisible());
         // Finding this entry shows that the button took the normal way out, which stores the
         // window's state.
         EXPECT_EQ(GT::CIniProfile().GetString("Window/Maximized", "<none>"), "0");
         EXPECT_EQ(GT::CIniProfile().GetString("Version/FileVersion", "<none>"), "1.00");
     }},
    {"FileExitStopsPlaybackThenClosesLikeTheCloseBox",
     [](CContext& c) {
         c.StoreCard();
         c.Start();
         c.facade->device->playing = true;
         c.log.clear();
         // Takes the menu's way out instead of the button's, with the same stop and the same
         // stored settings expected.
         c.Frame().GetAction(UL::ID_APP_EXIT)->trigger();
         EXPECT_FALSE(c.facade->device->playing);
         ASSERT_FALSE(c.log.empty());
         EXPECT_EQ(c.log.front(), "stop");
         EXPECT_FALSE(c.Frame().isVisible());
         EXPECT_EQ(GT::CIniProfile().GetString("Version/FileVersion", "<none>"), "1.00");
     }},
    {"ACloseRequestWhileAnOperationRunsIsRefused",
     [](CContext& c) {
         PutPad(c.card, 0, 0, c.wave);
         c.StoreCard();
         c.Start();
         c.ClickPad(0);
         // Starts as true, so the row also fails when the question does not come up and the
         // handler does not run.
         bool closedDuringQuestion = true;
         c.watcher->onBox = [&](QMessageBox*) {
             // QWidget's close returns false when the window refuses the request.
             closedDuringQuestion = c.Frame().close();
         };
         c.watcher->Answer(QMessageBox::Cancel);
         QTest::mouseClick(c.View().GetDeleteButton(), Qt::LeftButton);
         EXPECT_FALSE(closedDuringQuestion);

         // And while the import's progress shows.
         c.ClickPad(1);
         const std::string longer = c.env.Root() + "/long.wav";
         apptest::WriteWav(longer, 44100 * 20, 2, 48000);
         apptest::CProgressWatcher progress;
         int refused = 0;
         progress.onProgress = [&] {
             // Counts a refusal only while an operation runs. The number of progress reports is
             // not fixed, so the check below asks for at least one.
             if (c.View().IsOperationRunning() && !c.Frame().close())
                 ++refused;
         };
         AnswerFileDialog(longer);
         QTest::mouseClick(c.View().GetImportButton(), Qt::LeftButton);
         EXPECT_GT(refused, 0);
         EXPECT_TRUE(c.Frame().isVisible());
         // The refused requests must not have cut the import short: the sample of pad 2 is on the
         // card.
         EXPECT_TRUE(fs::exists(CardFile(c.card, "A0000002.WAV")));
         // The refusal ends with the operation, so the same request now succeeds.
         EXPECT_TRUE(c.Frame().close()) << "once the operation has ended";
     }},
};

// GoogleTest finds this function by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const CRow& row, std::ostream* out) {
    *out << row.name;
}

// Holds no state of its own; what a row needs is in the context made by the test body.
class WhatAUserMeets : public ::testing::TestWithParam<CRow> {};

TEST_P(WhatAUserMeets, Row) {
    // A fresh context for each row, so cards, settings and recorded boxes do not carry over to the
    // next one.
    CContext context;
    GetParam().run(context);
}

INSTANTIATE_TEST_SUITE_P(Table, WhatAUserMeets, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CRow>& info) {
                             // Names the tests after their rows instead of by index, so a single
                             // row can be picked with a filter and run in a process of its own.
                             return std::string(info.param.name);
                         });

}  // namespace
