// The application object of the Qt tests, made once per test program on the
// offscreen platform (CTest sets QT_QPA_PLATFORM; a run by hand gets it too),
// helpers to answer modal dialogs from a timer, and the wait for a window
// to be shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "toolkit/tests/support/test_support.h"

// The leak checker of the address-sanitizer build: fontconfig keeps caches
// that it never frees, which is not a leak of the program. Each test program
// includes this header from its one source file.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace qttest {

inline QApplication& App() {
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The application exists before the fixture's own widgets are made.
class CQtTest : public ::testing::Test {
protected:
    CQtTest() { App(); }
};

// Runs the action on the active modal widget as soon as one is shown (polled
// from the event loop), at most once.
inline void WhenModalShown(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(&App());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
            }
        }
    });
    timer->start();
}

// Until the widget's window is exposed; false only when that never happens.
// QTest's own default gives up after 5 s, which a busy machine can take.
inline bool WaitForExposed(QWidget* widget) {
    return QTest::qWaitForWindowExposed(widget, kdtest::kHangGuardMilliseconds);
}

}  // namespace qttest
