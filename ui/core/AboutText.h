// The texts of the About box, from the program's version block.
#pragma once

#include <string>

namespace UL {

// "About " + the description.
std::string FormatAboutCaption(const std::string& fileDescription);

// "Version " + the file version; with the build shown, " (abcd)" from the
// four numbers that "%d,%d,%d,%d" scans from the product version (numbers
// that do not scan count as 0): "1, 0, 0, 3" gives "Version 1.00 (1003)".
std::string FormatAboutVersion(const std::string& fileVersion, const std::string& productVersion,
                               bool showBuild);

}  // namespace UL
