// The program's one window: a fixed-size frame with menu 128 whose client
// area is the main view. It cannot be resized or maximised, and it refuses
// to close while a command runs.
#pragma once

#include <functional>
#include <map>

#include "ui/qt/FrameWindow.h"

class QAction;
class QMenu;
class CMainView;

namespace KD {
class CDomain;
}

class CMainFrame : public UL::CSDIFrameWndEx {
public:
    // Handles a command the view does not take (File > Exit and the Help
    // commands belong to the application).
    using FCommandHandler = std::function<void(int commandId)>;

    CMainFrame(KD::CDomain* domain, FCommandHandler applicationCommands, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The view's initial update, which fits the frame to the form; the
    // frame keeps that size from then on.
    void InitialUpdate();

    CMainView* GetView() const { return m_view; }
    // The menu command of that id, null when the menu has none.
    QAction* GetAction(int commandId) const;
    // Runs a command as the menu would: the view first, then the application.
    void OnCommand(int commandId);
    // Brings the window (or the dialog it runs) to the front, restored when
    // minimised.
    void Activate();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    // Refreshes the commands' state before a menu shows.
    void OnUpdateCommands();

    CMainView* m_view = nullptr;
    FCommandHandler m_applicationCommands;
    std::map<int, QAction*> m_actions;
};
