/*
 * Wraps two modal dialogs as plain functions that fill the caller's string and return true only
 * when the user confirms. After a cancel the string keeps the value it came in with, so callers
 * must test the result first.
 */
#include "app/CommandDialogs.h"

#include "app/WaveFileDialog.h"
#include "ui/qt/DirectoryDialog.h"

bool RunImportDialog(KD::AController* controller, KD::CPlayer* player, std::string& path) {
    CWaveFileOpenDialog dialog(controller, player);
    if (dialog.DoModal() != UL::DIALOG_RESULT_OK)
        return false;
    path = dialog.GetPathName();
    return true;
}

bool RunKd770FolderDialog(const std::string& initialFolder, QWidget* owner, std::string& folder) {
    UL::CDirectoryDialog dialog(
        initialFolder, std::string(), "Select KD-770 Card", std::string(),
        UL::FOLDER_ONLY_FILE_SYSTEM | UL::FOLDER_NEW_DIALOG_STYLE | UL::FOLDER_NO_NEW_FOLDER_BUTTON,
        owner);
    if (dialog.DoModal() != 1)
        return false;
    folder = dialog.GetPath();
    return true;
}
