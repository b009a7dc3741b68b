// The two dialogs the main view's commands open: the wave-file open dialog
// of Import and the folder dialog of Convert All.
#pragma once

#include <string>

class QWidget;

namespace KD {
class AController;
class CPlayer;
}  // namespace KD

// Runs the wave-file open dialog; true with the chosen file's path on OK.
bool RunImportDialog(KD::AController* controller, KD::CPlayer* player, std::string& path);

// Runs the folder dialog captioned "Select KD-770 Card" at the initial
// folder; true with the chosen folder (no trailing '/') on OK.
bool RunKd770FolderDialog(const std::string& initialFolder, QWidget* owner, std::string& folder);
