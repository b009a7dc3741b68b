/*
 * Connects the Qt implementations of the dialogs, the cursor and the modifier keys to the
 * interfaces the rest of the program calls. A CQtServices object installs them when constructed,
 * keeps what each install call returned, and puts those back when destroyed. It must therefore
 * live as long as anything may use these services. The cursor display holds at most one entry on
 * Qt's override cursor stack, however often Show is called.
 */
#include "ui/qt/QtServices.h"

#include <QGuiApplication>
#include <boost/make_shared.hpp>

#include "ui/core/DialogTemplates.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/ProgressBar.h"

namespace UL {

boost::shared_ptr<GT::IProgress> CInterfaceFactory::CreateProgressBar() {
    return boost::shared_ptr<GT::IProgress>(
        new CProgressBarA(DIALOG_PROGRESS, ID_PROGRESS_TEXT, ID_PROGRESS_BAR));
}

boost::shared_ptr<UL::ITextDialog> CInterfaceFactory::CreateTextDialog() {
    return boost::make_shared<CTextDialog>();
}

CQtCursorDisplay::~CQtCursorDisplay() {
    Restore();
}

// The two groups of numbers are separate: the flag picks the table first, so a system number is
// not looked up among the resources.
Qt::CursorShape CQtCursorDisplay::ShapeOf(bool system, int resource) {
    if (system) {
        switch (resource) {
            case SYSTEM_CURSOR_WAIT:
                return Qt::WaitCursor;
            case SYSTEM_CURSOR_IBEAM:
                return Qt::IBeamCursor;
            case SYSTEM_CURSOR_CROSS:
                return Qt::CrossCursor;
            default:
                return Qt::ArrowCursor;
        }
    }
    switch (resource) {
        case 26629:
            return Qt::SizeAllCursor;
        case 26630:
            return Qt::SplitVCursor;
        case 26631:
            return Qt::SizeVerCursor;
        case 26632:
            return Qt::SizeHorCursor;
        case 26633:
            return Qt::PointingHandCursor;
        case 26634:
            return Qt::OpenHandCursor;
        case 26635:
            return Qt::SizeBDiagCursor;
        case 26636:
            return Qt::SizeFDiagCursor;
        case 26637:
            return Qt::DragMoveCursor;
        case 26638:
            return Qt::ClosedHandCursor;
        case 26639:
            return Qt::WhatsThisCursor;
        case 26640:
            return Qt::SplitHCursor;
        case 26641:
            return Qt::ForbiddenCursor;
        case 26642:
            return Qt::DragCopyCursor;
        case 26643:
            return Qt::BusyCursor;
        default:
            return Qt::ArrowCursor;
    }
}

void CQtCursorDisplay::Show(bool system, int resource) {
    // Without an application object there is no cursor to set, and m_overriding stays false so
    // that Restore has nothing to undo.
    if (!qGuiApp)
        return;
    const Qt::CursorShape shape = ShapeOf(system, resource);
    // Qt stacks override cursors and each set needs its own restore. Only the first Show pushes;
    // later ones change the top entry, so one Restore is enough.
    if (!m_overriding) {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_overriding = true;
    } else if (shape != m_shape) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    }
    m_shape = shape;
}

void CQtCursorDisplay::Restore() {
    if (!m_overriding)
        return;
    m_overriding = false;
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

// Queries the window system directly, so the answer is current even when no key event has been
// processed yet.
bool CQtKeyboardState::IsShiftDown() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

bool CQtKeyboardState::IsControlDown() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

bool CQtKeyboardState::IsAltDown() const {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
}

// The display and keyboard members are declared before the saved pointers, so they are already
// constructed when their addresses are installed.
CQtServices::CQtServices()
    : m_previousFactory(KD::InstallInterfaceFactory(boost::make_shared<CInterfaceFactory>())),
      m_previousCursorDisplay(InstallCursorDisplay(&m_cursorDisplay)),
      m_previousKeyboardState(InstallKeyboardState(&m_keyboardState)) {}

// Restores in the reverse order of installing. The members are destroyed after this body, so the
// cursor display is uninstalled before its destructor gives up the override cursor.
CQtServices::~CQtServices() {
    InstallKeyboardState(m_previousKeyboardState);
    InstallCursorDisplay(m_previousCursorDisplay);
    KD::InstallInterfaceFactory(m_previousFactory);
}

}  // namespace UL
