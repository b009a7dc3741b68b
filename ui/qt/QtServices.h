// The Qt side of the services the card logic and the user-interface core
// reach through seams: the interface factory (progress dialog, message
// boxes, settings profile), the cursor display and the keyboard state.
#pragma once

#include <Qt>
#include <boost/shared_ptr.hpp>

#include "card/interface/Factories.h"
#include "ui/core/Cursor.h"
#include "ui/core/KeyboardState.h"

namespace UL {

// Makes the progress dialog (template 26624, text 55340, bar 55339), the
// message box and the settings file profile.
class CInterfaceFactory : public KD::CDefaultInterfaceFactory {
public:
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override;
    boost::shared_ptr<UL::ITextDialog> CreateTextDialog() override;
};

// Cursors as the application's override cursor. The program has no cursor
// pictures of its own: the system cursors and each of its cursor resources
// show a standard shape, and an unknown resource the arrow.
class CQtCursorDisplay : public ICursorDisplay {
public:
    ~CQtCursorDisplay() override;
    void Show(bool system, int resource) override;
    void Restore() override;
    // The shape a table entry shows.
    static Qt::CursorShape ShapeOf(bool system, int resource);

private:
    bool m_overriding = false;
    Qt::CursorShape m_shape = Qt::ArrowCursor;
};

// The modifier keys as the window system reports them now.
class CQtKeyboardState : public IKeyboardState {
public:
    bool IsShiftDown() const override;
    bool IsControlDown() const override;
    bool IsAltDown() const override;
};

// Installs all three for its lifetime (after the QApplication exists) and
// restores what was installed before.
class CQtServices {
public:
    CQtServices();
    ~CQtServices();
    CQtServices(const CQtServices&) = delete;
    CQtServices& operator=(const CQtServices&) = delete;

private:
    CQtCursorDisplay m_cursorDisplay;
    CQtKeyboardState m_keyboardState;
    boost::shared_ptr<KD::IInterfaceFactory> m_previousFactory;
    ICursorDisplay* m_previousCursorDisplay;
    IKeyboardState* m_previousKeyboardState;
};

}  // namespace UL
