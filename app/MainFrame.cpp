/*
 * Builds the menu bar from the resource tables, creates the view and shares out the menu commands
 * between the view and the handler passed in by the application. Actions are kept by command id,
 * so the state of Convert All can be refreshed whenever a popup is about to show. Closing depends
 * on the view, which says whether a command is still running.
 */
#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include "app/MainView.h"
#include "ui/core/Resources.h"
#include "ui/qt/EventGuard.h"
#include "ui/qt/Icons.h"

CMainFrame::CMainFrame(KD::CDomain* domain, FCommandHandler applicationCommands, QWidget* parent)
    : UL::CSDIFrameWndEx(parent), m_applicationCommands(std::move(applicationCommands)) {
    // No sizing border and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(UL::LoadResourceString(UL::IDR_MAINFRAME)));
    setWindowIcon(UL::LoadIcon(UL::IDR_MAINFRAME));
    BuildMenu();
    // The frame is the view's Qt parent and deletes it, so m_view is a plain pointer.
    m_view = new CMainView(domain, this);
    SetView(m_view);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BuildMenu() {
    const UL::CMenuData* menu = UL::FindMenu(UL::IDR_MAINFRAME);
    // Without a menu resource m_actions stays empty and GetAction returns null for every id.
    if (!menu)
        return;
    const int language = UL::GetResourceLanguage();
    for (const UL::CMenuPopupData& popupData : menu->popups) {
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(popupData.text[language]));
        connect(popup, &QMenu::aboutToShow, this,
                [this] { UL::GuardEvent([this] { OnUpdateCommands(); }); });
        for (const UL::CMenuItemData& item : popupData.items) {
            QAction* action = popup->addAction(QString::fromUtf8(item.text[language]));
            const int id = item.commandId;
            connect(action, &QAction::triggered, this,
                    [this, id] { UL::GuardEvent([this, id] { OnCommand(id); }); });
            m_actions[id] = action;
        }
    }
}

void CMainFrame::InitialUpdate() {
    InitialUpdateFrame();
    // The client area is the form plus the menu bar, and stays so.
    setFixedSize(size());
}

QAction* CMainFrame::GetAction(int commandId) const {
    const auto found = m_actions.find(commandId);
    return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::OnUpdateCommands() {
    if (QAction* convertAll = GetAction(UL::ID_FILE_CONVERT_ALL))
        convertAll->setEnabled(m_view && m_view->IsConvertAllEnabled());
}

void CMainFrame::OnCommand(int commandId) {
    if (commandId == UL::ID_FILE_CONVERT_ALL) {
        // This can be called without a menu having opened, so the state is refreshed and the view
        // asked again before the command runs. The id stops here even when the command is
        // disabled; the application never receives it.
        OnUpdateCommands();
        if (m_view && m_view->IsConvertAllEnabled())
            m_view->OnConvertAll();
        return;
    }
    if (m_applicationCommands)
        m_applicationCommands(commandId);
}

void CMainFrame::Activate() {
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // A modal dialog blocks the frame, so raising the frame would bring up a window that takes no
    // input.
    QWidget* target = QApplication::activeModalWidget();
    if (!target || !target->isVisible())
        target = this;
    target->show();
    target->raise();
    target->activateWindow();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A command that runs owns the card until it ends.
    if (m_view && m_view->IsOperationRunning()) {
        // Ignoring the event keeps the window open; the user has to close it again once the
        // command has ended.
        event->ignore();
        return;
    }
    UL::CSDIFrameWndEx::closeEvent(event);
}
