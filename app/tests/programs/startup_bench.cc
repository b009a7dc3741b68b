// Start-up time of the program on the current X display, from exec to the
// first expose of its main window. The program fills its drive list (and
// reads the stored card) before it shows the window, so the first expose is
// the moment the window appears with the list filled.
//
//   app_startup_bench <runs> <program> [<argument>...]
//
// Each run starts the program, watches the root window for its top-level
// windows, takes the time of the main window's first Expose (the X server
// exposes a window as it maps it; the map notification stands in when the
// Expose was generated before the selection on the new window took effect),
// then closes it as a window manager would (WM_DELETE_WINDOW) and waits for
// it to exit. It prints each run and the minimum and median in milliseconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTitle = "KD-770MX QUORVIX";

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool IsMainWindow(Display* display, Window window) {
    char* name = nullptr;
    bool found = false;
    if (XFetchName(display, window, &name) && name) {
        found = std::strcmp(name, kTitle) == 0;
        XFree(name);
    }
    return found;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    // A window may be gone by the time it is asked about.
    return 0;
}

struct CRun {
    double exposed = -1;
    double mapped = -1;
    int status = -1;
};

CRun RunOnce(Display* display, char** argv) {
    CRun run;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    std::set<Window> watched;
    Window main = 0;
    const int fd = ConnectionNumber(display);
    while (run.exposed < 0 && Milliseconds(start, Clock::now()) < 15000) {
        if (!XPending(display)) {
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 50);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return run;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        const Clock::time_point now = Clock::now();
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            watched.insert(event.xcreatewindow.window);
            XSelectInput(display, event.xcreatewindow.window, ExposureMask | StructureNotifyMask);
        } else if (event.type == MapNotify && event.xmap.event == root) {
            if (IsMainWindow(display, event.xmap.window)) {
                main = event.xmap.window;
                run.mapped = Milliseconds(start, now);
            }
        } else if (event.type == Expose && watched.count(event.xexpose.window)) {
            if (event.xexpose.window == main || IsMainWindow(display, event.xexpose.window)) {
                main = event.xexpose.window;
                run.exposed = Milliseconds(start, now);
            }
        }
        // The map came first and no Expose follows within a moment: the
        // server exposed the window at the map.
        if (run.mapped >= 0 && run.exposed < 0 && Milliseconds(start, now) > run.mapped + 1000)
            run.exposed = run.mapped;
    }
    if (main) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = main;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, main, False, NoEventMask, &close);
        XFlush(display);
    }
    for (int waited = 0; waited < 10000; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        usleep(10000);
    }
    if (run.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_startup_bench <runs> <program> [<argument>...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "app_startup_bench: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(&IgnoreErrors);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const CRun run = RunOnce(display, argv + 2);
        if (run.exposed < 0) {
            std::fprintf(stderr, "run %d: no window (exit status %d)\n", i + 1, run.status);
            return 1;
        }
        std::printf("run %d: first expose %.1f ms (mapped %.1f ms), exit status %d\n", i + 1,
                    run.exposed, run.mapped, run.status);
        times.push_back(run.exposed);
    }
    std::sort(times.begin(), times.end());
    std::printf("exec to first expose: min %.1f ms, median %.1f ms, max %.1f ms over %d runs\n",
                times.front(), times[times.size() / 2], times.back(), runs);
    XCloseDisplay(display);
    return 0;
}
