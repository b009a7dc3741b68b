// The program's icons, which it carries inside (drawn by the picture
// generator at build time).
#pragma once

#include <QIcon>
#include <QImage>

namespace UL {

enum : int { ICON_APPLICATION = 128 };

// The icon's picture; null for an id the program has no icon for.
QImage LoadIconImage(int id);
QIcon LoadIcon(int id);

}  // namespace UL
