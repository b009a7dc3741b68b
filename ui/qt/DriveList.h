// How the main window's drive list shows its items: each with an icon of
// its kind from the desktop's icon theme (a built-in picture when the theme
// has none), and the closed list showing the end of the path, which is the
// part that tells two cards under one folder apart.
#pragma once

#include <QIcon>
#include <QString>

class QComboBox;

namespace UL {

enum class EDriveKind { REMOVABLE, FIXED, FOLDER };

// The item's icon: the closed look, and the open one for the selected item.
QIcon DriveIcon(EDriveKind kind);

// Makes the closed list show its current text elided at the start, with the
// whole text as the list's tooltip; each item's tooltip is its whole text.
// Call again after the items change.
void ShowTextEndInClosedList(QComboBox* list);

// The text the closed list shows now (elided at its start to fit).
QString ClosedListText(const QComboBox& list);

}  // namespace UL
