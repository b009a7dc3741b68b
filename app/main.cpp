// Entry point: the Qt application, then the program's start-up, event loop
// and shut-down.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/Application.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt would abort with several lines of its own.
    if (!HasDisplay()) {
        std::fprintf(
            stderr,
            "kd770mx: no display: the program needs a graphical session (DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }
    CApplication application;
    // A second start ends before the window system is opened; a start that
    // cannot set up the lock goes on to say why in a box.
    if (!application.OpenGuard() && application.GetExitCode() == 0)
        return 0;
    QApplication qt(argc, argv);
    if (!application.InitInstance()) {
        application.ExitInstance();
        return application.GetExitCode();
    }
    const int result = qt.exec();
    application.ExitInstance();
    return result;
}
