// The progress dialog of long operations: a message line, a bar and an
// optional Cancel button, shown while an operation runs on the user-interface
// thread. Because the operation blocks that thread, the dialog processes the
// thread's events itself whenever it is updated or asked whether the user
// cancelled, which is what keeps the windows painted and Cancel working. Its
// owner window is disabled, and refuses to close, while it is shown.
//
// The dialog appears on the first Begin, SetPos or SetMessage and goes on
// End (or destruction). Esc and Cancel set the cancel flag only while
// cancellable and never close it; Enter does nothing. The bar never has
// more than 1000 steps, and the bar and the message are touched only when
// what they show changes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "toolkit/LingerProgress.h"
#include "toolkit/Progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace UL {

// The window used as owner when no window is active and none is visible.
void SetApplicationMainWindow(QWidget* window);
QWidget* GetApplicationMainWindow();

class CProgressBar : public QDialog, public GT::IProgress, public GT::ILingeringProgress {
public:
    // The template's message text, bar and Cancel (id 2) controls.
    CProgressBar(int templateId, int textControlId, int progressControlId);
    ~CProgressBar() override;

    void Begin() override;
    void End() override;
    void SetRange(int range) override;
    int GetRange() override { return m_range; }
    void SetPos(int pos) override;
    int GetPos() override { return m_position; }
    void SetTitle(const std::string& title) override;
    std::string GetTitle() override { return m_title; }
    void SetMessage(const std::string& message) override;
    std::string GetMessage() override { return m_message; }
    void SetCancellable(bool cancellable) override;
    bool IsCancellable() override { return m_cancellable; }
    bool IsCancelled() override;
    // Keeps a finished dialog painted for a moment on the one older system
    // that needed it; returns at once here.
    void Linger() override;

    // The dialog is shown (between its first update and End).
    bool HasWindow() const { return m_windowShown; }
    QWidget* GetOwner() const { return m_owner; }
    // What the bar was last given: its maximum and value (-1: nothing yet).
    int GetControlRange() const { return m_controlRangeSent; }
    int GetControlPosition() const { return m_controlPositionSent; }
    QLabel* GetTextControl() const { return m_text; }
    QProgressBar* GetProgressControl() const { return m_bar; }
    QPushButton* GetCancelButton() const { return m_cancel; }

    // Enter: nothing.
    void accept() override;
    // Esc, Cancel and the window's close: the cancel flag, when cancellable.
    void reject() override;

protected:
    // The active window's top-level window, else the first visible top-level
    // window, else the application's main window; may be null.
    virtual QWidget* FindOwnerWindow();
    // Processes the thread's waiting events.
    virtual void PumpMessages();

    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CreateProgressWindow();
    void DestroyProgressWindow();
    bool UpdateBarRange();
    bool UpdateBarPosition();
    bool UpdateMessageText();
    void EnableOwner();
    void RefreshCursor();

    int m_range = 100;
    int m_position = 0;
    int m_controlRangeSent = -1;
    int m_controlPositionSent = -1;
    std::string m_title;
    std::string m_message;
    bool m_cancellable = false;
    bool m_cancelled = false;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<QWidget> m_owner;
    bool m_ownerDisabledHere = false;
    bool m_windowShown = false;
};

// The dialog the program makes: template 26624 with text 55340 and bar 55339.
class CProgressBarA : public CProgressBar {
public:
    CProgressBarA(int templateId, int textControlId, int progressControlId)
        : CProgressBar(templateId, textControlId, progressControlId) {}
};

}  // namespace UL
