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
    // The frame's borders are not known before the window is shown: the
    // rectangle is the whole frame, restored as far as they are known now
    // and again once they are.
    placement = KeepOnScreen(placement, ScreenWorkAreas());
    m_frameMargins = FrameMargins();
    move(placement.left, placement.top);
    resize(placement.Width() - m_frameMargins.width(),
           placement.Height() - m_frameMargins.height());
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

QSize CSDIFrameWndEx::FrameMargins() const {
    return frameGeometry().size() - geometry().size();
}

CRect CSDIFrameWndEx::GetNormalPlacement() const {
    // The whole frame, title bar and borders included.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal) {
        const QRect frame = frameGeometry();
        return CRect(frame.left(), frame.top(), frame.left() + frame.width(),
                     frame.top() + frame.height());
    }
    const QRect client = normalGeometry();
    const QPoint offset = geometry().topLeft() - frameGeometry().topLeft();
    const QSize margins = FrameMargins();
    const int left = client.left() - offset.x();
    const int top = client.top() - offset.y();
    return CRect(left, top, left + client.width() + margins.width(),
                 top + client.height() + margins.height());
}

void CSDIFrameWndEx::KeepFrameOnScreen() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect frame = frameGeometry();
    const CRect outer(frame.left(), frame.top(), frame.left() + frame.width(),
                      frame.top() + frame.height());
    const CRect kept = KeepOnScreen(outer, ScreenWorkAreas());
    if (kept.Width() != outer.Width() || kept.Height() != outer.Height())
        resize(size() - QSize(outer.Width() - kept.Width(), outer.Height() - kept.Height()));
    if (kept.left != outer.left || kept.top != outer.top)
        move(kept.left, kept.top);
}

bool CSDIFrameWndEx::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange: {
            // The window system has just told the frame's borders: the stored
            // rectangle was the whole frame, so the client is that much
            // smaller, and the frame must still lie on the screen.
            const QSize margins = FrameMargins();
            if (margins != m_frameMargins && isVisible()) {
                const QSize grown = margins - m_frameMargins;
                m_frameMargins = margins;
                GuardEvent([this, grown] {
                    if (!m_fitted && minimumSize() != maximumSize())
                        resize(size() - grown);
                    KeepFrameOnScreen();
                });
            }
            break;
        }
        default:
            break;
    }
    return handled;
}
void CSDIFrameWndEx::SetView(CFormViewEx* view) {
    m_view = view;
    setCentralWidget(view);
}

QSize CSDIFrameWndEx::SizeShowingForm(CFormViewEx& view) {
    RecalcLayout();
    const QSize form = view.GetFormSize();
    if (width() < form.width() || height() < form.height()) {
        resize(size().expandedTo(form));
        RecalcLayout();
    }
    return form + (size() - view.size());
}

void CSDIFrameWndEx::InitialUpdateFrame() {
    if (m_view) {
        // A stored rectangle smaller than the form (empty, inverted, a few
        // pixels) is no size anybody chose: the frame takes the form's size
        // where it stands, as on a first run.
        const QSize form = m_view->GetFormSize();
        if (width() < form.width() || height() < form.height())
            m_view->ResizeParentToFit();
        m_view->OnInitialUpdate();
    }
    // The view may have fitted the frame to a size the stored one was not.
    KeepFrameOnScreen();
}

void CSDIFrameWndEx::MarkFitted() {
    m_fitted = true;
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
        SaveBarState();
    });
    QMainWindow::closeEvent(event);
}

void CSDIFrameWndEx::SaveBarState() const {
    // The frame has no tool or status bars: its bar state is their count and
    // the screen it was saved on.
    const QScreen* shown = screen();
    const QSize size = shown ? shown->size() : QSize();
    static_cast<void>(GT::WriteProfileInt("ControlBar", "Bars", 0));
    static_cast<void>(GT::WriteProfileInt("ControlBar", "ScreenCX", size.width()));
    static_cast<void>(GT::WriteProfileInt("ControlBar", "ScreenCY", size.height()));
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
    // What the frame adds around the view (menu bar, borders) stays.
    frame->resize(frame->SizeShowingForm(*this));
    frame->RecalcLayout();
    frame->MarkFitted();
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
