#include "app/CommandDialogs.h"

#include <QFileDialog>

// Stand-ins until the wave-file and folder dialogs of the user interface land.
bool RunImportDialog(KD::AController*, KD::CPlayer*, std::string& path) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

bool RunKd770FolderDialog(const std::string& initialFolder, QWidget* owner, std::string& folder) {
    QFileDialog dialog(owner, QStringLiteral("Select KD-770 Card"),
                       QString::fromStdString(initialFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = dialog.selectedFiles().front().toStdString();
    return true;
}
