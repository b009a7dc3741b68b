// The program's file dialog on Qt's own dialog: filters that match
// case-insensitively with "All Files" listing names without a dot, the
// folder in the caption, and the folder, file and filter remembered in the
// settings.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <string>

#include "toolkit/Profile.h"
#include "ui/qt/FileDialog.h"
#include "ui/qt/tests/file_dialog_support.h"

namespace {

using dialogtest::CScratch;

// The order matters: ChooseFilter counts these from 0, while the index the dialog stores counts
// from 1, so "All Files" is chosen as 2 and remembered as 3. An entry may give a bare extension or
// a whole pattern: ".wav" is shown as "(*.wav)", "*.*" as it stands.
const std::vector<UL::CFilterEntry> kWaveEntries = {
    {"Windows RIFF Wave", ".wav"}, {"Apple AIFF Wave", ".aif"}, {"All Files", "*.*"}};

// GoogleTest builds the fixture anew for each test, so every test starts with its own folder and
// no settings. A test arms its script with WhenFileDialogShown before DoModal, because the script
// runs from a timer inside DoModal's event loop.
class FileDialog : public testing::Test {
protected:
    FileDialog() {
        dialogtest::App();
        for (const char* name : {"A0000001.WAV", "b.wav", "c.aif", "noext", "notes.txt"})
            scratch.Touch(name);
        // The folder must exist before the file in it is written, since Touch creates no folders
        // and reports no failure. The dialog can then list six entries here, five files and "sub";
        // "inner.wav" appears only inside "sub".
        std::filesystem::create_directory(scratch.File("sub"));
        scratch.Touch("sub/inner.wav");
    }

    // An open dialog over the files, remembering under "Preference".
    std::unique_ptr<UL::CFileDialogA> MakeDialog() {
        auto dialog = std::make_unique<UL::CFileDialogA>(true, nullptr, nullptr, 0, nullptr,
                                                         nullptr, nullptr);
        dialog->SetFilterEntries(kWaveEntries);
        // The last argument here and in the next two calls is what applies while the settings hold
        // no such entry: this folder, no file name, the first filter.
        dialog->SetFolderKey("Preference", "Directory", scratch.Files());
        dialog->SetFileKey("Preference", "File", "");
        dialog->SetFilterKey("Preference", "Filter", 1);
        return dialog;
    }

    CScratch scratch;
};

// The script only collects what it sees in locals captured by reference, and the comparisons
// follow once DoModal has returned.
TEST_F(FileDialog, FiltersMatchAnyCaseAndAllFilesListsNamesWithoutDot) {
    auto dialog = MakeDialog();
    QStringList wavNames, aifNames, allNames, filters;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        // value() gives an empty string past the end, so a missing filter fails the comparison
        // below instead of stopping the program.
        for (int i = 0; i < 3; ++i)
            filters << shown->nameFilters().value(i);
        // The card's upper-case names pass "*.wav"; folders are always listed.
        dialogtest::WaitFor([&] { return dialogtest::ListedNames(shown).size() == 3; });
        // The wait's result is not checked: after a timeout the names are taken as they are and
        // the comparison below shows them. The expected counts differ from step to step (3, 2, 6),
        // so a wait cannot be met by the previous filter's list.
        wavNames = dialogtest::ListedNames(shown);
        dialogtest::ChooseFilter(shown, 1);
        dialogtest::WaitFor([&] { return dialogtest::ListedNames(shown).size() == 2; });
        aifNames = dialogtest::ListedNames(shown);
        dialogtest::ChooseFilter(shown, 2);
        dialogtest::WaitFor([&] { return dialogtest::ListedNames(shown).size() == 6; });
        allNames = dialogtest::ListedNames(shown);
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog->DoModal(), UL::DIALOG_RESULT_CANCEL);
    EXPECT_EQ(filters, QStringList({"Windows RIFF Wave Files (*.wav)",
                                    "Apple AIFF Wave Files (*.aif)", "All Files (*.*)"}));
    // ListedNames sorts by character code, so the upper-case "A0000001.WAV" comes before "b.wav"
    // whatever order the view uses.
    EXPECT_EQ(wavNames, QStringList({"A0000001.WAV", "b.wav", "sub"}));
    EXPECT_EQ(aifNames, QStringList({"c.aif", "sub"}));
    EXPECT_EQ(allNames,
              QStringList({"A0000001.WAV", "b.wav", "c.aif", "noext", "notes.txt", "sub"}));
    // The filter chosen last is remembered, even after Cancel.
    EXPECT_EQ(dialog->GetFilterIndex(), 3);
    EXPECT_EQ(GT::GetProfileInt("Preference", "Filter", 0), 3);
}

TEST_F(FileDialog, CancelStoresFolderAndFilterButNotTheFile) {
    auto dialog = MakeDialog();
    QString caption, captionInSub;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        caption = shown->windowTitle();
        // Into "sub" by Open on the folder (the dialog then reports no
        // entered folder of its own): the caption follows.
        ASSERT_TRUE(dialogtest::ClickItem(shown, "sub"));
        dialogtest::Press(shown, QDialogButtonBox::Open);
        dialogtest::WaitFor([&] { return shown->windowTitle().endsWith("/sub/"); });
        captionInSub = shown->windowTitle();
        // Selecting a file first gives Cancel a name that it could store, which is what the last
        // expectation rules out.
        ASSERT_TRUE(dialogtest::ClickItem(shown, "inner.wav"));
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog->DoModal(), UL::DIALOG_RESULT_CANCEL);
    EXPECT_EQ(caption.toStdString(), "Open - " + scratch.Files() + "/");
    EXPECT_EQ(captionInSub.toStdString(), "Open - " + scratch.Files() + "/sub/");
    // The caption ends in a slash, the stored folder does not. The default "?" tells a missing
    // entry from one stored empty.
    EXPECT_EQ(GT::GetProfileString("Preference", "Directory", "?"), scratch.Files() + "/sub");
    // The filter was never touched, yet Cancel writes the current one, the first.
    EXPECT_EQ(GT::GetProfileString("Preference", "Filter", "?"), "1");
    EXPECT_EQ(GT::GetProfileString("Preference", "File", "?"), "?");
}

TEST_F(FileDialog, OkStoresTheFileNameWithoutItsFolderAndTheNextDialogStartsThere) {
    {
        auto dialog = MakeDialog();
        dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
            // "noext" is listed only under "All Files"; with the "*.wav" filter in force at the
            // start, the click would wait in vain.
            dialogtest::ChooseFilter(shown, 2);
            ASSERT_TRUE(dialogtest::ClickItem(shown, "noext"));
            dialogtest::Press(shown, QDialogButtonBox::Open);
        });
        ASSERT_EQ(dialog->DoModal(), UL::DIALOG_RESULT_OK);
        EXPECT_EQ(dialog->GetPathName(), scratch.File("noext"));
        EXPECT_EQ(dialog->GetFileName(), "noext");
    }
    EXPECT_EQ(GT::GetProfileString("Preference", "File", "?"), "noext");
    EXPECT_EQ(GT::GetProfileString("Preference", "Directory", "?"), scratch.Files());
    EXPECT_EQ(GT::GetProfileInt("Preference", "Filter", 0), 3);

    // The next dialog opens in that folder on that filter with that name.
    auto again = MakeDialog();
    // These are answered before the dialog is shown. The folder equals the fallback MakeDialog
    // passes, so it is the name (fallback empty) and the filter (fallback 1) that prove the
    // settings were read.
    EXPECT_EQ(again->GetFolder(), scratch.Files());
    EXPECT_EQ(again->GetInitialFileName(), "noext");
    QString filter, folder;
    // The script presses nothing; WhenFileDialogShown rejects the dialog when it returns, hence
    // the Cancel result.
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        filter = dialogtest::CurrentFilter(shown);
        folder = shown->directory().absolutePath();
    });
    EXPECT_EQ(again->DoModal(), UL::DIALOG_RESULT_CANCEL);
    EXPECT_EQ(filter, "All Files (*.*)");
    EXPECT_EQ(folder.toStdString(), scratch.Files());
}

TEST_F(FileDialog, KeysWithAnEmptySectionOrEntryStoreNothing) {
    UL::CFileDialogA dialog(true, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // The three calls cover an empty section, an empty entry and both. The folder given here still
    // has to apply, or "b.wav" would not be found below.
    dialog.SetFolderKey("", "Directory", scratch.Files());
    dialog.SetFileKey("Preference", "", "");
    dialog.SetFilterKey("", "", 1);
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        ASSERT_TRUE(dialogtest::ClickItem(shown, "b.wav"));
        dialogtest::Press(shown, QDialogButtonBox::Open);
    });
    EXPECT_EQ(dialog.DoModal(), UL::DIALOG_RESULT_OK);
    // OK is the result that would store the file name too, and the whole settings text is
    // compared, so a stray entry under any section would show.
    EXPECT_EQ(scratch.Settings(), "");
}

// Other folders get a slash appended in the caption; the root already ends in one and must not
// become "//".
TEST_F(FileDialog, TheRootFolderShowsAsSlash) {
    UL::CFileDialogA dialog(true, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    dialog.SetInitialFolder("/");
    QString caption;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) { caption = shown->windowTitle(); });
    dialog.DoModal();
    EXPECT_EQ(caption, "Open - /");
    EXPECT_EQ(dialog.GetFolder(), "/");
}

// No dialog is run here, so neither the settings nor a scratch folder is needed.
TEST(FileDialogSettings, DefaultsOfFlagsFilterAndTitle) {
    dialogtest::App();
    UL::CFileDialogA open(true, ".wav", "x.wav", 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(open.GetFlags(), 0x801004u | 0x80020u);
    EXPECT_EQ(open.GetFilterText(), "All Files (*.*)|*.*|");
    EXPECT_EQ(open.GetTitle(), "Open");
    // The suffix loses its leading dot.
    EXPECT_EQ(open.GetDefaultSuffix(), "wav");
    EXPECT_EQ(open.GetInitialFileName(), "x.wav");
    UL::CFileDialogA save(false, nullptr, nullptr, 0, "Text|*.txt||", "Export", nullptr);
    EXPECT_EQ(save.GetFlags(), 0x800806u | 0x80020u);
    EXPECT_EQ(save.GetFilterText(), "Text|*.txt||");
    EXPECT_EQ(save.GetTitle(), "Export");
    // Null brings back the default title of this kind of dialog, not the "Export" given at
    // construction.
    save.SetTitle(nullptr);
    EXPECT_EQ(save.GetTitle(), "Save As");
    save.SetFilter(std::string());
    EXPECT_EQ(save.GetFilterText(), "All Files (*.*)|*.*|");
    // SetFlags replaces the earlier flags, but 0x80020 is always added: 0x40 becomes 0x80060.
    save.SetFlags(0x40);
    EXPECT_EQ(save.GetFlags(), 0x40u | 0x80020u);
}

}  // namespace
