/*
 * Builds the About box strings by concatenation; the optional build suffix comes from four numbers
 * scanned out of the product version.
 */
#include "ui/core/AboutText.h"

#include <cstdio>

namespace UL {

std::string FormatAboutCaption(const std::string& fileDescription) {
    return "About " + fileDescription;
}

std::string FormatAboutVersion(const std::string& fileVersion, const std::string& productVersion,
                               bool showBuild) {
    std::string text = "Version " + fileVersion;
    if (showBuild) {
        int numbers[4] = {0, 0, 0, 0};
        // %d reads no locale-dependent characters.
        std::sscanf(productVersion.c_str(), "%d,%d,%d,%d", &numbers[0], &numbers[1], &numbers[2],
                    &numbers[3]);
        // Four ints of at most 11 characters, the brackets, the space and the terminator need 48
        // bytes, so 64 hold them.
        char build[64];
        std::snprintf(build, sizeof build, " (%d%d%d%d)", numbers[0], numbers[1], numbers[2],
                      numbers[3]);
        text += build;
    }
    return text;
}

}  // namespace UL
