#include "ui/qt/FrameWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <vector>

#include "toolkit/Profile.h"
#include "toolkit/Version.h"
#include "ui/core/WindowPlacement.h"
#include "ui/qt/EventGuard.h"

namespace UL {
namespace {

std::vector<CRect> ScreenWorkAreas() {
    std::vector<CRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        areas.emplace_back(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    return areas;
}

}  // namespace

// -- Frame ----------------------------------------------------------------

CSDIFrameWndEx::CSDIFrameWndEx(QWidget* parent) : QMainWindow(parent) {
    CRect placement = GetNormalPlacement();
    ScanWindowPosition(GT::GetProfileString("Window", "Position", DefaultWindowPosition()),
                       placement);
    placement = KeepOnScreen(placement, ScreenWorkAreas());
    move(placement.left, placement.top);
    resize(placement.Width(), placement.Height());
    if (GT::GetProfileInt("Window", "Maximized", 0) != 0) {
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() | Qt::WindowMaximized); },
            Qt::QueuedConnection);
    }
}

CSDIFrameWndEx::~CSDIFrameWndEx() {
    // The window is going away: a placement that cannot be stored gives the
    // default one next time.
    static_cast<void>(
        GT::WriteProfileString("Window", "Position", FormatWindowPosition(GetNormalPlacement())));
}

CRect CSDIFrameWndEx::GetNormalPlacement() const {
    // The outer corner as move() takes it, the client size as resize() does.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const QRect client = normal ? geometry() : normalGeometry();
    const QPoint frameOffset = geometry().topLeft() - pos();
    const int left = client.left() - frameOffset.x();
    const int top = client.top() - frameOffset.y();
    return CRect(left, top, left + client.width(), top + client.height());
}

void CSDIFrameWndEx::SetView(CFormViewEx* view) {
    m_view = view;
    setCentralWidget(view);
}

void CSDIFrameWndEx::InitialUpdateFrame() {
    if (m_view)
        m_view->OnInitialUpdate();
}

void CSDIFrameWndEx::RecalcLayout() {
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
}

void CSDIFrameWndEx::closeEvent(QCloseEvent* event) {
    GuardEvent([this] {
        static_cast<void>(GT::WriteProfileInt("Window", "Maximized", isMaximized() ? 1 : 0));
        GT::StoreFileVersion();
    });
    QMainWindow::closeEvent(event);
}

// -- Form view --------------------------------------------------------------

CFormViewEx::CFormViewEx(int templateId, QWidget* parent)
    : QWidget(parent), m_templateId(templateId) {
    if (const CDialogTemplateData* data = FindDialogTemplate(templateId)) {
        m_layout = platform::LayOutDialog(*data, this);
        // A view takes the size its frame gives it.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

CFormViewEx::~CFormViewEx() = default;

CSDIFrameWndEx* CFormViewEx::GetParentFrame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<CSDIFrameWndEx*>(w))
            return frame;
    return nullptr;
}

bool CFormViewEx::IsFitOnFirstRun() {
    return GetParentFrame() != nullptr && GT::ReadStoredFileVersion().empty() && !m_initialised;
}

void CFormViewEx::OnLayout(int, int) {}

void CFormViewEx::OnInitialUpdate() {
    if (!m_initialised)
        m_template.Load(m_templateId);
    // The view takes its place in the frame first, so that the sizes below
    // are the ones the user will see.
    if (CSDIFrameWndEx* frame = GetParentFrame())
        frame->RecalcLayout();
    const bool fit = IsFitOnFirstRun();
    if (fit)
        ResizeParentToFit();
    m_initialised = true;
    if (!fit)
        OnLayout(width(), height());
}

void CFormViewEx::ResizeParentToFit() {
    CSDIFrameWndEx* frame = GetParentFrame();
    if (!frame)
        return;
    frame->RecalcLayout();
    // What the frame adds around the view (menu bar, borders) stays.
    const QSize around = frame->size() - size();
    frame->resize(GetFormSize() + around);
    frame->RecalcLayout();
}

void CFormViewEx::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_initialised)
        GuardEvent([this, event] { OnLayout(event->size().width(), event->size().height()); });
}

void CFormViewEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        GuardEvent([this] {
            CSDIFrameWndEx* frame = GetParentFrame();
            if (frame && !frame->isMaximized() && CanFitOnDoubleClick())
                ResizeParentToFit();
        });
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace UL
