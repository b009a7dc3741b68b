// Driving Qt's file dialog from a test as a user would: waiting for its
// folder to be listed, clicking and double-clicking items, choosing a filter
// with the keyboard, pressing its buttons. Also a settings file and a folder
// of the test's own. Include it from the test program's one source file.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "toolkit/Profile.h"
#include "toolkit/tests/support/test_support.h"
#include "ui/qt/tests/qt_support.h"

namespace dialogtest {

// The test program's application object (one per process).
inline QApplication& App() {
    return qttest::App();
}

// Processes events until the condition holds or the time is up. The time
// only ends a wait for what never comes: a busy machine may take long.
inline bool WaitFor(const std::function<bool()>& condition,
                    int milliseconds = kdtest::kHangGuardMilliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

// A private folder with the settings file beneath it (XDG_CONFIG_HOME) and a
// folder of files for the dialogs; both removed at the end.
class CScratch {
public:
    CScratch() : m_folder("kd-dialog-"), m_root(m_folder.Path()) {
        std::filesystem::create_directories(m_root + "/config");
        std::filesystem::create_directories(m_root + "/files");
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Files() const { return m_root + "/files"; }
    std::string File(const std::string& name) const { return Files() + "/" + name; }
    void Touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(File(name), std::ios::binary) << content;
    }
    // The settings file's text, empty when there is none.
    std::string Settings() const { return kdtest::ReadFile(GT::GetProfileFilePath()); }

private:
    kdtest::CTempDir m_folder;
    std::string m_root;
};

// The view the dialog shows its files in: the list or the detail view.
inline QAbstractItemView* FileList(QFileDialog* dialog) {
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* details = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    if (list && (list->isVisible() || !details))
        return list;
    return details;
}

// The names the dialog lists in its current folder.
inline QStringList ListedNames(QFileDialog* dialog) {
    QStringList names;
    QAbstractItemView* list = FileList(dialog);
    if (!list || !list->model())
        return names;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
        names << model->index(row, 0, list->rootIndex()).data().toString();
    names.sort();
    return names;
}

inline QModelIndex ItemNamed(QFileDialog* dialog, const QString& name) {
    QAbstractItemView* list = FileList(dialog);
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

// Waits until the item is listed, then clicks it; false when it never was.
inline bool ClickItem(QFileDialog* dialog, const QString& name, bool twice = false) {
    if (!WaitFor([&] { return ItemNamed(dialog, name).isValid(); }))
        return false;
    QAbstractItemView* list = FileList(dialog);
    const QModelIndex index = ItemNamed(dialog, name);
    list->scrollTo(index);
    const QPoint at = list->visualRect(index).center();
    // A double-click is a click, then the second press that the window
    // system reports as the double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    return true;
}

// Chooses the filter at that position by the keyboard, as a user would.
inline void ChooseFilter(QFileDialog* dialog, int position) {
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    while (types->currentIndex() < position)
        QTest::keyClick(types, Qt::Key_Down);
    while (types->currentIndex() > position)
        QTest::keyClick(types, Qt::Key_Up);
    QApplication::processEvents();
}

inline QString CurrentFilter(QFileDialog* dialog) {
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    return types ? types->currentText() : QString();
}

inline QPushButton* DialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// Presses Open (or Choose) or Cancel.
inline void Press(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
    if (QPushButton* button = DialogButton(dialog, which))
        button->click();
    else
        dialog->reject();
}

// Runs the script on the file dialog once it is shown. Whatever the script
// does or fails, the dialog is closed afterwards (Cancel) when still open,
// so a failed expectation cannot leave the test waiting.
inline void WhenFileDialogShown(std::function<void(QFileDialog*)> script) {
    auto* timer = new QTimer(&App());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, script] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        script(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

}  // namespace dialogtest
