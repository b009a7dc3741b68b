// The folder picker: the initial folder shown selected, the caption given,
// only folders listed and choosable, the chosen path without a trailing '/'
// (the root staying "/"), Cancel, the prompt and a root the user cannot leave.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <string>

#include "ui/qt/DirectoryDialog.h"
#include "ui/qt/tests/file_dialog_support.h"

namespace {

using dialogtest::CScratch;

constexpr std::uint32_t kCardFlags = 0x241;  // what Convert All passes

// Each test gets its own scratch tree: the folder "card" with "inner" inside it, its sibling
// "other", and one file that the picker must neither list nor accept.
class DirectoryDialog : public testing::Test {
protected:
    DirectoryDialog() {
        // The application object has to exist before a test constructs any widget.
        dialogtest::App();
        std::filesystem::create_directories(scratch.File("card/inner"));
        std::filesystem::create_directories(scratch.File("other"));
        scratch.Touch("loose.wav");
    }
    CScratch scratch;
};

TEST_F(DirectoryDialog, ShowsTheInitialFolderSelectedAndReturnsItWithoutSlash) {
    // The initial path is given with a trailing slash, and the next check expects it gone before
    // the dialog has even been shown.
    UL::CDirectoryDialog dialog(scratch.File("card") + "/", "", "Select KD-770 Card", "",
                                kCardFlags, nullptr);
    EXPECT_EQ(dialog.GetPath(), scratch.File("card"));
    QString caption, folder, cancelText;
    QStringList selected, listed;
    // Starts as true so that the check below fails if the callback never runs.
    bool newFolderShown = true;
    // The callback must be registered before DoModal, which blocks until the dialog closes. It
    // copies what it sees into locals that are checked afterwards.
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        caption = shown->windowTitle();
        folder = shown->directory().absolutePath();
        selected = shown->selectedFiles();
        // The folder is listed in the background, so the names are read only after both have
        // arrived. If they do not arrive, the comparison of the list below fails.
        dialogtest::WaitFor([&] { return dialogtest::ListedNames(shown).size() == 2; });
        listed = dialogtest::ListedNames(shown);
        cancelText = dialogtest::DialogButton(shown, QDialogButtonBox::Cancel)->text();
        newFolderShown =
            shown->findChild<QToolButton*>(QStringLiteral("newFolderButton"))->isVisible();
        dialogtest::Press(shown, QDialogButtonBox::Open);
    });
    // DoModal returns 1 when the dialog is accepted and 2 when it is cancelled.
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(caption, "Select KD-770 Card");
    // The picker opens in the parent of the initial folder, so that "card" itself can be shown
    // selected in the list.
    EXPECT_EQ(folder.toStdString(), scratch.Files());
    EXPECT_EQ(selected, QStringList({QString::fromStdString(scratch.File("card"))}));
    EXPECT_EQ(listed, QStringList({"card", "other"}));  // no file
    EXPECT_EQ(cancelText, "Cancel");
    EXPECT_FALSE(newFolderShown);
    EXPECT_EQ(dialog.GetPath(), scratch.File("card"));
    EXPECT_EQ(dialog.GetDisplayName(), "card");
}

TEST_F(DirectoryDialog, ChoosingAnotherFolderOrTheRoot) {
    UL::CDirectoryDialog other(scratch.File("card"), "", "Pick", "", kCardFlags, nullptr);
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        // Choosing the sibling shows that the result follows the selection and not the initial
        // folder.
        ASSERT_TRUE(dialogtest::ClickItem(shown, "other"));
        dialogtest::Press(shown, QDialogButtonBox::Open);
    });
    EXPECT_EQ(other.DoModal(), 1);
    EXPECT_EQ(other.GetPath(), scratch.File("other"));

    UL::CDirectoryDialog root("/", "", "Pick", "", kCardFlags, nullptr);
    EXPECT_EQ(root.GetPath(), "/");
    QString folder;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        folder = shown->directory().absolutePath();
        dialogtest::Press(shown, QDialogButtonBox::Open);
    });
    // The root has no parent to open in, so the dialog shows "/" itself, and Open with nothing
    // else chosen returns it.
    EXPECT_EQ(root.DoModal(), 1);
    EXPECT_EQ(folder, "/");
    EXPECT_EQ(root.GetPath(), "/");  // never stripped to an empty path
    EXPECT_EQ(root.GetDisplayName(), "/");
}

TEST_F(DirectoryDialog, CancelAndFilesAreRefused) {
    UL::CDirectoryDialog dialog(scratch.File("card"), "", "Pick", "", kCardFlags, nullptr);
    bool stillOpen = false;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        // Once the folder is listed with the initial folder selected, a
        // file's name typed in: the dialog does not take it.
        auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Waits until the initial selection has filled the name field; otherwise it could arrive
        // late and overwrite the name typed next.
        ASSERT_TRUE(dialogtest::WaitFor([&] { return name->text() == "card"; }));
        name->setText(QString::fromStdString(scratch.File("loose.wav")));
        dialogtest::Press(shown, QDialogButtonBox::Open);
        // Lets pending events run, so that a dialog about to close would have done so before its
        // visibility is read.
        QApplication::processEvents();
        stillOpen = shown->isVisible();
        // Since the file was refused, the dialog is still open and must be cancelled, or DoModal
        // would not return.
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(stillOpen);
    // Cancel leaves the initial path in place, and the display name stays empty because no choice
    // was accepted.
    EXPECT_EQ(dialog.GetPath(), scratch.File("card"));
    EXPECT_EQ(dialog.GetDisplayName(), "");
}

TEST_F(DirectoryDialog, PromptAboveAndARootThatCannotBeLeft) {
    // The picker opens in the parent of "inner", which is the root "card", so a single step up
    // would already leave it.
    UL::CDirectoryDialog dialog(scratch.File("card/inner"), scratch.File("card") + "/", "Pick",
                                "Choose the card's folder.", kCardFlags, nullptr);
    EXPECT_EQ(dialog.GetRoot(), scratch.File("card"));
    QString prompt, afterUp;
    // Both start at -1, so the strict comparison below fails if the callback does not fill them
    // in.
    int promptTop = -1, listTop = -1;
    dialogtest::WhenFileDialogShown([&](QFileDialog* shown) {
        auto* label = shown->findChild<QLabel*>(QStringLiteral("prompt"));
        ASSERT_NE(label, nullptr);
        prompt = label->text();
        promptTop = label->geometry().top();
        listTop = shown->findChild<QWidget*>(QStringLiteral("lookInCombo"))->geometry().top();
        // Up from the root is refused: the dialog comes back to the root.
        shown->findChild<QToolButton*>(QStringLiteral("toParentButton"))->click();
        // The way back to the root may take a few events after the click, so the test waits for it
        // before reading the folder.
        dialogtest::WaitFor([&] {
            return shown->directory().absolutePath().toStdString() == scratch.File("card");
        });
        afterUp = shown->directory().absolutePath();
        dialogtest::Press(shown, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(prompt, "Choose the card's folder.");
    // Coordinates grow downwards, so the smaller top means that the prompt stands above the folder
    // row.
    EXPECT_LT(promptTop, listTop);
    EXPECT_EQ(afterUp.toStdString(), scratch.File("card"));
}

}  // namespace
