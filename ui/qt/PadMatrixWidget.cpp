/*
 * Hosts a KD::CPadMatrix in a Qt widget: the matrix draws the pads and handles their input, and
 * the widget supplies the paint context and the translated events. State comes from the
 * controller's model through RefreshPads, which the widget does not call itself, so it must be
 * called again after the model changes. Painting and forwarded input run inside GuardEvent.
 */
#include "ui/qt/PadMatrixWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <boost/any.hpp>
#include <boost/make_shared.hpp>

#include "card/files/Model.h"
#include "card/operations/Controller.h"
#include "ui/core/DrawInfo.h"
#include "ui/qt/EventGuard.h"
#include "ui/qt/InputTranslation.h"
#include "ui/qt/PainterDeviceContext.h"

namespace UL {
namespace {

constexpr int kMargin = 5;
constexpr int kSpacing = 10;

}  // namespace

CPadMatrixWidget::CPadMatrixWidget(KD::AController* controller, KD::CPlayer* player,
                                   QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_matrix(boost::make_shared<KD::CPadMatrix>(kMargin, kMargin, kSpacing, kSpacing)) {
    // The matrix must be built before the sizing below, which asks it for its rows and columns.
    // The edit and focus listeners are null; only selection and execution are listened to.
    m_matrix->Build(this, CPoint(0, 0), boost::make_shared<KD::CPadFactory>(),
                    boost::make_shared<KD::CPadSelectionEventListener>(controller, player),
                    boost::shared_ptr<KD::APad::IEditEventListener>(),
                    boost::shared_ptr<KD::APad::IFocusEventListener>(),
                    boost::make_shared<KD::CPadExecuteEventListener>(controller, player));
    QSize size;
    if (const boost::shared_ptr<UL::CStateBitmap>& background = KD::GetBackgroundBitmap())
        size = QSize(background->GetFrameWidth(), background->GetFrameHeight());
    // True without a background as well as for one whose frame has no width or height.
    if (size.isEmpty()) {
        const CSize cell = KD::APad::GetCellSize();
        const int columns = m_matrix->GetColumns();
        const int rows = m_matrix->GetRows();
        // There is one gap fewer than there are cells: 4 columns of 50 pixels would give 2 * 5 + 4
        // * 50 + 3 * 10 = 240.
        size = QSize(2 * kMargin + columns * cell.cx + (columns - 1) * kSpacing,
                     2 * kMargin + rows * cell.cy + (rows - 1) * kSpacing);
    }
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Promises Qt that the widget covers all its pixels; paintEvent keeps this by filling the
    // exposed rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPadMatrixWidget::RefreshPads() {
    const KD::CModel* model = m_controller ? m_controller->GetModel() : nullptr;
    const bool hasBank = model && model->bankId >= 0;
    const std::vector<boost::shared_ptr<KD::APad>>& pads = m_matrix->GetPads();
    for (const boost::shared_ptr<KD::APad>& pad : pads) {
        pad->SetEnabled(hasBank);
        bool lit = false;
        if (hasBank) {
            const int index = model->descriptor.GetPadIndex(model->bankId, pad->GetId());
            // The index is checked against both ends of the records, so a pad without a record
            // stays unlit.
            lit = index >= 0 && static_cast<std::size_t>(index) < model->records.size() &&
                  model->descriptor.HasSample(model->records[static_cast<std::size_t>(index)]);
        }
        pad->SetLit(lit);
        // Selection does not depend on a bank, so a disabled pad can still be selected. A negative
        // padId selects none.
        pad->SetSelected(model && model->padId >= 0 && pad->GetId() == model->padId);
    }
}

// Only queues a repaint. The erase flag has no effect, since paintEvent fills the background
// anyway.
void CPadMatrixWidget::InvalidatePadRect(const UL::CRect& rect, bool /*erase*/) {
    update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

void CPadMatrixWidget::paintEvent(QPaintEvent* event) {
    GuardEvent([&] {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().window());
        CPainterDeviceContext context(painter, event->region());
        const CDrawInfo drawInfo(&context, nullptr, 0);
        m_matrix->Draw(drawInfo);
    });
}

void CPadMatrixWidget::ForwardMouse(QMouseEvent* event) {
    // The pads know the left and the right button only: a middle or extra
    // button must not select or play one as the left does.
    if (event->type() != QEvent::MouseMove && event->button() != Qt::LeftButton &&
        event->button() != Qt::RightButton) {
        return;
    }
    GuardEvent([&] {
        // The boost::any holds exactly a CPadMatrixWidget*; a cast to a base such as QWidget*
        // would fail.
        const CMouseEvent record(boost::any(this), MakeMouseInfo(*event));
        m_matrix->OnMouseEvent(record);
    });
}

void CPadMatrixWidget::ForwardKey(QKeyEvent* event) {
    GuardEvent([&] {
        const CKeyEvent record(boost::any(this), MakeKeyInfo(*event));
        m_matrix->OnKeyEvent(record);
    });
}

void CPadMatrixWidget::mousePressEvent(QMouseEvent* event) {
    // The base handling leaves the event ignored, so the press also travels on to the parent
    // widget.
    QWidget::mousePressEvent(event);
    ForwardMouse(event);
}

void CPadMatrixWidget::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    ForwardMouse(event);
}

void CPadMatrixWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not the base handling: it would pass the double-click on as a press.
    event->accept();
    ForwardMouse(event);
}

void CPadMatrixWidget::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    ForwardMouse(event);
}

void CPadMatrixWidget::keyPressEvent(QKeyEvent* event) {
    // The pads get the key first; the base handling then lets it go on to the parent, whether or
    // not a pad used it.
    ForwardKey(event);
    QWidget::keyPressEvent(event);
}

void CPadMatrixWidget::keyReleaseEvent(QKeyEvent* event) {
    ForwardKey(event);
    QWidget::keyReleaseEvent(event);
}

}  // namespace UL
