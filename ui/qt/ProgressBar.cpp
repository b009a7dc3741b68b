/*
 * Runs a progress dialog from inside an operation that keeps the user-interface thread busy. The
 * setters store their value first; if the dialog is not shown yet, CreateProgressWindow later
 * applies the stored title, message, range and position together. What the bar was last given is
 * remembered, so an update that changes nothing visible returns without processing events.
 * Processing events can run other handlers in the middle of SetPos, SetMessage or IsCancelled, so
 * callers must be ready for that. End and the destructor take the same steps back: linger, enable
 * the owner, hide.
 */
#include "ui/qt/ProgressBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <algorithm>

#include "toolkit/Numbers.h"
#include "toolkit/Version.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/ApplicationName.h"
#include "ui/core/Cursor.h"
#include "ui/core/DialogTemplates.h"
#include "ui/qt/EventGuard.h"

namespace UL {
namespace {

// The QPointer turns null by itself when the window is destroyed, so a stale main window is not
// handed out as owner.
QPointer<QWidget>& MainWindow() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void SetApplicationMainWindow(QWidget* window) {
    MainWindow() = window;
}

QWidget* GetApplicationMainWindow() {
    return MainWindow();
}

CProgressBar::CProgressBar(int templateId, int textControlId, int progressControlId)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_title(kApplicationName) {
    // With an unknown template, or a control of another type, the pointers stay null, which is why
    // later uses test them.
    if (const CDialogTemplateData* data = FindDialogTemplate(templateId)) {
        const platform::CDialogLayout layout = platform::LayOutDialog(*data, this);
        m_text = dynamic_cast<QLabel*>(layout.Find(textControlId));
        m_bar = dynamic_cast<QProgressBar*>(layout.Find(progressControlId));
        m_cancel = dynamic_cast<QPushButton*>(layout.Find(ID_CANCEL));
    }
    if (m_cancel)
        connect(m_cancel, &QPushButton::clicked, this,
                [this] { GuardEvent([this] { reject(); }); });
    setModal(false);
}

CProgressBar::~CProgressBar() {
    Linger();
    // The owner is enabled before the dialog hides, so it can take the activation back; a window
    // still disabled could not.
    EnableOwner();
    DestroyProgressWindow();
    m_owner = nullptr;
}

void CProgressBar::Begin() {
    m_position = 0;
    m_cancelled = false;
    if (m_windowShown)
        UpdateBarPosition();
    else
        CreateProgressWindow();
}

void CProgressBar::End() {
    Linger();
    EnableOwner();
    DestroyProgressWindow();
    m_owner = nullptr;
}

void CProgressBar::SetRange(int range) {
    m_range = range;
    if (m_windowShown)
        UpdateBarRange();
}

void CProgressBar::SetPos(int pos) {
    m_position = pos;
    // Creating the dialog counts as a change, so the first update also processes events and gets
    // the new window painted.
    const bool changed = m_windowShown ? UpdateBarPosition() : CreateProgressWindow();
    if (changed) {
        PumpMessages();
        RefreshCursor();
    }
}

void CProgressBar::SetTitle(const std::string& title) {
    m_title = title;
    if (m_windowShown)
        setWindowTitle(QString::fromStdString(m_title));
}

void CProgressBar::SetMessage(const std::string& message) {
    m_message = message;
    const bool changed = m_windowShown ? UpdateMessageText() : CreateProgressWindow();
    if (changed) {
        PumpMessages();
        RefreshCursor();
    }
}

void CProgressBar::SetCancellable(bool cancellable) {
    m_cancellable = cancellable;
    if (m_windowShown && m_cancel)
        m_cancel->setVisible(m_cancellable);
}

bool CProgressBar::IsCancelled() {
    if (m_windowShown) {
        // Waiting events are processed before the flag is read, so a click on Cancel made since
        // the last update already counts.
        PumpMessages();
        RefreshCursor();
    }
    return m_cancelled;
}

void CProgressBar::Linger() {
    if (!m_windowShown || GT::GetOsVersionCode() != 8)
        return;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) {
        // User input is left out here, so clicks and keys wait in the queue while painting goes
        // on.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
}

// QDialog's own accept would hide the dialog; the empty body keeps it up when Enter is pressed.
void CProgressBar::accept() {}

void CProgressBar::reject() {
    if (m_cancellable)
        m_cancelled = true;
}

void CProgressBar::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; reject only records the wish, and the operation
    // decides when to call End.
    event->ignore();
    reject();
}

bool CProgressBar::eventFilter(QObject* watched, QEvent* event) {
    // The owner cannot be closed while the operation runs.
    if (m_windowShown && watched == m_owner && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QWidget* CProgressBar::FindOwnerWindow() {
    if (QWidget* active = QApplication::activeWindow()) {
        // The dialog must not become its own owner, so when it is the active window the search
        // goes on through the other top-level windows.
        if (active != this)
            return active->window();
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != this && widget->isVisible() && widget->isWindow() &&
            widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip)
            return widget;
    }
    return GetApplicationMainWindow();
}

void CProgressBar::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgressBar::CreateProgressWindow() {
    m_owner = FindOwnerWindow();
    // Only an owner that was enabled is disabled and noted, so EnableOwner does not enable a
    // window that something else had disabled.
    if (m_owner && m_owner->isEnabled()) {
        m_owner->setEnabled(false);
        m_ownerDisabledHere = true;
    }
    if (m_owner)
        m_owner->installEventFilter(this);
    // Resetting to -1 makes the updates below reach the bar again when the dialog is shown a
    // second time, even if the values are the same as before.
    m_controlRangeSent = -1;
    m_controlPositionSent = -1;
    m_windowShown = true;
    setWindowTitle(QString::fromStdString(m_title));
    UpdateMessageText();
    // The range goes before the position, because UpdateBarPosition scales by the range last sent.
    UpdateBarRange();
    UpdateBarPosition();
    if (m_cancel)
        m_cancel->setVisible(m_cancellable);
    if (m_owner) {
        // Asking for the id forces the native window into being; before that windowHandle() would
        // be null and no transient parent could be set.
        winId();
        if (QWindow* window = windowHandle())
            window->setTransientParent(m_owner->window()->windowHandle());
        const QRect ownerFrame = m_owner->frameGeometry();
        move(ownerFrame.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    // Paints at once instead of waiting for an event loop that the running operation may not reach
    // for a while.
    repaint();
    return true;
}

void CProgressBar::DestroyProgressWindow() {
    if (!m_windowShown)
        return;
    m_windowShown = false;
    if (m_owner)
        m_owner->removeEventFilter(this);
    hide();
}

bool CProgressBar::UpdateBarRange() {
    // A range of 5000 gives the bar 1000 steps, and position 2500 then becomes 2500 * 1000 / 5000
    // = 500; a range of 300 is used as it is.
    const int controlRange = std::min(1000, m_range);
    if (controlRange == m_controlRangeSent)
        return false;
    if (m_bar)
        m_bar->setRange(0, std::max(controlRange, 0));
    m_controlRangeSent = controlRange;
    return true;
}

bool CProgressBar::UpdateBarPosition() {
    // A range of 0 or less shows an empty bar.
    const int controlPosition =
        m_range > 0 ? GT::Round<int>(static_cast<double>(m_position) * m_controlRangeSent / m_range)
                    : 0;
    if (controlPosition == m_controlPositionSent)
        return false;
    if (m_bar)
        m_bar->setValue(std::clamp(controlPosition, m_bar->minimum(), m_bar->maximum()));
    m_controlPositionSent = controlPosition;
    return true;
}

bool CProgressBar::UpdateMessageText() {
    if (!m_text)
        return false;
    const QString message = QString::fromStdString(m_message);
    if (m_text->text() == message)
        return false;
    m_text->setText(message);
    return true;
}

void CProgressBar::EnableOwner() {
    if (!m_ownerDisabledHere)
        return;
    if (m_owner)
        m_owner->setEnabled(true);
    m_ownerDisabledHere = false;
}

void CProgressBar::RefreshCursor() {
    const QPoint point = QCursor::pos();
    CCursor::GetInstance()->OnSetCursor(CPoint(point.x(), point.y()));
}

}  // namespace UL
