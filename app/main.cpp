// Entry point. Until the main window exists the program reports its version
// and says that the window is not available yet.
#include <cstdio>

#include "KdVersion.h"

int main() {
    std::printf("%s %s\n", KdVersion::kFileDescription, KdVersion::kFileVersion);
    std::printf(
        "The card window is not built yet; the card logic is exercised by the test suite.\n");
    return 0;
}
